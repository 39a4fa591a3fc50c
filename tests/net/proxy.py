#!/usr/bin/env python3
"""A bad network between the two machines of a duel, for the tests.

Sits between the joining machine and the opening one (or the relay) on 127.0.0.1: listens on
a port the system picks and says it on standard output ("proxy listening on port N"), takes
one connection, connects it to the opening machine (or the relay) at --to PORT and passes the
bytes both ways, frame by frame, with the latency and jitter asked for. With --fault it does
one thing wrong once the opening machine has sent the check of picture --at-picture (well
inside the duel):

  stall:S       holds every byte both ways for S seconds, then passes them on
  pause         holds every byte both ways until the proxy gets SIGUSR1, then passes them on
                (a test holds the duel where it is while it does something, a watcher coming)
  hold          passes nothing more, ever, but keeps both sockets open
  slower:MS     from then on takes MS each way instead of --latency (a line that gets worse)
  cut           closes both sides
  garbage-left:HEX, garbage-right:HEX
                slips the bytes HEX in between two frames toward the opening (left) or the
                joining (right) machine

What it did goes to standard error, one line a thing; --stats FILE gets the bytes that went
each way, all told, before the duel (the handshake), and the most in one second of the PC's
clock (as the frames' moments tell it).
"""

import argparse
import collections
import random
import signal
import socket
import sys
import threading
import time

HORIZON, INPUT, CHECK = 7, 6, 8
HEADER = 3
LARGEST_PAYLOAD = 256


def say(line):
    print("proxy: " + line, file=sys.stderr, flush=True)


