#!/usr/bin/env bash
# Shows: the game in its window ends in order when the window is closed, or on SIGTERM or
# SIGINT from the terminal: shut-down, the credits on standard output as after a clean run,
# exit status 0.
#   game_close.sh POJEDYNEK DATA_DIR close|sigterm|sigint
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$(case ${3:-} in close) echo 165 ;; sigterm) echo 170 ;; *) echo 175 ;; esac)" "$@"
game=$1 data=$2 how=$3
expected="$here/../scenarios/start_clean_run.out"
if [ "$(find "$data" -maxdepth 1 \( -name '*.dat' -o -name '*.fnt' \) 2> /dev/null | wc -l)" -lt 12 ]; then
  echo "skipped: the data files are not in $data"
  exit 77
fi

"$game" --data "$data" --window 640x480 --log > "$work/stdout" 2> "$work/stderr" &
pids+=($!)
window=$(python3 "$xwin" find Pojedynek 30) || { echo "no window"; cat "$work/stderr"; exit 1; }
wait_for "$work/stdout" "autorzy@" || exit 1  # the first credits are out
sleep 2                                       # the data check is over, the intro is playing
case $how in
  close) python3 "$xwin" close "$window" ;;
  sigterm) kill -TERM "${pids[0]}" ;;
  sigint) kill -INT "${pids[0]}" ;;
esac
wait_exit "${pids[0]}" 10
status=$?

fail=0
if [ $status -ne 0 ]; then echo "exit status $status, expected 0"; fail=1; fi
if ! cmp -s "$expected" "$work/stdout"; then
  echo "standard output differs from a clean run's:"
  diff "$expected" "$work/stdout" | head -20
  fail=1
fi
[ $fail -eq 0 ] || cat "$work/stderr"
exit $fail
