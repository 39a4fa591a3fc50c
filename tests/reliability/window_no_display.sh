#!/usr/bin/env bash
# Shows: the window program asked for an X server that is not there (SDL_VIDEODRIVER=x11, no
# server at DISPLAY) ends with exit status 1 and one line, and touches none of its outputs: an
# earlier recording at the --record path stays as it was, and no frame log is made.
#   window_no_display.sh POJEDYNEK DATA_DIR
set -uo pipefail
game=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'clock 12:00:00.00\n100 down Enter\n' > "$work/kept.rec"
cp "$work/kept.rec" "$work/before.rec"
SDL_VIDEODRIVER=x11 DISPLAY=:1023 WAYLAND_DISPLAY='' \
  "$game" --data "$data" --record "$work/kept.rec" --frame-log "$work/frames" \
  > "$work/out" 2> "$work/err"
status=$?
fail=0
[ $status -eq 1 ] || { echo "exit status $status, expected 1"; fail=1; }
[ "$(wc -l < "$work/err")" -eq 1 ] || { echo "not one line on standard error:"; fail=1; }
cmp -s "$work/kept.rec" "$work/before.rec" || { echo "the earlier recording was changed"; fail=1; }
[ ! -e "$work/frames" ] || { echo "a frame log was made"; fail=1; }
cat "$work/err"
exit $fail
