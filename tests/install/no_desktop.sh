#!/usr/bin/env bash
# Shows: with no desktop (no DISPLAY, no WAYLAND_DISPLAY) pojedynek says so in one line and
# ends with exit status 1 at once, before the game starts; with SDL_VIDEODRIVER=offscreen
# asked for, it runs the game on that driver as asked, and ends it in order on SIGTERM.
#   no_desktop.sh POJEDYNEK DATA_DIR
game=$1 data=$2
# shellcheck source=../support/lib.sh
source "$(dirname "$0")/../support/lib.sh"
fail=0
want="pojedynek: there is no desktop to open a window on; pojedynek-headless runs the game without one, and make web builds it for a browser"

env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 1 "$game" --data "$data" \
  > "$work/stdout" 2> "$work/stderr"
status=$?
if [ $status -ne 1 ]; then echo "no desktop: exit status $status, expected 1 within a second"; fail=1; fi
if [ "$(cat "$work/stderr")" != "$want" ]; then
  echo "no desktop: standard error was:"; cat "$work/stderr"; fail=1
fi
if [ -s "$work/stdout" ]; then echo "no desktop: the game started:"; cat "$work/stdout"; fail=1; fi

spawn env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen "$game" --data "$data" \
  --frame-log "$work/frames" > "$work/stdout" 2> "$work/stderr"
pid=$!
# Past the pause and the data check, the game is running: the intro's fades give a picture
# every 50 ms from about 1 s of the clock on.
wait_lines "$work/frames" 20
if ! kill -0 "$pid" 2> /dev/null; then
  echo "offscreen: the game ended by itself:"; cat "$work/stdout" "$work/stderr"; fail=1
else
  kill -TERM "$pid"
  wait_exit "$pid" 10
  status=$?
  if [ $status -ne 0 ] || ! cmp -s "$(dirname "$0")/../scenarios/start_clean_run.out" "$work/stdout"; then
    echo "offscreen: exit status $status, expected 0 and the credits twice:"
    cat "$work/stdout" "$work/stderr"; fail=1
  fi
fi
exit $fail
