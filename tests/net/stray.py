#!/usr/bin/env python3
"""A stray client of an opened game, for the tests: connects to 127.0.0.1:PORT and sends

  version2  the Hello of a joining machine that speaks protocol version 2
  build     the Hello of a joining machine of another build ("pojedynek stray")
  garbage   bytes that are no frame
  silent    nothing

then reads what comes back until the game closes the connection, and says each frame it got
on standard output ("Refuse: why"), then "closed". Exits 1 when the game did not close it
within --timeout seconds.

KIND,KIND,... makes those clients all at once, each on its own connection, in that order:
each that sends something must be sent away within --answered seconds (the game serves
connections side by side, so a silent one holds nobody up); each says what it got as above.
"""

import argparse
import select
import socket
import struct
import sys
import time

HELLO, REFUSE, BYE = 1, 2, 9
NAMES = {1: "Hello", 2: "Refuse", 3: "Ping", 4: "Pong", 5: "Start", 6: "Input", 7: "Horizon",
         8: "Check", 9: "Bye"}


def frame(kind, payload):
    return struct.pack(">BH", kind, len(payload)) + payload


def hello(version, build=b"pojedynek stray"):
    """A Hello as the game writes one: magic, version, role (1: joins), build, the data files'
    twelve sums, start clock, XMS present, XMS KB, XMS handles, heap bytes."""
    payload = b"PJDK" + struct.pack(">HB", version, 1) + bytes([len(build)]) + build
    payload += struct.pack(">12H", *range(1, 13))
    payload += struct.pack(">IBIHI", 0, 1, 4096, 16, 300_000)
    return frame(HELLO, payload)


def describe(kind, payload):
    name = NAMES.get(kind, f"frame type {kind}")
    if kind == REFUSE and payload:
        return f"{name}: {payload[1:1 + payload[0]].decode('ascii', 'replace')}"
    if kind == BYE and len(payload) > 1:
        return f"{name}: {payload[2:2 + payload[1]].decode('ascii', 'replace')}"
    return name


KINDS = ("version2", "build", "garbage", "silent")


def first_bytes(kind):
    if kind == "version2":
        return hello(2)
    if kind == "build":
        return hello(1)
    if kind == "garbage":
        return b"GET / HTTP/1.0\r\n\r\n"
    return b""


def say_frames(got):
    while len(got) >= 3:
        length = int.from_bytes(got[1:3], "big")
        print(describe(got[0], got[3:3 + length]))
        got = got[3 + length:]
    print("closed")


def kinds(text):
    listed = text.split(",")
    for kind in listed:
        if kind not in KINDS:
            raise argparse.ArgumentTypeError(f"{kind!r} is not one of {', '.join(KINDS)}")
    return listed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("kind", type=kinds, help="KIND or KIND,KIND,... (" + ", ".join(KINDS) + ")")
    parser.add_argument("--timeout", type=float, default=20)
    parser.add_argument("--answered", type=float, default=2)
    args = parser.parse_args()
    start = time.monotonic()
    clients = []
    for kind in args.kind:
        s = socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout)
        clients.append({"kind": kind, "socket": s, "got": b"", "closed": None})
    for client in clients:
        client["socket"].sendall(first_bytes(client["kind"]))
    deadline = start + args.timeout
    status = 0
    while any(c["closed"] is None for c in clients):
        open_ones = [c for c in clients if c["closed"] is None]
        left = deadline - time.monotonic()
        if left <= 0:
            for c in open_ones:
                print(f"{c['kind']}: still open after {args.timeout:g} s")
            return 1
        ready, _, _ = select.select([c["socket"] for c in open_ones], [], [], left)
        for c in open_ones:
            if c["socket"] not in ready:
                continue
            try:
                data = c["socket"].recv(4096)
            except ConnectionResetError:
                data = b""
            if data:
                c["got"] += data
            else:
                c["closed"] = time.monotonic() - start
    for c in clients:
        if len(clients) > 1 and c["kind"] != "silent" and c["closed"] > args.answered:
            print(f"{c['kind']}: sent away after {c['closed']:.1f} s, not within "
                  f"{args.answered:g} s")
            status = 1
        say_frames(c["got"])
    return status


if __name__ == "__main__":
    sys.exit(main())
