#!/usr/bin/env bash
# Window soak: the game in its window under Xvfb, computer against computer through the options
# screen for MINUTES of real time (many duels in a row, each left with F11 and F12 after 25 s,
# the next started with Enter), while the resident memory, the open descriptors and the
# processor time of the process are sampled. Memory and descriptors must end where they were
# after the first duel.
#
#   bench/window_soak.sh [MINUTES]        (default 10; 60 before a release)
#
# BUILD=DIR picks the build folder (default build), SCREENS=DIR keeps a screenshot of the
# first duel and of the options screen after the last one. Needs xvfb, xauth, xdotool, python3.
# Both fighters are set to attack 100, defence 0, approach 100, as in bench/soak.sh: such a
# duel ends with a death within about 20 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
build=$(cd "${BUILD:-$root/build}" && pwd)
xwin="$root/tests/window/xwin.py"
if [ -z "${WINDOW_SOAK_UNDER_XVFB:-}" ]; then
  for tool in xvfb-run Xvfb xauth xdotool python3; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 1; }
  done
  WINDOW_SOAK_UNDER_XVFB=1 BUILD=$build exec xvfb-run -a -n 210 \
    -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$minutes"
fi
tick=$(getconf CLK_TCK)
work=$(mktemp -d)
game=0 sampler=0
trap 'kill $sampler $game 2> /dev/null || true; rm -rf "$work"' EXIT

# sample PID: seconds since the start, VmRSS and VmHWM (KB), descriptors, processor ticks.
start_ns=$(date +%s%N)
sample() {
  local rss hwm fds cpu
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2> /dev/null) || return 1
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2> /dev/null) || return 1
  fds=$(find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2> /dev/null | wc -l) || return 1
  cpu=$(awk '{print $14 + $15}' "/proc/$1/stat" 2> /dev/null) || return 1
  [ -n "$rss" ] && echo "$((($(date +%s%N) - start_ns) / 1000000000)) $rss $hwm $fds $cpu"
}
# Key by X key code (evdev + 8): xdotool would add modifiers it thinks a key name needs.
space=65 up=111 down=116 left=113 right=114 enter=36 page_up=112 page_down=117 f11=95 f12=96
tap() { xdotool keydown "$1"; sleep "${2:-0.08}"; xdotool keyup "$1"; sleep 0.15; }
hold() { tap "$1" "$2"; }  # a held key repeats; a slider moves a step a frame, 2 s move it all

"$build/pojedynek" --window 640x480 --data "$root/data" > "$work/stdout" 2> "$work/stderr" &
game=$!
window=$(python3 "$xwin" find Pojedynek 10)
xdotool windowfocus --sync "$window"
( while kill -0 $game 2> /dev/null; do sample $game >> "$work/samples" || true; sleep 2; done ) &
sampler=$!
sleep 2
tap $space                                    # skips the intro
sleep 3
# Player 1 (computer): approach, defence, attack.
tap $up; tap $up; hold $page_up 2             # row 6, approach 100
tap $up; hold $page_down 2                    # row 5, defence 0
tap $up; hold $page_up 2                      # row 4, attack 100
# Player 2: to "Kontrola", Enter makes it a computer, then the same three sliders.
tap $right; tap $up; tap $up; tap $up; tap $enter
tap $down; tap $down; tap $down; hold $page_up 2   # row 4, attack 100
tap $down; hold $page_down 2                       # row 5, defence 0
tap $down; hold $page_up 2                         # row 6, approach 100
tap $down; tap $down; tap $left                    # row 8, column 1: "Rozpocznij"

end_s=$((minutes * 60))
duels=0 after_first=
while :; do
  tap $enter 0.1                              # start a duel
  sleep 12
  [ $duels -eq 0 ] && [ -n "${SCREENS:-}" ] && python3 "$xwin" shot "$window" "$SCREENS/duel.ppm"
  sleep 13                                    # a death comes within 20 s
  xdotool keydown $f11 keydown $f12; sleep 0.3; xdotool keyup $f11 keyup $f12; sleep 1.7
  duels=$((duels + 1))
  if [ $duels -eq 1 ]; then after_first=$(sample $game); fi
  [ $((($(date +%s%N) - start_ns) / 1000000000 + 27)) -lt $end_s ] || break
done
last=$(sample $game)
[ -n "${SCREENS:-}" ] && python3 "$xwin" shot "$window" "$SCREENS/options.ppm"
tap $right; tap $enter                        # "Wyjscie"
set +e
for _ in $(seq 100); do kill -0 $game 2> /dev/null || break; sleep 0.1; done
wait $game
status=$?
set -e
kill $sampler 2> /dev/null || true
first=$(head -n 1 "$work/samples")

echo "window soak: $minutes min, $duels duels, exit status $status"
printf '%-12s %6s %10s %10s %5s %18s\n' "" "s" "VmRSS KB" "VmHWM KB" "fds" "processor"
row() {  # NAME SAMPLE PREVIOUS: the sample and the processor use since the previous one
  read -r s rss hwm fds cpu <<< "$2"
  read -r s0 _ _ _ cpu0 <<< "${3:-0 0 0 0 0}"
  local use="-"
  [ "$s" -gt "$s0" ] && use=$(awk -v c=$((cpu - cpu0)) -v t="$tick" -v d=$((s - s0)) \
    'BEGIN { printf "%.1f %% of a core", c / t / d * 100 }')
  printf '%-12s %6s %10s %10s %5s %18s\n' "$1" "$s" "$rss" "$hwm" "$fds" "$use"
}
row start "$first"
row "first duel" "$after_first" "$first"
row end "$last" "$after_first"
awk 'NR > 1 { if ($2 > max) max = $2; if (min == "" || $2 < min) min = $2 }
     END { printf "resident memory over %d samples: %d to %d KB\n", NR, min, max }' "$work/samples"

read -r _ first_rss _ first_fds _ <<< "$after_first"
read -r _ last_rss _ last_fds _ <<< "$last"
fail=0
[ "$status" = 0 ] || { echo "the game did not end in order"; cat "$work/stderr"; fail=1; }
# The credits come at the start and again when the options screen is left: the keys took the
# game through every duel and back.
[ "$(grep -c 'Starcie na mieczu' "$work/stdout")" -eq 2 ] ||
  { echo "the credits are not there twice: the game did not come back from the duels"; fail=1; }
# A few hundred KB of allocator slack are not growth; a leak of a frame or a texture a duel
# would be megabytes over the run.
if [ $((last_rss - first_rss)) -gt 512 ]; then echo "resident memory grew"; fail=1; fi
if [ "$last_fds" -gt "$first_fds" ]; then echo "file descriptors grew"; fail=1; fi
exit $fail
