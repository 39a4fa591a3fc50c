#!/usr/bin/env bash
# Shows: the game in its window ends in order when the window is closed, or on SIGTERM,
# SIGINT or SIGHUP from the terminal: shut-down, the credits on standard output as after a
# clean run, exit status 0. With record_pipe the session is recorded into a pipe whose reader
# goes after 30 bytes: the game goes on, says once that the recording cannot be written, and
# ends in order when the window is closed, with exit status 74 (no SIGPIPE ends it).
#   game_close.sh POJEDYNEK DATA_DIR close|sigterm|sigint|sighup|record_pipe
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$(case ${3:-} in close) echo 165 ;; sigterm) echo 170 ;; sigint) echo 175 ;; sighup) echo 178 ;; *) echo 182 ;; esac)" "$@"
game=$1 data=$2 how=$3
expected="$here/../scenarios/start_clean_run.out"
if [ "$(find "$data" -maxdepth 1 \( -name '*.dat' -o -name '*.fnt' \) 2> /dev/null | wc -l)" -lt 12 ]; then
  echo "skipped: the data files are not in $data"
  exit 77
fi

record=()
[ "$how" = record_pipe ] && record=(--record /dev/fd/3)
spawn "$game" --data "$data" --window 640x480 --log "${record[@]}" --frame-log "$work/frames" \
  > "$work/stdout" 2> "$work/stderr" 3> >(head -c 30 > /dev/null)
game_pid=$!
window=$(python3 "$xwin" find Pojedynek 30) || { echo "no window"; cat "$work/stderr"; exit 1; }
wait_for "$work/stdout" "autorzy@" || exit 1  # the first credits are out
# The data check is over and the intro is playing: its fades give a picture every 50 ms from
# about 1 s of the clock on.
wait_lines "$work/frames" 20 || exit 1
case $how in
  close) python3 "$xwin" close "$window" ;;
  sigterm) kill -TERM "$game_pid" ;;
  sigint) kill -INT "$game_pid" ;;
  sighup) kill -HUP "$game_pid" ;;
  record_pipe)
    # Key presses make lines of the recording; the reader has gone after the first of them.
    xdotool windowfocus --sync "$window"
    for _ in 1 2 3 4 5 6; do xdotool key --delay 100 Left Right; done
    wait_for "$work/stderr" "cannot write the recording" || exit 1
    python3 "$xwin" close "$window" ;;
esac
wait_exit "$game_pid" 10
status=$?

fail=0
expected_status=0
[ "$how" = record_pipe ] && expected_status=74
if [ $status -ne $expected_status ]; then
  echo "exit status $status, expected $expected_status"
  fail=1
fi
if [ "$how" = record_pipe ] &&
   [ "$(grep -c "cannot write the recording '/dev/fd/3': Broken pipe" "$work/stderr")" -ne 1 ]; then
  echo "standard error does not say once that the recording cannot be written"
  fail=1
fi
if ! cmp -s "$expected" "$work/stdout"; then
  echo "standard output differs from a clean run's:"
  diff "$expected" "$work/stdout" | head -20
  fail=1
fi
[ $fail -eq 0 ] || cat "$work/stderr"
exit $fail