class Direction:
    """One way of the connection: frames read from `source`, written to `sink` in order."""

    def __init__(self, name, source, sink, proxy):
        self.name = name
        self.source = source
        self.sink = sink
        self.proxy = proxy
        self.queue = collections.deque()  # (deliver at, bytes) or (deliver at, None): the end
        self.last_due = 0.0
        self.total = 0
        self.handshake = 0
        self.moment_us = None  # the latest moment a frame named, once the duel is on
        self.per_second = collections.Counter()

    def due(self):
        p = self.proxy
        delay = p.latency + (p.rng.uniform(0, p.jitter) if p.jitter > 0 else 0.0)
        # A stream: no frame overtakes the one before.
        self.last_due = max(self.last_due, time.monotonic() + delay)
        return self.last_due

    def put(self, data):
        with self.proxy.lock:
            self.queue.append((self.due(), data))
            self.proxy.lock.notify_all()

    def count(self, kind, frame):
        self.total += len(frame)
        if kind in (HORIZON, INPUT, CHECK) and len(frame) >= HEADER + 8:
            self.moment_us = int.from_bytes(frame[HEADER + (8 if kind == CHECK else 0):][:8], "big")
        if self.moment_us is None:
            self.handshake += len(frame)
        else:
            self.per_second[self.moment_us // 1_000_000] += len(frame)

    def read(self):
        buffer = b""
        while True:
            try:
                data = self.source.recv(4096)
            except OSError:
                data = b""
            if not data:
                break
            buffer += data
            # Whole frames only, so that a fault falls between two of them; what cannot be a
            # frame goes on as it is (the reader on the other side is the one to refuse it).
            while len(buffer) >= HEADER:
                length = int.from_bytes(buffer[1:3], "big")
                if length > LARGEST_PAYLOAD:
                    frame, buffer = buffer, b""
                elif len(buffer) < HEADER + length:
                    break
                else:
                    frame, buffer = buffer[:HEADER + length], buffer[HEADER + length:]
                kind = frame[0]
                self.count(kind, frame)
                self.proxy.seen(self, kind, frame)
                self.put(frame)
        if buffer:
            self.total += len(buffer)
            self.put(buffer)
        self.put(None)

    def write(self):
        p = self.proxy
        while True:
            with p.lock:
                while True:
                    if p.closed:
                        return
                    if self.queue:
                        due = max(self.queue[0][0], p.held_until)
                        wait = due - time.monotonic()
                        if wait <= 0:
                            data = self.queue.popleft()[1]
                            break
                        p.lock.wait(min(wait, 1.0))
                    else:
                        p.lock.wait(1.0)
            if data is None:
                # The end of the stream goes on as an end, after every byte before it.
                try:
                    self.sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                break
            try:
                self.sink.sendall(data)
            except OSError as error:
                say(f"{self.name}: cannot pass bytes on: {error}")
                break


class Proxy:
    def __init__(self, args):
        self.lock = threading.Condition()
        self.latency = args.latency / 1000
        self.jitter = args.jitter / 1000
        self.rng = random.Random(args.seed)
        self.fault = args.fault
        self.at_picture = args.at_picture
        self.fired = False
        self.released = False  # SIGUSR1 came: a pause holds nothing, or nothing more
        self.held_until = 0.0
        self.closed = False
        self.sockets = []
        self.directions = {}

    def seen(self, direction, kind, frame):
        """A frame read: fires the fault at the opening machine's check of the picture asked."""
        if self.fault is None or self.fired or direction.name != "left->right":
            return
        if kind != CHECK or len(frame) < HEADER + 8:
            return
        picture = int.from_bytes(frame[HEADER:HEADER + 8], "big")
        if picture < self.at_picture:
            return
        self.fired = True
        what, _, value = self.fault.partition(":")
        if what == "pause":
            # Held before it is said: whoever reads the line finds the duel where it says.
            with self.lock:
                if not self.released:
                    self.held_until = float("inf")
                self.lock.notify_all()
        say(f"fault {self.fault} at picture {picture}")
        if what == "stall":
            with self.lock:
                self.held_until = time.monotonic() + float(value)
                self.lock.notify_all()
        elif what == "hold":
            with self.lock:
                self.held_until = float("inf")
                self.lock.notify_all()
        elif what == "slower":
            with self.lock:
                self.latency = float(value) / 1000
        elif what == "cut":
            self.close_all()
        elif what in ("garbage-left", "garbage-right"):
            toward = "right->left" if what == "garbage-left" else "left->right"
            self.directions[toward].put(bytes.fromhex(value))

    def release(self, *_):
        """SIGUSR1: the end of a pause."""
        with self.lock:
            self.released = True
            if self.fault == "pause":
                self.held_until = 0.0
                say("pause released")
            self.lock.notify_all()

    def close_all(self):
        with self.lock:
            self.closed = True
            self.lock.notify_all()
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def run(self, to_port, stats, accept_timeout):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        print(f"proxy listening on port {listener.getsockname()[1]}", flush=True)
        listener.settimeout(accept_timeout)
        try:
            right, _ = listener.accept()
        except socket.timeout:
            say(f"nobody came within {accept_timeout:g} s")
            return 1
        listener.close()
        left = socket.create_connection(("127.0.0.1", to_port), timeout=10)
        for s in (left, right):
            s.settimeout(None)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sockets = [left, right]
        lr = Direction("left->right", left, right, self)
        rl = Direction("right->left", right, left, self)
        self.directions = {lr.name: lr, rl.name: rl}
        threads = [threading.Thread(target=f, daemon=True)
                   for d in (lr, rl) for f in (d.read, d.write)]
        for t in threads:
            t.start()
        # Both ways ended (or were cut); in hold, both machines gave up and went. The joins
        # wake now and then, for SIGUSR1's handler runs in this thread, between two of them.
        for t in threads[0::2]:
            while t.is_alive():
                t.join(0.05)
        if self.held_until != float("inf"):
            for t in threads[1::2]:
                while t.is_alive():
                    t.join(0.05)
        self.close_all()
        if self.fault is not None and not self.fired:
            say(f"the fault {self.fault} never came: the duel ended before picture "
                f"{self.at_picture}")
        if stats:
            with open(stats, "w") as out:
                for d in (lr, rl):
                    peak = max(d.per_second.values(), default=0)
                    out.write(f"{d.name} bytes {d.total} handshake {d.handshake} "
                              f"peak-second {peak}\n")
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--to", type=int, required=True, help="the opening machine's port")
    parser.add_argument("--latency", type=float, default=0, help="ms each way")
    parser.add_argument("--jitter", type=float, default=0, help="up to this many ms more")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--fault")
    parser.add_argument("--at-picture", type=int, default=1)
    parser.add_argument("--stats")
    parser.add_argument("--accept-timeout", type=float, default=60)
    args = parser.parse_args()
    if args.fault is not None:
        what = args.fault.partition(":")[0]
        if what not in ("stall", "pause", "hold", "cut", "slower", "garbage-left", "garbage-right"):
            parser.error(f"unknown fault {args.fault}")
    proxy = Proxy(args)
    signal.signal(signal.SIGUSR1, proxy.release)
    return proxy.run(args.to, args.stats, args.accept_timeout)


if __name__ == "__main__":
    sys.exit(main())
