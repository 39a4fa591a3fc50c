#!/usr/bin/env python3
"""One-time import of a BDF bitmap font into the glyph art files of tools/assets/fonts.

Usage: import_bdf.py FONT.bdf TOP_ROW > glyphs.txt

Each printable ASCII glyph (32..126) is written as 16 rows of 8 characters, '#' for ink and
'.' for paper, shifted left so that its leftmost ink touches column 0, with the font's ascent line
placed at TOP_ROW of the 8x16 cell. The art files are then edited by hand; this script is kept
only to show where they came from.
"""
import sys


def read_bdf(path):
    glyphs = {}
    ascent = None
    with open(path) as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        if line.startswith("FONT_ASCENT"):
            ascent = int(line.split()[1])
        if line.startswith("STARTCHAR"):
            code, bbx, rows = None, None, []
            for line in lines:
                if line.startswith("ENCODING"):
                    code = int(line.split()[1])
                elif line.startswith("BBX"):
                    bbx = [int(v) for v in line.split()[1:]]
                elif line == "BITMAP":
                    for line in lines:
                        if line == "ENDCHAR":
                            break
                        rows.append(line)
                    break
            glyphs[code] = (bbx, rows)
    return ascent, glyphs


def main():
    path, top = sys.argv[1], int(sys.argv[2])
    ascent, glyphs = read_bdf(path)
    for code in range(32, 127):
        cell = [["."] * 8 for _ in range(16)]
        if code in glyphs:
            (w, h, xoff, yoff), rows = glyphs[code]
            ink = []
            for r, hexrow in enumerate(rows):
                bits = int(hexrow, 16)
                nbits = len(hexrow) * 4
                for c in range(w):
                    if bits >> (nbits - 1 - c) & 1:
                        # row from the top of the cell: ascent line at `top`
                        y = top + ascent - (yoff + h) + r
                        ink.append((y, xoff + c))
            if ink:
                left = min(c for _, c in ink)
                for y, c in ink:
                    if 0 <= y < 16 and 0 <= c - left < 8:
                        cell[y][c - left] = "#"
        print(f"char {code} {chr(code)!r}")
        for row in cell:
            print("".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
