#!/usr/bin/env python3
"""Draws the suite's raster artwork (splash picture and wallpaper) as PNG files.

Run from this folder: python3 make_artwork.py. Needs only the Python standard library; the
outputs are committed beside it under ../images/.
"""
import math
import struct
import zlib


def png(path, width, height, pixel):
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
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(v)))


def splash(x, y):
    # Dark slate with a soft light from the upper left, a blue band and a round badge.
    w, h = 533, 313
    d = math.hypot(x - 90, y - 60) / math.hypot(w, h)
    base = 58 - 30 * d
    r, g, b = base, base + 2, base + 6
    if 200 <= y < 206:
        r, g, b = 40, 170, 230
    cx, cy, rad = 110, 120, 48
    dist = math.hypot(x - cx, y - cy)
    if dist < rad:
        t = dist / rad
        r, g, b = 30 + 20 * t, 150 + 30 * t, 215 + 20 * t
        # A bold arrow in the badge: the probe's "write" stroke.
        if abs((x - cx) - (y - cy) * 0.35) < 7 and abs(y - cy) < 30:
            r, g, b = 240, 240, 240
    return bytes((clamp(r), clamp(g), clamp(b)))


def wallpaper(x, y):
    w, h = 800, 800
    v = 50 + 8 * math.sin(x / 90.0) * math.cos(y / 120.0) - 12 * (y / h)
    return bytes((clamp(v), clamp(v + 1), clamp(v + 4)))


png("../images/splash.png", 533, 313, splash)
png("../images/wallpaper_1.png", 800, 800, wallpaper)
