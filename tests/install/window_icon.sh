#!/usr/bin/env bash
# Shows: the game's window is titled "Pojedynek" (with the legend's key after it during its
# first seconds) and carries the game's icon, pixel for pixel the 64x64 icon of the icon theme,
# as xprop reads them from the X server.
#   window_icon.sh POJEDYNEK DATA_DIR ICON_64_PNG
# shellcheck source=../window/lib.sh
source "$(dirname "$0")/../window/lib.sh" 200 "$@"
game=$1 data=$2 png=$3
command -v xprop > /dev/null || { echo "skipped: xprop is not installed (apt-get install x11-utils)"; exit 77; }

spawn "$game" --data "$data" --window 640x480 > "$work/stdout" 2> "$work/stderr"
window=$(python3 "$xwin" find Pojedynek 20) || { echo "no window"; cat "$work/stderr"; exit 1; }
fail=0
names=$(xprop -id "$window" WM_NAME _NET_WM_NAME)
for want in 'WM_NAME(STRING) = "Pojedynek - F1: klawisze"' \
            '_NET_WM_NAME(UTF8_STRING) = "Pojedynek - F1: klawisze"'; do
  grep -qF "$want" <<< "$names" || { echo "title: expected $want, got:"; echo "$names"; fail=1; }
done
xprop -id "$window" -notype 32c _NET_WM_ICON > "$work/icon.txt"
python3 - "$work/icon.txt" "$png" "$here/../png_rgb.py" << 'PY' || fail=1
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[3]))
from png_rgb import read_png  # the tests' one PNG reader
text = open(sys.argv[1]).read()
if "=" not in text:
    sys.exit("the window has no icon: " + text.strip())
values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
width, height, rows = read_png(sys.argv[2])
if values[:2] != [width, height]:
    sys.exit(f"icon of {values[:2]}, expected {width}x{height}")
pixels = values[2:2 + width * height]
for y in range(height):
    for x in range(width):
        r, g, b = rows[y][3 * x:3 * x + 3]
        want = 0xFF000000 | r << 16 | g << 8 | b
        if pixels[y * width + x] != want:
            sys.exit(f"icon pixel ({x}, {y}) is {pixels[y * width + x]:08x}, expected {want:08x}")
PY
exit $fail
