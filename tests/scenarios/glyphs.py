#!/usr/bin/env python3
"""Checks that a 320x200 picture shows a text in the PC's 8x8 glyphs (standard library only).

Usage: glyphs.py PICTURE.png FONT.bin ROW TEXT

The cells of 8x8 pixels of row ROW, from column 0, must show the glyphs of TEXT's characters
from FONT (256 glyphs of 8 row bytes, the leftmost pixel in bit 7): one colour wherever a
glyph has ink, another one everywhere else in those cells, the same two for every cell. Says
what differs and exits with status 1 otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import read_png  # noqa: E402


def check(path, font_path, row, text):
    width, height, rows = read_png(path)
    if (width, height) != (320, 200):
        return f"{path}: {width}x{height}, not a picture of mode 13h"
    font = open(font_path, "rb").read()
    if len(font) != 2048:
        return f"{font_path}: {len(font)} bytes, not 256 glyphs of 8 rows"
    colours = {}
    for column, char in enumerate(text.encode("latin-1")):
        for line in range(8):
            bits = font[char * 8 + line]
            y = row * 8 + line
            for x in range(8):
                px = (column * 8 + x) * 3
                colour = rows[y][px:px + 3].hex().upper()
                ink = bool(bits >> (7 - x) & 1)
                if colours.setdefault(ink, colour) != colour:
                    return (f"'{chr(char)}' at row {row} column {column}: pixel ({x}, {line}) is "
                            f"{colour}, the {'ink' if ink else 'paper'} elsewhere {colours[ink]}")
    if colours.get(True) is None or colours.get(True) == colours.get(False):
        return f"row {row}: no ink to tell from the paper"
    return None


if __name__ == "__main__":
    problem = check(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
    if problem:
        print(problem)
        sys.exit(1)
