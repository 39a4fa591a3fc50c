#!/usr/bin/env python3
"""A stray client of an opened game, for the tests: connects to 127.0.0.1:PORT and sends

  version2  the Hello of a joining machine that speaks protocol version 2
  garbage   bytes that are no frame
  silent    nothing

then reads what comes back until the game closes the connection, and says each frame it got
on standard output ("Refuse: why"), then "closed". Exits 1 when the game did not close it
within --timeout seconds.
"""

import argparse
import socket
import struct
import sys
import time

HELLO, REFUSE, BYE = 1, 2, 9
NAMES = {1: "Hello", 2: "Refuse", 3: "Ping", 4: "Pong", 5: "Start", 6: "Input", 7: "Horizon",
         8: "Check", 9: "Bye"}


def frame(kind, payload):
    return struct.pack(">BH", kind, len(payload)) + payload


def hello(version):
    """A Hello as the game writes one: magic, version, role (1: joins), build, the data files'
    twelve sums, start clock, XMS present, XMS KB, XMS handles, heap bytes."""
    build = b"pojedynek stray"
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", type=int)
    parser.add_argument("kind", choices=["version2", "garbage", "silent"])
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    s = socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout)
    if args.kind == "version2":
        s.sendall(hello(2))
    elif args.kind == "garbage":
        s.sendall(b"GET / HTTP/1.0\r\n\r\n")
    deadline = time.monotonic() + args.timeout
    got = b""
    while True:
        s.settimeout(max(deadline - time.monotonic(), 0.01))
        try:
            data = s.recv(4096)
        except socket.timeout:
            print(f"still open after {args.timeout:g} s")
            return 1
        except ConnectionResetError:
            data = b""
        if not data:
            break
        got += data
    while len(got) >= 3:
        length = int.from_bytes(got[1:3], "big")
        print(describe(got[0], got[3:3 + length]))
        got = got[3 + length:]
    print("closed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
