#!/usr/bin/env bash
# A recording cut short (its program killed: no close line at its end) played by the headless
# runner without --until: the run ends by itself with exit status 0 and one line on standard
# error that says so, and it is the run of the same recording closed 10 s after its last input,
# frame for frame and with the same console output. With --until it is not closed: the run
# stops where --until says, as before, and nothing is said of the close.
#
#   cut_recording.sh HEADLESS DATA
set -uo pipefail
headless=$(realpath "$1") data=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Through the introduction into the options screen, and a move there.
printf 'clock 09:15:00.00\n900 down Enter\n1000 up Enter\n2500 down Enter\n2600 up Enter\n3200.5 down Down\n3300 up Down\n' \
  > "$work/cut.rec"
{ cat "$work/cut.rec"; echo '13300 close'; } > "$work/closed.rec"

fail=0
check() { # what, then the test
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; else echo "ok   $what"; fi
}

"$headless" --data "$data" --keys "$work/closed.rec" --frame-log "$work/closed.frames" \
  > "$work/closed.out" 2> "$work/closed.err"
closed_status=$?
"$headless" --data "$data" --keys "$work/cut.rec" --frame-log "$work/cut.frames" \
  > "$work/cut.out" 2> "$work/cut.err"
cut_status=$?
said="pojedynek-headless: '$work/cut.rec' has no close line, cut short: the replay ends 10 s after its last input"

check "the closed recording ends with exit status 0 (it was $closed_status)" [ "$closed_status" -eq 0 ]
check "the cut recording ends with exit status 0 (it was $cut_status)" [ "$cut_status" -eq 0 ]
check "the cut recording says it was cut, in one line" \
  [ "$(cat "$work/cut.err")" = "$said" ]
check "the cut recording shows the pictures of the closed one" \
  cmp -s "$work/closed.frames" "$work/cut.frames"
check "the cut recording writes the console of the closed one" \
  cmp -s "$work/closed.out" "$work/cut.out"
check "the runs showed pictures" [ -s "$work/cut.frames" ]

# --until rules: no close, no word of it.
"$headless" --data "$data" --keys "$work/cut.rec" --until 20000 > /dev/null 2> "$work/until.err"
until_status=$?
check "with --until the cut recording stops at it (exit status $until_status)" [ "$until_status" -eq 124 ]
check "with --until nothing is said of a close" \
  [ "$(cat "$work/until.err")" = "stopped at 20000 ms" ]
[ $fail -eq 0 ] || { echo "standard error of the cut run:"; sed 's/^/    /' "$work/cut.err"; }
exit $fail
