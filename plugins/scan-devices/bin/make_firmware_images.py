#!/usr/bin/env python3
"""Writes the probe firmware images the scan plug-in carries.

These are placeholders in the probe firmware container format: u32 LE CRC-32 of the image,
u32 LE length of the version text, the version text, then the image. The image is a fixed
pseudo-random block that the simulated probe's bootloader accepts (it checks the CRC over what
it was sent). Release packaging replaces both files with the real images.

Run from anywhere: python3 make_firmware_images.py
"""
import os
import struct
import zlib

VERSION = b"1.7.5"
IMAGE_SIZE = 12000
NAMES = ("MK66FX1M0XXX18_firmware_enc", "MK20DN128XXX5_firmware_enc")


def image(seed):
    out = bytearray()
    state = seed
    while len(out) < IMAGE_SIZE:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0xFF)
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for seed, name in enumerate(NAMES, start=1):
        data = image(seed)
        header = struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(VERSION))
        with open(os.path.join(here, name), "wb") as f:
            f.write(header + VERSION + data)


if __name__ == "__main__":
    main()
