#!/usr/bin/python3
"""An mDNS responder for the scan tests, run inside a device's namespace.

  mdns_responder.py --ip IP [--connect NAME:PORT] [--pairing NAME:PORT]
                    [--cast NAME:PORT:FN] [--late SECONDS] [--log FILE]
      registers the services with python3-zeroconf (a real responder);
      with --late, each answer to a query goes out that long after it
  mdns_responder.py --ip IP --malformed [--log FILE]
      answers every query with broken packets only

Prints "ready" once it answers. --log records each query it sees:
"query PORT" with the asker's source port.
"""
import argparse
import socket
import struct
import sys
import time


def log_line(path, text):
    if path:
        with open(path, "a") as f:
            f.write(text + "\n")


def real_responder(args):
    from zeroconf import IPVersion, ServiceInfo, Zeroconf

    zc = Zeroconf(interfaces=[args.ip], ip_version=IPVersion.V4Only)
    if args.late:
        # A slow device: the answers it sends to an asker's own port
        # (those with an address) wait on the responder's own loop.
        send_now = zc.async_send

        def send_late(out, addr=None, *rest):
            if addr is None:
                return send_now(out, addr, *rest)
            zc.loop.call_later(args.late, lambda: send_now(out, addr, *rest))

        zc.async_send = send_late
    addr = socket.inet_aton(args.ip)
    host = "tv-" + args.ip.replace(".", "-") + ".local."
    infos = []
    for kind, spec in (("_adb-tls-connect._tcp.local.", args.connect), ("_adb-tls-pairing._tcp.local.", args.pairing)):
        if spec:
            name, port = spec.rsplit(":", 1)
            infos.append(ServiceInfo(kind, name + "." + kind, addresses=[addr], port=int(port), server=host))
    if args.cast:
        name, port, fn = args.cast.split(":", 2)
        infos.append(ServiceInfo("_googlecast._tcp.local.", name + "._googlecast._tcp.local.", addresses=[addr],
                                 port=int(port), server=host, properties={"id": "0123", "fn": fn, "md": "TV"}))
    for info in infos:
        zc.register_service(info, allow_name_change=False)
    print("ready", flush=True)
    try:
        while True:
            time.sleep(3600)
    finally:
        zc.close()


def name(*labels):
    out = b""
    for label in labels:
        out += bytes([len(label)]) + label
    return out + b"\0"


def broken_packets():
    header = lambda an, ar=0: struct.pack(">HHHHHH", 0, 0x8400, 0, an, 0, ar)
    srv_name = name(b"adb-broken", b"_adb-tls-connect", b"_tcp", b"local")
    srv = srv_name + struct.pack(">HHIH", 33, 1, 120, 6 + 15) + struct.pack(">HHH", 0, 0, 40001) + name(b"broken", b"local")
    a = name(b"broken", b"local") + struct.pack(">HHIH", 1, 1, 120, 4) + bytes([10, 78, 7, 99])
    whole = header(1, 1) + srv + a
    yield whole[: len(whole) - 3]                      # cut short inside the A record
    yield header(5, 0) + srv                           # counts that promise more than is there
    loop = header(1) + b"\xc0\x0c" + struct.pack(">HHIH", 12, 1, 120, 2) + b"\xc0\x0c"
    yield loop                                         # a name that points at itself
    yield header(1) + b"\x3f" + b"x" * 10              # a label past the end
    yield header(1) + b"\xc0\xff" + struct.pack(">HHIH", 1, 1, 120, 4) + bytes(4)  # a pointer forward
    yield header(1) + srv_name + struct.pack(">HHIH", 33, 1, 120, 200) + b"\0" * 8  # data past the end
    yield b"\x00" * 5                                  # no header
    yield b"\xff" * 9100                               # larger than any mDNS packet


def malformed_responder(args):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", 5353))
    mreq = socket.inet_aton("224.0.0.251") + socket.inet_aton(args.ip)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    print("ready", flush=True)
    while True:
        data, (host, port) = sock.recvfrom(9000)
        if len(data) < 12 or data[2] & 0x80:
            continue  # answers, ours included
        log_line(args.log, "query %d" % port)
        for packet in broken_packets():
            sock.sendto(packet, (host, port))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ip", required=True)
    p.add_argument("--connect")
    p.add_argument("--pairing")
    p.add_argument("--cast")
    p.add_argument("--late", type=float, default=0)
    p.add_argument("--malformed", action="store_true")
    p.add_argument("--log")
    args = p.parse_args()
    if args.malformed:
        malformed_responder(args)
    else:
        real_responder(args)


if __name__ == "__main__":
    sys.exit(main())
