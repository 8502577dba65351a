#!/usr/bin/env python3
"""Draws the suite's raster artwork (wallpaper, the USB link indicators and the disabled looks of
the light button pictures) as PNG files.

Run from this folder: python3 make_artwork.py. Needs only the Python standard library; the
outputs are committed beside it under ../images/. Two pictures have lettering, which this
script cannot set; they were drawn with QPainter: the maker's logo of the status bar
(../images/logo_qforge.png, 132 x 24: a ring with a nib in #f2b632, "QUILLFORGE" in DejaVu Sans
Bold 13 px, #9aa0aa) and the splash picture (../images/splash.png, 533 x 313: a radial slate
gradient, a blue band at rows 200-205, logo_app.svg at 70,72 in 80 x 80, "BRISKTAP" in DejaVu
Sans Bold 34 px and "SUITE" in 17 px blue, both right-aligned to x = 365, the right edge of the
version line under the band).
"""
import math
import struct
import zlib


def png(path, width, height, pixel, alpha=False):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(v)))


def wallpaper(x, y):
    w, h = 800, 800
    v = 50 + 8 * math.sin(x / 90.0) * math.cos(y / 120.0) - 12 * (y / h)
    return bytes((clamp(v), clamp(v + 1), clamp(v + 4)))


# Line pictures on a 24 x 24 grid, the same strokes as the SVG pictures beside them: each shape
# answers whether a point lies on it; a pixel's coverage is sampled 4 x 4.
def capsule(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
    return inside


def polyline(points, width):
    parts = [capsule(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: any(part(x, y) for part in parts)


def ring(cx, cy, radius, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def disc(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) <= radius


def box(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    def inside(x, y):
        s = [side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def picture(shapes, colour, opacity=1.0):
    steps = 4
    def pixel(x, y):
        hits = 0
        for i in range(steps):
            for j in range(steps):
                sx, sy = x + (i + 0.5) / steps, y + (j + 0.5) / steps
                hits += any(shape(sx, sy) for shape in shapes)
        return bytes(colour) + bytes((clamp(255 * opacity * hits / (steps * steps)),))
    return pixel


LIGHT = (0xC8, 0xC8, 0xC8)
# The disabled looks: the light pictures at a third of their strength.
FADED = 0.35
# The disabled looks of the toolbar's Write and Verify: an opaque mid grey, as the toolbar is dark in
# one theme and light in the other; it reads at 3:1 on the disabled button's face in both (grey
# 47 of 255 in the dark theme, 217 in the light one).
TOOLBAR_FADED = (0x79, 0x79, 0x79)

ARROW_RIGHT = [polyline([(9, 6), (15, 12), (9, 18)], 2)]
SEARCH = [ring(10.5, 10.5, 5.5, 1.8), capsule(14.5, 14.5, 19.5, 19.5, 2)]
WRITE = [capsule(12, 3, 12, 14, 2), polyline([(7.5, 9.5), (12, 14), (16.5, 9.5)], 2),
         polyline([(5, 17), (19, 17), (19, 21), (5, 21), (5, 17)], 2)]
VERIFY = [polyline([(5, 12.5), (9.5, 17), (19, 7.5)], 2)]
# The USB mark: a trunk with an arrow head, a round and a square branch, a round foot.
USB = [capsule(12, 5, 12, 18, 1.8), triangle((12, 1.5), (9.2, 6), (14.8, 6)),
       polyline([(12, 14), (7, 11), (7, 9)], 1.8), disc(7, 8, 1.9),
       polyline([(12, 16), (17, 13), (17, 11)], 1.8), box(15.2, 8.2, 18.8, 11.8),
       disc(12, 19.5, 2.3)]

for name, colour in (("yellow", (0xF2, 0xBF, 0x26)), ("red", (0xE0, 0x40, 0x40)),
                     ("dark", (0x5A, 0x5A, 0x5A))):
    png("../images/usb_indicator_%s.png" % name, 24, 24, picture(USB, colour), alpha=True)
for name, shapes in (("arrow_right_light", ARROW_RIGHT), ("search_light", SEARCH)):
    png("../images/%s_opacity.png" % name, 24, 24, picture(shapes, LIGHT, FADED), alpha=True)
for name, shapes in (("write_bin_to_target_light", WRITE), ("verify_light", VERIFY)):
    png("../images/%s_opacity.png" % name, 24, 24, picture(shapes, TOOLBAR_FADED), alpha=True)

png("../images/wallpaper_1.png", 800, 800, wallpaper)
