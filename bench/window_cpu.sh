#!/usr/bin/env bash
# The window's load and latency under Xvfb, with a 960x720 window.
#
#   bench/window_cpu.sh [BUILD_DIR] [DATA_DIR]      (defaults: build, data)
#
# Plays the game with xdotool: the intro, the options screen, a duel of the computer against
# the computer, the duel's pause; for each, the game's processor use (utime + stime from
# /proc/PID/stat over 10 s, in % of one core) and its resident memory (VmRSS), and the X
# server's processor use over the same time. Then the farewell screen: the game stopped by a
# changed data file, its message held on the text screen with the cursor blinking. Then
# window_probe measures latency: key sent through XTEST -> byte in the interrupt handler, and
# ShowBuffer's copy -> picture in the X server. Goals: duel <= 2 %, pause and options <= 1 %,
# farewell < 0.5 % (its presents are the cursor's blinks alone), resident memory <= 40 MB.
# FAREWELL_ONLY=1 measures the farewell screen alone.
# Needs xvfb, xauth, xdotool and python3. SCREENS=DIR keeps a screenshot of each stage there;
# DRAWING=gpu|cpu picks the window's drawing path (default auto: on Xvfb the processor's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
data=$(cd "${2:-$root/data}" && pwd)
xwin="$root/tests/window/xwin.py"
if [ -z "${WINDOW_BENCH_UNDER_XVFB:-}" ]; then
  WINDOW_BENCH_UNDER_XVFB=1 exec xvfb-run -a -n 180 -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash "$0" "$build" "$data"
fi
measure_s=${MEASURE_S:-10}
tick=$(getconf CLK_TCK)
work=$(mktemp -d)
# Only the programs started here: a 0 would be the whole process group, the caller's too.
# shellcheck disable=SC2154 # pid is the loop's own, inside the quoted trap
trap 'for pid in $game $probe $farewell; do [ "$pid" = 0 ] || kill "$pid" 2> /dev/null || true; done
rm -rf "$work"' EXIT
game=0 probe=0 farewell=0
xvfb=$(pgrep -n -x Xvfb)

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# measure NAME GOAL: processor use of the game and of Xvfb over measure_s seconds.
measure() {
  local g0 x0 g1 x1 t0 t1
  g0=$(ticks "$game") x0=$(ticks "$xvfb") t0=$(date +%s%N)
  sleep "$measure_s"
  g1=$(ticks "$game") x1=$(ticks "$xvfb") t1=$(date +%s%N)
  awk -v name="$1" -v goal="$2" -v g=$((g1 - g0)) -v x=$((x1 - x0)) -v ns=$((t1 - t0)) \
      -v tick="$tick" -v rss="$(awk '/VmRSS/ {print $2}' "/proc/$game/status")" 'BEGIN {
    s = ns / 1e9; cpu = g / tick / s * 100
    printf "%-8s game %5.2f %% of a core (goal %s), Xvfb %5.2f %%, resident %5.1f MB\n",
           name, cpu, goal, x / tick / s * 100, rss / 1024 }'
  if [ -n "${SCREENS:-}" ]; then python3 "$xwin" shot "$window" "$SCREENS/$1.ppm"; fi
}
key() {  # X key code [HOLD_S]: press, hold, release, pause
  xdotool keydown "$1"; sleep "${2:-0.08}"; xdotool keyup "$1"; sleep 0.35
}
space=65 up=111 down=116 left=113 right=114 enter=36

drawing=${DRAWING:-auto}
if [ -z "${FAREWELL_ONLY:-}" ]; then
echo "== the game: $build/pojedynek --window 960x720 --drawing $drawing --data $data"
"$build/pojedynek" --window 960x720 --drawing "$drawing" --data "$data" --stats > "$work/stdout" 2> "$work/stderr" &
game=$!
window=$(python3 "$xwin" find Pojedynek 10)
xdotool windowfocus --sync "$window"
sleep 2
measure intro "-"
# Skips the intro: it looks at the keys only between the steps of its dissolves, so a tap
# that falls into a fade, a pause or a flash is missed; the options screen ignores Space.
for _ in 1 2 3 4 5 6 7 8 9 10; do key $space; done
sleep 3
measure options "1 %"
key $right; key $up; key $up; key $up
key $enter                      # player 2: the computer
key $left
for _ in 1 2 3 4 5 6 7; do key $down; done
key $enter                      # start
sleep 3
measure duel "2 %"
key $space 0.3                  # pause: held until the duel's next look at the keys
sleep 1
measure pause "1 %"
echo "peak resident memory $(awk '/VmHWM/ {printf "%.1f MB", $2 / 1024}' "/proc/$game/status")"
python3 "$xwin" close "$window"
wait $game || true
cat "$work/stderr"
fi

echo "== the farewell screen: a changed data file, the message held until a key"
mkdir "$work/damaged"
cp "$data"/* "$work/damaged/"
printf '\001' >> "$work/damaged/bluekelm.dat"
"$build/pojedynek" --window 960x720 --drawing "$drawing" --data "$work/damaged" --log \
  > "$work/stdout" 2> "$work/stderr" &
game=$! farewell=$!
window=$(python3 "$xwin" find Pojedynek 10)
sleep 3  # the game ended after its one-second pause
measure farewell "0.5 %"
xdotool windowfocus --sync "$window" key space
wait $game || true
farewell=0

[ -n "${FAREWELL_ONLY:-}" ] && exit 0
echo "== latency: window_probe echo --window 960x720"
"$build/tests/window_probe" echo --window 960x720 --drawing "$drawing" > "$work/probe" 2> "$work/probe.err" &
probe=$!
for _ in $(seq 100); do grep -q ready "$work/probe" && break; sleep 0.05; done
window=$(python3 "$xwin" find "window probe" 10)
python3 "$xwin" latency "$window" "$work/probe" "${PRESSES:-40}"
python3 "$xwin" close "$window"
wait $probe || true
