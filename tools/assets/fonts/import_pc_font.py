#!/usr/bin/env python3
"""One-time import of the PC's two character sets into tools/assets/fonts.

Usage: import_pc_font.py 8x13.bdf > pc.txt
       import_pc_font.py --8x8 5x8.bdf > pc8x8.txt

The sources are X11 misc-fixed fonts (ISO 10646), as the Debian package xfonts-base ships them
(/usr/share/fonts/X11/misc/8x13.pcf.gz and 5x8.pcf.gz, turned into BDF by pcf2bdf). Each of
the 256 codes of code page 437 gets the glyph of its Unicode character.

The 8x16 set (text mode): the 8x13 cell placed at rows 1 to 13 of an 8x16 cell. The 8x8 set
(the teletype in graphics mode): the 5x8 cell placed at columns 2 to 6 of an 8x8 cell, so that
the letters (four columns of ink and a blank one) sit in the middle of the cell.

Line-drawing and block characters reach the edges of the cell: their outermost rows and
columns are repeated outwards (the shades repeat their pattern), so that lines and blocks
join from one cell to the next. The generator packs pc.txt into data/pc-font.bin and
pc8x8.txt into data/pc-font-8x8.bin; this script is kept to show where the glyphs came from.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from import_bdf import read_bdf  # noqa: E402  the BDF reader of the game's fonts

# Code page 437: the Unicode character shown for each code (0 and 255 are blank).
CP437 = [
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
] + list(range(0x20, 0x7F)) + [0x2302] + [
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0000,
]
assert len(CP437) == 256


def cell_of(ascent, glyph, width, height, top, left):
    cell = [["."] * width for _ in range(height)]
    (w, h, xoff, yoff), rows = glyph
    for r, hexrow in enumerate(rows):
        bits, nbits = int(hexrow, 16), len(hexrow) * 4
        for c in range(w):
            if bits >> (nbits - 1 - c) & 1:
                y, x = top + ascent - (yoff + h) + r, left + xoff + c
                if 0 <= y < height and 0 <= x < width:
                    cell[y][x] = "#"
    return cell


def reach_edges(cell, first, last, period):
    """Repeats rows first and last outwards, period rows at a time."""
    for y in range(first - 1, -1, -1):
        cell[y] = list(cell[y + period])
    for y in range(last + 1, len(cell)):
        cell[y] = list(cell[y - period])


def reach_sides(cell, first, last, period):
    """Repeats columns first and last outwards, period columns at a time."""
    for row in cell:
        for x in range(first - 1, -1, -1):
            row[x] = row[x + period]
        for x in range(last + 1, len(row)):
            row[x] = row[x - period]


# The two cells: their height, where the source cell goes (top row, left column), the source
# cell's size and name.
CELLS = {
    "8x16": (16, 1, 0, 8, 13, "8x13"),
    "8x8": (8, 0, 2, 5, 8, "5x8"),
}


def main():
    args = sys.argv[1:]
    kind = "8x16"
    if args and args[0] == "--8x8":
        kind, args = "8x8", args[1:]
    height, top, left, source_w, source_h, source = CELLS[kind]
    ascent, glyphs = read_bdf(args[0])
    print(f"# The PC's character set: code page 437 in 8x{height} cells, "
          "'#' ink, '.' paper, leftmost")
    print(f"# column first. Imported from the X11 misc-fixed {source} font (public domain, see")
    print("# data/PC-FONT-NOTICE.txt) with tools/assets/fonts/import_pc_font.py.")
    missing = []
    for code, uni in enumerate(CP437):
        cell = [["."] * 8 for _ in range(height)]
        if uni != 0:
            if uni in glyphs:
                cell = cell_of(ascent, glyphs[uni], 8, height, top, left)
                if 0x2500 <= uni <= 0x259F:
                    period = 2 if uni in (0x2591, 0x2592, 0x2593) else 1
                    reach_edges(cell, top, top + source_h - 1, period)
                    reach_sides(cell, left, left + source_w - 1, period)
            else:
                missing.append(f"{code:02X}/U+{uni:04X}")
        shown = chr(uni) if 0x20 < uni < 0x7F else ""
        print(f"char {code} {shown}".rstrip())
        for row in cell:
            print("".join(row))
    if missing:
        print("no glyph for " + ", ".join(missing), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
