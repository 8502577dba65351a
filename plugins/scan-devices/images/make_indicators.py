#!/usr/bin/env python3
"""Draws the USB link indicators of the programmer page's rows as 32x32 RGBA PNG files.

Run from this folder: python3 make_indicators.py. Needs only the Python standard library; the
outputs are committed beside it. The Wi-Fi indicators are hand-written SVG files.
"""
import math
import struct
import zlib


def png(path, size, pixel):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(x + 0.5, y + 0.5))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


# The USB trident: a stem with an arrow head, a left branch ending in a dot and a right branch
# ending in a square, and a round foot.
def coverage(x, y):
    d = min(segment(x, y, 16, 5, 16, 26),
            segment(x, y, 16, 20, 9, 14), segment(x, y, 9, 14, 9, 10),
            segment(x, y, 16, 17, 23, 12), segment(x, y, 23, 12, 23, 9)) - 1.3
    d = min(d, math.hypot(x - 9, y - 9) - 2.3, math.hypot(x - 16, y - 27) - 3.0,
            max(abs(x - 23) - 2.0, abs(y - 8) - 2.0))
    # Arrow head: a triangle pointing up at the top of the stem.
    if 1.5 <= y <= 7 and abs(x - 16) <= (y - 1.5) * 0.7:
        d = min(d, -1.0)
    return max(0.0, min(1.0, 0.5 - d))


# Light grey and blue on the dark theme's rows, dark grey and deep blue on the light theme's.
for name, colour in (("light", (0xC8, 0xCC, 0xD4)), ("blue", (0x3D, 0x8B, 0xFD)),
                     ("gray", (0x5F, 0x62, 0x66)), ("deepblue", (0x1D, 0x63, 0xBF))):
    png("usb_indicator_%s.png" % name, 32,
        lambda x, y, c=colour: bytes(c) + bytes([int(round(255 * coverage(x, y)))]))
