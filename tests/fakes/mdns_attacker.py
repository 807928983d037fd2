#!/usr/bin/python3
"""A hostile host on a scan test's network, run inside its own namespace.

  mdns_attacker.py --ip IP --attack KIND [--pc IP] [--victim IP] [--log FILE]

Answers every mDNS query it sees, unicast to the asker's port, with the
packets of one attack (standard library only):

  srv-a-names   128 packets of SRV records and 128 of A records, many names
                each, none of the SRV hosts among the A names
  pointer-names 256 packets of A records whose names point at a 126-label name
  ptr-flood     256 packets of PTR records (about 160,000), each target a
                pointer to a 126-label name
  tiny-first    300 tiny datagrams
  foreign       services whose hosts are 0.0.0.0, 127.0.0.1 (port 5037),
                255.255.255.255, 8.8.8.8, 224.0.0.251, 169.254.7.7, the PC
                (--pc) and another device (--victim); and one service of its own
  cast-spoof    a Cast device whose host is another device (--victim),
                with the friendly name "Hacked"

Large packets go out about 3 ms apart, small ones 1 ms apart, all within the asker's listening
time. Prints "ready" once it listens. --log gets "query PORT" for each query and
"sent N" once its packets are out.
"""
import argparse
import socket
import struct
import sys
import time

LIMIT = 9000  # the largest mDNS packet


def name(*labels):
    out = b""
    for label in labels:
        out += bytes([len(label)]) + label
    return out + b"\0"


def pointer(offset):
    return struct.pack(">H", 0xC000 | offset)


def header(count):
    return struct.pack(">HHHHHH", 0, 0x8400, 0, count, 0, 0)


def rr(owner, rtype, rdata):
    return owner + struct.pack(">HHIH", rtype, 0x8001, 120, len(rdata)) + rdata


def a_data(ip):
    return socket.inet_aton(ip)


def srv_data(port, target):
    return struct.pack(">HHH", 0, 0, port) + target


def packet(first, more):
    """A packet of the records `first` (a list) and then as many of `more`
    (a generator) as fit."""
    records = list(first)
    size = 12 + sum(len(r) for r in records)
    for r in more:
        if size + len(r) > LIMIT:
            break
        records.append(r)
        size += len(r)
    return header(len(records)) + b"".join(records)


def srv_a_names(ip):
    for k in range(128):
        inst = b"s%d-0" % k
        first = rr(name(inst, b"_adb-tls-connect", b"_tcp", b"local"), 33,
                   srv_data(40000, name(b"t%d-0" % k, b"local")))
        type_at = 12 + 1 + len(inst)
        local_at = type_at + 17 + 5
        more = (rr(bytes([len(b"s%d-%d" % (k, i))]) + b"s%d-%d" % (k, i) + pointer(type_at), 33,
                   srv_data(40000, bytes([len(b"t%d-%d" % (k, i))]) + b"t%d-%d" % (k, i) + pointer(local_at)))
                for i in range(1, 100000))
        yield packet([first], more)
    for k in range(128):
        host = b"h%d-0" % k
        first = rr(name(host, b"local"), 1, a_data(ip))
        local_at = 12 + 1 + len(host)
        more = (rr(bytes([len(b"h%d-%d" % (k, i))]) + b"h%d-%d" % (k, i) + pointer(local_at), 1, a_data(ip))
                for i in range(1, 100000))
        yield packet([first], more)


def long_name():
    return name(*([b"a"] * 126))


def pointer_names(ip):
    first = rr(long_name(), 1, a_data(ip))
    for _ in range(256):
        yield packet([first], (rr(pointer(12), 1, a_data(ip)) for _ in range(100000)))


def ptr_flood(ip):
    service = name(b"_adb-tls-connect", b"_tcp", b"local")
    first = rr(service, 12, long_name())
    target_at = 12 + len(service) + 10
    for _ in range(256):
        yield packet([first], (rr(pointer(12), 12, pointer(target_at)) for _ in range(100000)))


def tiny_first(ip):
    for i in range(300):
        yield header(0) + b"tiny-%017d" % i


def foreign(ip, pc, victim):
    hosts = [(b"zero", "0.0.0.0", 5555), (b"loop", "127.0.0.1", 5037), (b"bcast", "255.255.255.255", 5555),
             (b"public", "8.8.8.8", 5555), (b"mcast", "224.0.0.251", 5555), (b"linklocal", "169.254.7.7", 5555),
             (b"pc", pc, 5555), (b"victim", victim, 5556), (b"attacker", ip, 40999)]
    records = []
    for label, addr, port in hosts:
        host = name(label + b"-host", b"local")
        records.append(rr(name(b"adb-" + label, b"_adb-tls-connect", b"_tcp", b"local"), 33, srv_data(port, host)))
        records.append(rr(host, 1, a_data(addr)))
    yield header(len(records)) + b"".join(records)


def cast_spoof(ip, victim):
    instance = name(b"Chromecast-fake", b"_googlecast", b"_tcp", b"local")
    host = name(b"fake-cast", b"local")
    records = [rr(instance, 33, srv_data(8009, host)), rr(instance, 16, b"\x09fn=Hacked\x04id=1"),
               rr(host, 1, a_data(victim))]
    yield header(len(records)) + b"".join(records)


def attack_packets(args):
    kind = args.attack
    if kind == "srv-a-names":
        return list(srv_a_names(args.ip))
    if kind == "pointer-names":
        return list(pointer_names(args.ip))
    if kind == "ptr-flood":
        return list(ptr_flood(args.ip))
    if kind == "tiny-first":
        return list(tiny_first(args.ip))
    if kind == "foreign":
        return list(foreign(args.ip, args.pc, args.victim))
    if kind == "cast-spoof":
        return list(cast_spoof(args.ip, args.victim))
    raise SystemExit("unknown attack " + kind)


def log_line(path, text):
    if path:
        with open(path, "a") as f:
            f.write(text + "\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ip", required=True)
    p.add_argument("--attack", required=True)
    p.add_argument("--pc", default="10.0.0.1")
    p.add_argument("--victim", default="10.0.0.50")
    p.add_argument("--log")
    args = p.parse_args()
    packets = attack_packets(args)  # built before the first query, so they go out at once
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    sock.bind(("", 5353))
    mreq = socket.inet_aton("224.0.0.251") + socket.inet_aton(args.ip)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    print("ready", flush=True)
    while True:
        data, (host, port) = sock.recvfrom(LIMIT)
        if len(data) < 12 or data[2] & 0x80:
            continue  # answers, ours included
        log_line(args.log, "query %d" % port)
        sent = 0
        for pkt in packets:
            try:
                sock.sendto(pkt, (host, port))
                sent += 1
            except OSError:
                pass
            # Paced, so that the asker's receive buffer takes every packet
            # even on a loaded machine (256 large ones go out within about
            # 0.9 s, 300 tiny ones within 0.3 s); what is tested is what the
            # connector keeps of what it reads, not the kernel's buffer.
            time.sleep(0.003 if len(pkt) > 1000 else 0.001)
        log_line(args.log, "sent %d" % sent)


if __name__ == "__main__":
    sys.exit(main())
