#!/usr/bin/env python3
"""Hosts that answer slowly, for the scan's lab: on each of many addresses of
one namespace, port 5555 accepts (and closes), and port 8008 accepts and then
trickles one byte every 0.5 s ("trickle"), or never sends a byte ("silent"),
or is closed ("closed"). With --dns, UDP port 53 of that address reads every
query and never answers.

  tarpit.py --ips A,B,... --cast trickle|silent|closed [--dns ADDR]

Prints "ready" once every socket listens. Standard library only."""
import argparse
import selectors
import socket
import sys
import time

TRICKLE = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Pad: " + b"a" * 4096


def listener(ip, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((ip, port))
    s.listen(512)
    s.setblocking(False)
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ips", required=True)
    ap.add_argument("--cast", choices=["trickle", "silent", "closed"], default="trickle")
    ap.add_argument("--dns", default="")
    args = ap.parse_args()
    sel = selectors.DefaultSelector()
    for ip in args.ips.split(","):
        sel.register(listener(ip, 5555), selectors.EVENT_READ, "adb")
        if args.cast != "closed":
            sel.register(listener(ip, 8008), selectors.EVENT_READ, "cast")
    if args.dns:
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind((args.dns, 53))
        u.setblocking(False)
        sel.register(u, selectors.EVENT_READ, "dns")
    print("ready", flush=True)
    held = {}  # cast connection -> bytes sent so far
    next_tick = time.monotonic() + 0.5
    while True:
        for key, _ in sel.select(timeout=max(0.0, next_tick - time.monotonic())):
            s, kind = key.fileobj, key.data
            if kind == "adb":
                try:
                    c, _ = s.accept()
                    c.close()
                except OSError:
                    pass
            elif kind == "cast":
                try:
                    c, _ = s.accept()
                    c.setblocking(False)
                    held[c] = 0
                    sel.register(c, selectors.EVENT_READ, "held")
                except OSError:
                    pass
            elif kind == "held":
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:  # the prober has gone
                    sel.unregister(s)
                    held.pop(s, None)
                    s.close()
            elif kind == "dns":
                try:
                    s.recvfrom(65536)  # read, and never answer
                except OSError:
                    pass
        if time.monotonic() >= next_tick:
            next_tick += 0.5
            if args.cast == "trickle":
                for c, sent in list(held.items()):
                    try:
                        c.send(TRICKLE[sent % len(TRICKLE):][:1])
                        held[c] = sent + 1
                    except OSError:
                        pass


if __name__ == "__main__":
    sys.exit(main())
