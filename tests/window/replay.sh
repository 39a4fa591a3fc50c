#!/usr/bin/env bash
# Shows: a session played in the window with --record replays exactly. Space is held from the
# start (the intro ends after the first dissolve step of picture 2, as the headless runner
# shows it), the options screen is used, the window is closed; the headless runner given the
# recording alone (--keys FILE in the data folder) shows the same pictures at the same moments
# and writes the same console text, and so does the window itself with --replay, the player's
# keys ignored. A recording that cannot be created is refused at once (exit 74, no window); one
# that cannot be written is said once while the game goes on, and the exit status is 74. A
# damaged replay is refused with its line (exit 2).
#   replay.sh POJEDYNEK HEADLESS DATA_DIR
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" 190 "$@"
game=$1 headless=$(realpath "$2") data=$3
scenario="$here/../scenarios/intro_key_held_from_start.frames"
if [ "$(find "$data" -maxdepth 1 \( -name '*.dat' -o -name '*.fnt' \) 2> /dev/null | wc -l)" -lt 12 ]; then
  echo "skipped: the data files are not in $data"
  exit 77
fi
fail=0
space=65 up=111 down=116 left=113 right=114

# The session: Space held from the moment the window is there, then a few keys on the options
# screen, then the window's close button.
spawn "$game" --data "$data" --window 640x480 --clock 12:00:00.00 --record "$work/session" \
  --frame-log "$work/window.log" > "$work/window.out" 2> "$work/window.err"
session_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window"; cat "$work/window.err"; exit 1; }
xdotool windowfocus --sync "$window" keydown "$space"
sleep 5
xdotool keyup "$space"
sleep 0.8
for key in $right $up $up $down $left; do
  xdotool keydown "$key"; sleep 0.1; xdotool keyup "$key"; sleep 0.3
done
python3 "$xwin" close "$window"
wait_exit "$session_pid" 10 || { echo "session: exit status $?, expected 0"; fail=1; }
head -1 "$work/session" | grep -qx "clock 12:00:00.00" || { echo "no clock line first"; fail=1; }
grep -q "down Space$" "$work/session" || { echo "the recording has no Space"; fail=1; }
tail -1 "$work/session" | grep -q " close$" || { echo "the recording does not end with the close"; fail=1; }

# The intro as the headless runner shows it with Space held from 0 ms.
grep -v '^#\| down \| up ' "$scenario" > "$work/intro.want"
awk '$1 < 4600' "$work/window.log" > "$work/intro.got"
if ! diff "$work/intro.want" "$work/intro.got" > "$work/intro.diff"; then
  echo "the intro with Space held from the start differs from the headless runner's:"
  head -8 "$work/intro.diff"; fail=1
fi

# The recording alone, in the headless runner.
(cd "$data" && "$headless" --keys "$work/session" --frame-log "$work/headless.log") \
  > "$work/headless.out" 2> "$work/headless.err"
status=$?
[ $status -eq 0 ] || { echo "headless replay: exit status $status"; cat "$work/headless.err"; fail=1; }
if ! cmp -s "$work/window.log" "$work/headless.log"; then
  echo "the headless replay's pictures differ from the window's:"
  diff "$work/window.log" "$work/headless.log" | head -8; fail=1
fi
cmp -s "$work/window.out" "$work/headless.out" || { echo "the headless replay's console differs"; fail=1; }
[ "$(wc -l < "$work/window.log")" -gt 60 ] || { echo "too few pictures in the frame log"; fail=1; }

# The recording in the window, with keys pressed that must change nothing.
spawn "$game" --data "$data" --window 640x480 --replay "$work/session" \
  --frame-log "$work/replay.log" > "$work/replay.out" 2> "$work/replay.err"
replay_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window for the replay"; cat "$work/replay.err"; exit 1; }
xdotool windowfocus --sync "$window" key Escape key $down
wait_exit "$replay_pid" 20 || { echo "window replay: exit status $?, expected 0"; fail=1; }
cmp -s "$work/window.log" "$work/replay.log" || { echo "the window's replay differs"; fail=1; }
cmp -s "$work/window.out" "$work/replay.out" || { echo "the window's replay's console differs"; fail=1; }

# A recording that cannot be made: one line, 74, no window.
"$game" --data "$data" --record /no-such-folder/session > "$work/out" 2> "$work/err"
status=$?
if [ $status -ne 74 ] || [ "$(wc -l < "$work/err")" -ne 1 ] ||
   ! grep -q "cannot create the recording '/no-such-folder/session'" "$work/err"; then
  echo "an impossible recording: exit status $status, expected 74 and one line:"; cat "$work/err"; fail=1
fi
# One that cannot be written: said once, the game goes on to its close, then 74.
spawn "$game" --data "$data" --window 640x480 --record /dev/full > "$work/full.out" \
  2> "$work/full.err"
full_pid=$!
window=$(python3 "$xwin" find Pojedynek 10) || { echo "no window for the recording to /dev/full"; cat "$work/full.err"; exit 1; }
wait_for "$work/full.out" "autorzy@" || fail=1
xdotool windowfocus --sync "$window" key $space
wait_for "$work/full.err" "cannot write the recording" 10 || fail=1
python3 "$xwin" close "$window"
wait_exit "$full_pid" 10
status=$?
if [ $status -ne 74 ] || [ "$(wc -l < "$work/full.err")" -ne 1 ] ||
   ! grep -q "cannot write the recording '/dev/full': No space left on device" "$work/full.err"; then
  echo "a recording to /dev/full: exit status $status, expected 74 and one line:"
  cat "$work/full.err"; fail=1
fi
cmp -s "$here/../scenarios/start_clean_run.out" "$work/full.out" ||
  { echo "the game did not go on to its end after the failed recording"; fail=1; }

# A damaged replay: its line, exit 2, no window.
head -c -3 "$work/session" > "$work/cut"
"$game" --data "$data" --replay "$work/cut" > "$work/out" 2> "$work/err"
status=$?
lines=$(wc -l < "$work/session")
if [ $status -ne 2 ] || ! grep -q "key script line $lines: cut short" "$work/err"; then
  echo "a cut replay: exit status $status, expected 2 and line $lines:"; cat "$work/err"; fail=1
fi

[ $fail -eq 0 ] || { cat "$work/window.err"; cat "$work/replay.err"; }
exit $fail
