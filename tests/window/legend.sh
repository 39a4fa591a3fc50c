#!/usr/bin/env bash
# Shows: F1 calls up the key legend over the picture, and F1 again or Esc puts it away, on the
# drawing path given. While it is up the window shows the picture the PC showed last with the
# legend's card over it (as window_probe legend draws the card), and the PC stands still: its
# frame log takes no line, the window does not change, and neither F1, nor a key pressed over
# the legend, nor the Esc that puts it away reaches the PC: the recording holds its clock line
# and the close alone, and the headless runner playing it shows the same pictures at the same
# moments of the clock as the window did, as if the legend had never been up. Once it is away
# the game goes on.
#   legend.sh POJEDYNEK HEADLESS WINDOW_PROBE DATA_DIR cpu|gpu
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$([ "${5:-}" = gpu ] && echo 215 || echo 210)" "$@"
game=$1 headless=$(realpath "$2") probe=$3 data=$4 drawing=$5
compare="$here/compare_picture.py"
if [ "$(find "$data" -maxdepth 1 \( -name '*.dat' -o -name '*.fnt' \) 2> /dev/null | wc -l)" -lt 12 ]; then
  echo "skipped: the data files are not in $data"
  exit 77
fi
fail=0
f1=67 right=114 escape=Escape  # X key codes (a one-digit number would be a digit key)

lines() { wc -l < "$work/window.log"; }

spawn "$game" --data "$data" --window 640x480 --drawing "$drawing" --clock 12:00:00.00 --log \
  --record "$work/session" --frame-log "$work/window.log" > "$work/out" 2> "$work/err"
game_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window"; cat "$work/err"; exit 1; }
# The intro is playing: its fades give a picture every 50 ms from about 1 s of the clock on.
wait_lines "$work/window.log" 20 || exit 1
xdotool windowfocus --sync "$window" key "$f1"
wait_count "$work/err" "legend shown" 1 || exit 1
sleep 0.5  # drawn (the window says nothing when it has drawn the card)
held=$(lines)
python3 "$xwin" shot "$window" "$work/legend.ppm"
xdotool key "$right"  # over the legend: goes nowhere
sleep 1.5  # the PC stands still all this while
if [ "$(lines)" -ne "$held" ]; then
  echo "the PC's pictures went on under the legend: $held lines in the frame log, then $(lines)"; fail=1
fi
python3 "$xwin" shot "$window" "$work/legend_later.ppm"
cmp -s "$work/legend.ppm" "$work/legend_later.ppm" || { echo "the window changed under the legend"; fail=1; }
xdotool key "$f1"
wait_count "$work/err" "legend put away" 1 || exit 1
wait_lines "$work/window.log" $((held + 1)) 5 ||
  { echo "the game did not go on after F1 put the legend away"; fail=1; }
xdotool key "$f1"
wait_count "$work/err" "legend shown" 2 || exit 1
sleep 0.3  # the legend up a moment before Esc puts it away
xdotool key "$escape"
wait_count "$work/err" "legend put away" 2 || exit 1
again=$(lines)
wait_lines "$work/window.log" $((again + 1)) 5 ||
  { echo "the game did not go on after Esc put the legend away"; fail=1; }
python3 "$xwin" close "$window"
wait_exit "$game_pid" 10 || { echo "exit status $?, expected 0"; fail=1; }

# Nothing of the legend's keys in the recording, nor the key pressed over it.
if grep -v '^clock \| close$' "$work/session" | grep -q .; then
  echo "keys reached the PC:"; cat "$work/session"; fail=1
fi
# The same session without a legend, in the headless runner: the same pictures at the same
# moments, and the picture under the legend.
last=$(sed -n "${held}p" "$work/window.log" | cut -d' ' -f1)
(cd "$data" && "$headless" --keys "$work/session" --frame-log "$work/headless.log" \
  --capture "$work/captures" --capture-at $((last + 1))) > /dev/null 2> "$work/headless.err"
status=$?
[ $status -eq 0 ] || { echo "headless replay: exit status $status"; cat "$work/headless.err"; fail=1; }
if ! cmp -s "$work/window.log" "$work/headless.log"; then
  echo "the window's pictures differ from those of the session without the legend:"
  diff "$work/window.log" "$work/headless.log" | head -8; fail=1
fi
# The card where the log says, drawn for the picture's place (all of a 640x480 window).
place=$(grep -o 'legend [0-9]*x[0-9]* at ([0-9]*, [0-9]*)' "$work/err" | tail -1)
[[ $place =~ \(([0-9]+),\ ([0-9]+)\) ]] || { echo "the log does not say where the legend went"; fail=1; }
x=${BASH_REMATCH[1]:-0} y=${BASH_REMATCH[2]:-0}
"$probe" legend 640x480 "$work/card.png" || { echo "no card from the probe"; fail=1; }
capture=$(printf '%s/t%08d.png' "$work/captures" $((last + 1)))
if ! python3 "$compare" "$work/legend.ppm" "$capture" --legend "$x,$y,$work/card.png"; then
  echo "the window under the legend is not the last picture with the card over it ($place)"; fail=1
fi

[ $fail -eq 0 ] || cat "$work/err"
exit $fail
