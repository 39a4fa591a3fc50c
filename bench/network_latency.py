#!/usr/bin/env python3
"""Key press to changed picture in a duel over the network, through a slow line.

    bench/network_latency.py [--build DIR] [--data DIR] [--latency MS ...] [--jitter MS]
                             [--presses N]

Runs the window (--host 0, 640x480) under Xvfb against pojedynek-headless joining through
tests/net/proxy.py with MS of latency each way (default: 0, 100 and 250; --jitter: up to MS
more, at random, each frame in order), skips the intro and,
on the options screen, taps Up and Down in turn with xdotool (the cursor moves when the key is
let go): for each, the real time from letting go to the window's next picture (the frame log, which the window writes as it
presents the picture, grows). Says the input delay the machines agreed on and the least,
median and greatest time for each latency; the delays the duel followed as it went; and how
often and how long at most the other machine held the window's clock (its --log). Needs xvfb,
xauth, xdotool and python3.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def wait_for(path, pattern, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                m = re.search(pattern, f.read())
            if m:
                return m
        except FileNotFoundError:
            pass
        time.sleep(0.02)
    raise SystemExit(f"no '{pattern}' in {path} within {seconds} s")


def lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def run_one(build, data, latency, jitter, presses, work):
    env = dict(os.environ, SDL_VIDEODRIVER="x11")
    err = os.path.join(work, f"window{latency}.err")
    frames = os.path.join(work, f"window{latency}.frames")
    procs = []
    try:
        window = subprocess.Popen(
            [os.path.join(build, "pojedynek"), "--data", data, "--window", "640x480", "--host", "0",
             "--frame-log", frames, "--log"], stdout=subprocess.DEVNULL, stderr=open(err, "w"),
            env=env)
        procs.append(window)
        port = wait_for(err, r"on port (\d+)", 10).group(1)
        proxy_err = os.path.join(work, f"proxy{latency}.err")
        proxy = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tests/net/proxy.py"), "--to", port,
             "--latency", str(latency), "--jitter", str(jitter)], stdout=subprocess.PIPE,
            stderr=open(proxy_err, "w"),
            text=True)
        procs.append(proxy)
        proxy_port = re.search(r"port (\d+)", proxy.stdout.readline()).group(1)
        joiner = subprocess.Popen(
            [os.path.join(build, "pojedynek-headless"), "--data", data, "--join",
             f"127.0.0.1:{proxy_port}", "--until", "600000"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(joiner)
        delay = wait_for(err, r"input delay (\d+) ms", 20).group(1)
        xwin = [sys.executable, os.path.join(ROOT, "tests/window/xwin.py")]
        win = subprocess.run(xwin + ["find", "Pojedynek", "10"], capture_output=True,
                             text=True, check=True).stdout.strip()
        # The intro skipped with Esc held once the PC runs, let go before the options screen.
        wait_for(frames, r"\n", 20)
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowfocus", "--sync", win, "keydown", "Escape"], check=True)
        time.sleep(2.5)
        subprocess.run(["xdotool", "keyup", "Escape"], check=True)
        time.sleep(2.5)
        times = []
        for n in range(presses):
            key = "Up" if n % 2 == 0 else "Down"
            # The options screen moves its cursor once the key is let go: held (as a finger
            # does; a press and a release taken at once reach the PC at one moment, and the game
            # sees neither) until the screen is still, then let go, the time counted from there.
            subprocess.run(["xdotool", "keydown", key], check=True)
            before = lines(frames)
            time.sleep(0.8)
            while lines(frames) != before:
                before = lines(frames)
                time.sleep(0.5)
            pressed = time.monotonic()
            subprocess.run(["xdotool", "keyup", key], check=True)
            while lines(frames) == before:
                if time.monotonic() - pressed > 5:
                    raise SystemExit(f"no picture within 5 s of a press ({latency} ms each way)")
                time.sleep(0.001)
            times.append((time.monotonic() - pressed) * 1000)
        with open(err, encoding="utf-8", errors="replace") as f:
            said = f.read()
        holds = [float(h) for h in re.findall(r"duel: held ([0-9.]+) ms", said)]
        followed = [int(d) for d in re.findall(r"the input delay is now (\d+) ms", said)]
        return int(delay), times, holds, followed
    finally:
        for p in reversed(procs):
            p.kill()
            p.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--data", default=os.path.join(ROOT, "data"))
    parser.add_argument("--latency", type=float, nargs="*", default=[0, 100, 250])
    parser.add_argument("--jitter", type=float, default=0)
    parser.add_argument("--presses", type=int, default=12)
    args = parser.parse_args()
    if "LATENCY_BENCH_UNDER_XVFB" not in os.environ:
        os.environ["LATENCY_BENCH_UNDER_XVFB"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
                               sys.executable] + sys.argv)
    work = tempfile.mkdtemp()
    try:
        print(f"== {args.build}/pojedynek --host 0 against pojedynek-headless through the proxy")
        for latency in args.latency:
            delay, times, holds, followed = run_one(
                os.path.abspath(args.build), os.path.abspath(args.data), int(latency),
                int(args.jitter), args.presses, work)
            jitter = f" and up to {int(args.jitter)} ms more" if args.jitter else ""
            print(f"{int(latency):4d} ms each way{jitter}: input delay {delay} ms"
                  f"{', then ' + ', '.join(map(str, followed)) + ' ms' if followed else ''}; "
                  f"key press to changed picture {min(times):.0f} / "
                  f"{statistics.median(times):.0f} / {max(times):.0f} ms (least / median / "
                  f"greatest of {len(times)}); held {len(holds)} times, longest "
                  f"{max(holds, default=0):.0f} ms", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
