#!/usr/bin/env bash
# Shows: a screenshot of the window equals the headless host's picture of the same moment
# after the sharp 4:3 scaling, with black bars where the window is wider than the picture,
# reached through pictures of which the window draws only the last; once drawn by the graphics
# card's path (gpu: SDL's renderer, on Xvfb its OpenGL on the processor) and once by the
# processor's own path (cpu). Full screen on a desktop without a window manager, as this one,
# leaves the window at its size while SDL takes it for the screen's: the picture still fits the
# window as it is, from the start with --full-screen and after Alt+Enter out and in again.
#   picture.sh WINDOW_PROBE cpu|gpu
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$([ "${2:-}" = gpu ] && echo 160 || echo 155)" "$@"
probe=$1 drawing=$2

"$probe" picture "$work/picture.png" || { echo "no headless picture"; exit 1; }
# Three windows: 480x300, the picture 400x300 between two bars of 40, where both directions
# need the smooth step (640x400 and 400x600 enlarged first); 960x720, three times as wide
# without smoothing and smoothed down from four times as tall; 1067x800, smoothed down from
# four times as wide and four times as tall without smoothing.
status=0
for size in 480x300 960x720 1067x800; do
  spawn "$probe" keys --window "$size" --drawing "$drawing" > "$work/log" 2> "$work/err"
  pid=$!
  wait_for "$work/log" ready
  window=$(python3 "$xwin" find "window probe")
  python3 "$xwin" shot "$window" "$work/shot.ppm"
  python3 "$xwin" close "$window"
  wait_exit "$pid" || { cat "$work/err"; exit 1; }
  # The stages drawn while the clock caught up: all but the last are left undrawn.
  if ! grep -q '^superseded [1-9]' "$work/err"; then
    echo "$size: no picture superseded while the clock caught up:"; grep '^superseded' "$work/err"
    status=1
  fi
  python3 "$(dirname "$0")/compare_picture.py" "$work/shot.ppm" "$work/picture.png" || status=1
done

spawn "$probe" keys --window 960x720 --full-screen --drawing "$drawing" > "$work/log" 2> "$work/err"
pid=$!
wait_for "$work/log" ready
window=$(python3 "$xwin" find "window probe")
# Nobody made the window full screen: it is as large as asked, SDL counts the screen's size.
if ! grep -q "window 960x720, SDL takes it for 1280x1024" "$work/err"; then
  echo "full screen: the window is not left at its size as a desktop without a window manager leaves it:"
  cat "$work/err"; status=1
fi
xdotool windowfocus --sync "$window"
# shows_picture: the window's screenshot is the headless picture, scaled to fit.
# shellcheck disable=SC2317  # run by within
shows_picture() {
  python3 "$xwin" shot "$window" "$work/shot.ppm" &&
    python3 "$here/compare_picture.py" "$work/shot.ppm" "$work/picture.png" > "$work/compare"
}
for step in start off on; do
  if [ "$step" != start ]; then
    xdotool keydown 64 key 36 keyup 64  # Alt+Enter by X key codes
    wait_for "$work/err" "full screen $step" || status=1
  fi
  # Drawn again at the next look at the desktop.
  within 10 shows_picture
  ok=$?
  echo "full screen, $step:"
  cat "$work/compare"
  [ $ok -eq 0 ] || status=1
done
python3 "$xwin" close "$window"
wait_exit "$pid" || { cat "$work/err"; exit 1; }
exit $status
