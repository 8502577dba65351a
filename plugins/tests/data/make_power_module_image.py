#!/usr/bin/env python3
"""Writes a power module firmware container for the tests of an embedded image.

The container: u32 LE CRC-32 of the image, u32 LE length of the version text, the version text,
then the image, two blocks of 992 pattern bytes. zlib's CRC-32 is the other side of the module's
own check.

    python3 make_power_module_image.py <output file> <version text>
"""
import struct
import sys
import zlib

BLOCK_SIZE = 992
BLOCKS = 2


def main():
    out, version = sys.argv[1], sys.argv[2].encode("ascii")
    image = bytes((i * 7 + 3) & 0xFF for i in range(BLOCK_SIZE * BLOCKS))
    header = struct.pack("<II", zlib.crc32(image) & 0xFFFFFFFF, len(version))
    with open(out, "wb") as f:
        f.write(header + version + image)


if __name__ == "__main__":
    main()
