#!/usr/bin/env bash
# Shows: the window shows the PC's text screen as the headless host captures it: the credits
# during the first second, the title naming the legend's key; with a changed data file the
# game's message, held after the game has ended until a key is pressed, the title saying so
# (exit status 0); a run-time error stop in graphics mode
# leaves its line drawn on the picture, held the same way (the game's exit status); with
# --no-farewell the window closes as soon as the game ends.
#   text_screen.sh POJEDYNEK HEADLESS DATA_DIR
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 185 "$@"
game=$1 headless=$2 data=$3
compare="$here/compare_picture.py"
if [ "$(find "$data" -maxdepth 1 \( -name '*.dat' -o -name '*.fnt' \) 2> /dev/null | wc -l)" -lt 12 ]; then
  echo "skipped: the data files are not in $data"
  exit 77
fi
fail=0

# The credits, in the window within the first second (the cursor's blink left aside).
"$headless" --data "$data" --until 600 --capture "$work/start" --capture-at 500 > /dev/null 2>&1
spawn "$game" --data "$data" --window 640x480 > "$work/stdout" 2> "$work/stderr"
game_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window"; cat "$work/stderr"; exit 1; }
python3 "$xwin" shot "$window" "$work/start.ppm"
if ! python3 "$compare" "$work/start.ppm" "$work/start/text00000500.png" --ignore 0,128,9,16; then
  echo "the window does not show the credits at the start"; fail=1
fi
title=$(python3 "$xwin" title "$window")
[ "$title" = "Pojedynek - F1: klawisze" ] || { echo "the title at the start is '$title'"; fail=1; }
python3 "$xwin" close "$window"
wait_exit "$game_pid" 10 || { echo "exit status $?, expected 0"; fail=1; }

# A changed data file: the message stays on the screen after the game has ended.
mkdir "$work/damaged"
cp "$data"/* "$work/damaged/"
printf '\001' >> "$work/damaged/bluekelm.dat"
"$headless" --data "$work/damaged" --capture "$work/end" > "$work/want" 2> /dev/null
last=$(find "$work/end" -maxdepth 1 -name 'text*.png' | sort | tail -1)
spawn "$game" --data "$work/damaged" --window 640x480 > "$work/stdout" 2> "$work/stderr"
game_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window"; cat "$work/stderr"; exit 1; }
wait_for "$work/stdout" "Prosze sciagnac" || exit 1
sleep 1.5  # long after the game's end, the window still there
if ! kill -0 "$game_pid" 2> /dev/null; then echo "the window did not wait for a key"; fail=1; fi
python3 "$xwin" shot "$window" "$work/end.ppm"
# The cursor blinks after DOS's prompt on row 11.
if ! python3 "$compare" "$work/end.ppm" "$last" --ignore 117,176,9,16; then
  echo "the window does not show the data-file message"; fail=1
fi
# The screen looks like DOS waiting for a command; the title says that a key closes it.
title=$(python3 "$xwin" title "$window")
if [ "$title" != "Pojedynek - nacisnij klawisz, aby zamknac" ]; then
  echo "the farewell screen's title is '$title'"; fail=1
fi
xdotool windowfocus --sync "$window" key space
wait_exit "$game_pid" 5 || { echo "exit status $?, expected 0 after a key"; fail=1; }
cmp -s "$work/want" "$work/stdout" || { echo "standard output differs from the headless run's"; fail=1; }

# A run-time error stop in graphics mode: a font one byte short (its last byte is 0, so the
# start-up check passes) stops the load after graphics mode is set. The picture with the error
# line and DOS's prompt drawn into it stays until a key.
mkdir "$work/short"
cp "$data"/* "$work/short/"
truncate -s 4095 "$work/short/fontn.fnt"
"$headless" --data "$work/short" --capture "$work/stop" > "$work/want" 2> /dev/null
last=$(find "$work/stop" -maxdepth 1 -name 't0*.png' | sort | tail -1)
if ! python3 "$here/../scenarios/glyphs.py" "$last" "$data/pc-font-8x8.bin" 0 \
     "Runtime error 100 at ReadDataBlock."; then
  echo "the headless host's last picture lacks the error line"; fail=1
fi
spawn "$game" --data "$work/short" --window 640x480 > "$work/stdout" 2> "$work/stderr"
game_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window"; cat "$work/stderr"; exit 1; }
wait_for "$work/stdout" "Runtime error 100" || exit 1
sleep 1.5  # long after the game's end, the window still there
if ! kill -0 "$game_pid" 2> /dev/null; then echo "the window did not wait for a key"; fail=1; fi
python3 "$xwin" shot "$window" "$work/stop.ppm"
if ! python3 "$compare" "$work/stop.ppm" "$last"; then
  echo "the window does not hold the picture with the run-time error line"; fail=1
fi
xdotool windowfocus --sync "$window" key space
wait_exit "$game_pid" 5
status=$?
[ $status -eq 100 ] || { echo "exit status $status, expected 100 after a key"; fail=1; }
cmp -s "$work/want" "$work/stdout" || { echo "standard output differs from the headless run's"; fail=1; }

# --no-farewell: the window closes with the game.
spawn "$game" --data "$work/damaged" --window 640x480 --no-farewell > /dev/null 2> "$work/stderr"
wait_exit $! 5 || { echo "--no-farewell: exit status $?, expected 0 at once"; fail=1; }

[ $fail -eq 0 ] || cat "$work/stderr"
exit $fail
