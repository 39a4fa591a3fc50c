#!/usr/bin/env python3
"""Compares a screenshot of the window with a picture the headless host captured (320x200 in
graphics mode, 720x400 of the text screen).

  compare_picture.py SHOT.ppm PICTURE.png [--square-pixels] [--ignore X,Y,W,H]
                     [--legend X,Y,CARD.png]

--ignore leaves out the window pixels drawn from that rectangle of the picture (the text
screen's cursor, whose blink the two programs need not share). --legend: the key legend's card
(window_probe legend) lies over the picture with its top left corner at X,Y of the window; the
window pixels it covers must be the card's exactly, the others the picture's.

The expected window: the picture in the largest rectangle of the monitor's 4:3 shape (the
picture's own with --square-pixels), centred, black around it; inside, the picture enlarged by the smallest
whole multiples that reach that size, without smoothing, then smoothed to it (each window
pixel samples the enlarged picture at its centre, between the two nearest texels). Flat
stretches must match closely; a pixel on an edge between two colours must lie between them,
near the expected blend. A blurry stretch, a shifted or misshapen picture, wrong colours or
missing bars all fail. Standard library only.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_rgb import read_png  # noqa: E402


def read_ppm(path):
    data = open(path, "rb").read()
    magic, size, _, pixels = data.split(b"\n", 3)
    assert magic == b"P6"
    width, height = map(int, size.split())
    return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def layout(width, height, square, pw, ph):
    shape_w, shape_h = (pw, ph) if square else (4, 3)
    if width * shape_h >= height * shape_w:
        h = height
        w = (height * shape_w + shape_h // 2) // shape_h
    else:
        w = width
        h = (width * shape_h + shape_w // 2) // shape_w
    return (width - w) // 2, (height - h) // 2, w, h


def taps(out_size, source_size):
    """For each output pixel: (first source pixel, second, weight of the second)."""
    scale = max(1, math.ceil(out_size / source_size))
    wide = source_size * scale
    result = []
    for i in range(out_size):
        u = min(max((i + 0.5) * wide / out_size - 0.5, 0.0), wide - 1.0)
        t0 = int(math.floor(u))
        t1 = min(t0 + 1, wide - 1)
        s0, s1 = t0 // scale, t1 // scale
        result.append((s0, s1, 0.0 if s0 == s1 else u - t0))
    return result


def main(argv):
    square = "--square-pixels" in argv
    ignore = None
    legend = None
    args = []
    i = 1
    while i < len(argv):
        if argv[i] == "--ignore":
            ignore = [int(v) for v in argv[i + 1].split(",")]
            i += 2
            continue
        if argv[i] == "--legend":
            lx, ly, card = argv[i + 1].split(",", 2)
            legend = (int(lx), int(ly)) + read_png(card)
            i += 2
            continue
        if not argv[i].startswith("--"):
            args.append(argv[i])
        i += 1
    width, height, shot = read_ppm(args[0])
    pw, ph, picture = read_png(args[1])
    assert (pw, ph) in ((320, 200), (720, 400))
    x0, y0, w, h = layout(width, height, square, pw, ph)
    columns, rows = taps(w, pw), taps(h, ph)

    def ignored(c0, c1, r0, r1):
        if ignore is None:
            return False
        ix, iy, iw, ih = ignore
        return any(ix <= c < ix + iw for c in (c0, c1)) and any(iy <= r < iy + ih for r in (r0, r1))

    problems = []

    def covered(x, y):
        return legend is not None and legend[0] <= x < legend[0] + legend[2] and \
            legend[1] <= y < legend[1] + legend[3]

    if legend is not None:
        lx, ly, lw, lh, card = legend
        if lx < 0 or ly < 0 or lx + lw > width or ly + lh > height:
            problems.append("the legend %dx%d at (%d, %d) is not inside the window" % (lw, lh, lx, ly))
        else:
            wrong = sum(1 for y in range(lh) for x in range(lw)
                        if shot[ly + y][3 * (lx + x):3 * (lx + x) + 3] != card[y][3 * x:3 * x + 3])
            print("legend %dx%d at (%d, %d): %d pixels differ from the card" % (lw, lh, lx, ly, wrong))
            if wrong:
                problems.append("%d pixels of the legend differ from its card" % wrong)
    bars = 0
    for y in range(height):
        line = shot[y]
        for x in range(width):
            if x0 <= x < x0 + w and y0 <= y < y0 + h or covered(x, y):
                continue
            if line[3 * x:3 * x + 3] != b"\0\0\0":
                bars += 1
    if bars:
        problems.append("%d pixels outside the picture are not black" % bars)

    flat_worst = edge_worst = outside = 0
    edge_sum = edge_count = 0
    blends = {}
    for y in range(h):
        r0, r1, wy = rows[y]
        line = shot[y0 + y]
        for x in range(w):
            c0, c1, wx = columns[x]
            if ignored(c0, c1, r0, r1) or covered(x0 + x, y0 + y):
                continue
            corners = [picture[r0][3 * c0:3 * c0 + 3], picture[r0][3 * c1:3 * c1 + 3],
                       picture[r1][3 * c0:3 * c0 + 3], picture[r1][3 * c1:3 * c1 + 3]]
            got = line[3 * (x0 + x):3 * (x0 + x) + 3]
            flat = corners[0] == corners[1] == corners[2] == corners[3] or (wx == 0 and wy == 0)
            if flat:  # most pixels: the expected colour is the first corner's
                if got != corners[0]:
                    flat_worst = max(flat_worst, *(abs(g - e) for g, e in zip(got, corners[0])))
                continue
            key = (corners[0], corners[1], corners[2], corners[3], wx, wy)
            blend = blends.get(key)
            if blend is None:  # the picture has few colours: each blend is worked out once
                blend = []
                for k in range(3):
                    top = corners[0][k] * (1 - wx) + corners[1][k] * wx
                    bottom = corners[2][k] * (1 - wx) + corners[3][k] * wx
                    blend.append((top * (1 - wy) + bottom * wy, min(c[k] for c in corners),
                                  max(c[k] for c in corners)))
                blends[key] = blend
            for k, (expected, low, high) in enumerate(blend):
                diff = abs(got[k] - expected)
                edge_worst = max(edge_worst, diff)
                edge_sum += diff
                edge_count += 1
                if got[k] < low - 2 or got[k] > high + 2:
                    outside += 1
    edge_mean = edge_sum / edge_count if edge_count else 0.0
    print("window %dx%d, picture %dx%d at (%d, %d); flat pixels within %.1f, edge pixels "
          "within %.1f (mean %.2f over %d components)"
          % (width, height, w, h, x0, y0, flat_worst, edge_worst, edge_mean, edge_count))
    if flat_worst > 3:
        problems.append("a flat stretch differs by %.1f" % flat_worst)
    if outside:
        problems.append("%d edge components lie outside the colours around them" % outside)
    if edge_mean > 4:
        problems.append("edges differ from the expected blend by %.2f on average" % edge_mean)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
