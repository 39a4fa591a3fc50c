#!/usr/bin/env python3
"""Prints the colour of one pixel of an 8-bit RGB PNG as RRGGBB (standard library only)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import read_png  # noqa: E402


def pixel(path, x, y):
    _, _, rows = read_png(path)
    return "%02X%02X%02X" % tuple(rows[y][x * 3:x * 3 + 3])


if __name__ == "__main__":
    print(pixel(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
