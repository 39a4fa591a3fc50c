#!/usr/bin/env bash
# What a duel over the network costs the window, under Xvfb with a 960x720 window.
#
#   bench/window_network_cpu.sh [BUILD_DIR] [DATA_DIR]      (defaults: build, data)
#
# Plays the same session with xdotool, once alone and once as the opening machine of a duel
# over the network against the headless runner on 127.0.0.1 (which joins with no keys and plays
# along until the window leaves): the intro skipped, the options screen, then a duel of the
# computer against the computer, the same virtual length of each. For each stage it reads the
# window's processor time over MEASURE_S seconds (default 15): the scheduler's to the
# nanosecond (/proc/PID/task/*/schedstat) where the kernel keeps it, else utime + stime of
# /proc/PID/stat (clock ticks of 10 ms: measure longer), in % of one core; and how often the
# window slept and woke (its voluntary context switches, /proc/PID/status). Then the difference
# the network makes; goal: within 0.1 % of a core. The headless runner's own time is said too.
# SESSIONS=N plays the pair N times, alone and in a duel by turns (default 2), and gives the
# means and the spread of the differences; SCREENS=DIR keeps a screenshot of each stage there.
# Needs xvfb, xauth, xdotool and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
data=$(cd "${2:-$root/data}" && pwd)
xwin="$root/tests/window/xwin.py"
if [ -z "${WINDOW_BENCH_UNDER_XVFB:-}" ]; then
  WINDOW_BENCH_UNDER_XVFB=1 SDL_VIDEODRIVER=x11 exec xvfb-run -a -n 181 \
    -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$build" "$data"
fi
measure_s=${MEASURE_S:-15}
sessions=${SESSIONS:-2}
tick=$(getconf CLK_TCK)
work=$(mktemp -d)
# Only the programs started here: a 0 would be the whole process group, the caller's too.
# shellcheck disable=SC2154 # pid is the loop's own, inside the quoted trap
trap 'for pid in $game $peer; do [ "$pid" = 0 ] || kill "$pid" 2> /dev/null || true; done
rm -rf "$work"' EXIT
game=0 peer=0

# The processor time of a program in nanoseconds: the scheduler's count of each of its
# threads, or, where the kernel keeps none (it reads 0), utime + stime.
cpu_ns() {
  local ns
  ns=$(cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ s += $1 } END { printf "%.0f", s }')
  if [ "${ns:-0}" = 0 ]; then
    ns=$(awk -v tick="$tick" '{ printf "%.0f", ($14 + $15) * 1e9 / tick }' "/proc/$1/stat")
  fi
  echo "$ns"
}
# How many times the program's threads went to sleep and woke.
sleeps() {
  cat /proc/"$1"/task/*/status 2> /dev/null |
    awk '/^voluntary_ctxt_switches/ { s += $2 } END { printf "%.0f", s }'
}
# measure FILE: the processor use of the window (and of the headless runner, when one plays)
# over measure_s seconds in % of one core, and the window's wakes a second, appended to FILE as
# "WINDOW PEER WAKES".
measure() {
  local g0 p0 w0 g1 p1 w1 t0 t1
  g0=$(cpu_ns "$game") w0=$(sleeps "$game") p0=0 t0=$(date +%s%N)
  [ "$peer" = 0 ] || p0=$(cpu_ns "$peer")
  sleep "$measure_s"
  g1=$(cpu_ns "$game") w1=$(sleeps "$game") p1=0 t1=$(date +%s%N)
  [ "$peer" = 0 ] || p1=$(cpu_ns "$peer")
  awk -v g=$((g1 - g0)) -v p=$((p1 - p0)) -v w=$((w1 - w0)) -v ns=$((t1 - t0)) \
    'BEGIN { printf "%.3f %.3f %.1f\n", g / ns * 100, p / ns * 100, w / ns * 1e9 }' >> "$1"
}
key() {  # X key code [HOLD_S]: press, hold, release, pause
  xdotool keydown "$1"; sleep "${2:-0.08}"; xdotool keyup "$1"; sleep 0.35
}
space=65 up=111 down=116 left=113 right=114 enter=36

# session NAME [ARGUMENTS...]: the window with those arguments; the options screen, then the
# duel of the computer against the computer, each measured into NAME.options and NAME.duel.
session() {
  local name=$1 port=""
  shift
  "$build/pojedynek" --window 960x720 --data "$data" "$@" > "$work/$name.out" \
    2> "$work/$name.err" &
  game=$!
  if [ $# -gt 0 ]; then
    for _ in $(seq 1 200); do
      port=$(sed -n 's/.*waiting for the other player on port \([0-9]*\).*/\1/p' "$work/$name.err")
      [ -n "$port" ] && break
      sleep 0.05
    done
    [ -n "$port" ] || { echo "the window said no port:"; cat "$work/$name.err"; exit 1; }
    (cd "$data" && exec "$build/pojedynek-headless" --join "127.0.0.1:$port") \
      > /dev/null 2> "$work/$name.peer" &
    peer=$!
    for _ in $(seq 1 200); do
      grep -q "connected: " "$work/$name.err" && break
      sleep 0.05
    done
  fi
  window=$(python3 "$xwin" find Pojedynek 10)
  xdotool windowfocus --sync "$window"
  sleep 2
  # Skips the intro: it looks at the keys only between the steps of its dissolves, so a tap
  # that falls into a fade, a pause or a flash is missed; the options screen ignores Space.
  for _ in 1 2 3 4 5 6 7 8 9 10; do key $space; done
  sleep 3
  measure "$work/$name.options"
  if [ -n "${SCREENS:-}" ]; then python3 "$xwin" shot "$window" "$SCREENS/$name.options.ppm"; fi
  key $right; key $up; key $up; key $up
  key $enter                      # player 2: the computer
  key $left
  for _ in 1 2 3 4 5 6 7; do key $down; done
  key $enter                      # start
  sleep 3
  measure "$work/$name.duel"
  if [ -n "${SCREENS:-}" ]; then python3 "$xwin" shot "$window" "$SCREENS/$name.duel.ppm"; fi
  python3 "$xwin" close "$window"
  wait $game || true
  game=0
  if [ "$peer" != 0 ]; then
    wait $peer || true
    peer=0
  fi
}

echo "== $build/pojedynek --window 960x720, alone and with --host 0 against"
echo "   pojedynek-headless --join 127.0.0.1:PORT, $sessions times by turns, $measure_s s a stage"
for ((i = 0; i < sessions; ++i)); do
  session alone
  session network --host 0
done
grep "^pojedynek: connected" "$work/network.err" || true

for stage in options duel; do
  paste "$work/alone.$stage" "$work/network.$stage" | awk -v stage="$stage" '
    { a += $1; n += $4; p += $5; wa += $3; wn += $6; d = $4 - $1; k++
      if (k == 1 || d < lo) lo = d
      if (k == 1 || d > hi) hi = d }
    END { printf "%-8s alone %5.2f %% (%3.0f wakes/s), in a duel %5.2f %% (%3.0f wakes/s): " \
                 "%+5.2f %% of a core (%+.2f..%+.2f; goal 0.1); the headless runner %5.2f %%\n",
                 stage, a / k, wa / k, n / k, wn / k, (n - a) / k, lo, hi, p / k }'
done
