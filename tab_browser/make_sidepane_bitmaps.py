#!/usr/bin/env python3
"""Draws the side panes' bitmaps and writes them beside this script.

The generated files are kept in the repository so that a build needs no Python:
NoThumbnail.bmp, 80 x 60, 24-bit: the history list's picture for an entry without a saved page
image, a light grey card with a darker frame and a blank page in its middle.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

FILL = (0xE0, 0xE0, 0xE0)
FRAME = (0x90, 0x90, 0x90)
PAGE = (0xFF, 0xFF, 0xFF)


def no_thumbnail(x, y):
    if x in (0, 79) or y in (0, 59):
        return FRAME
    if 30 <= x <= 49 and 15 <= y <= 44:
        if x in (30, 49) or y in (15, 44):
            return FRAME
        return PAGE
    return FILL


def write_bmp(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b'\0' * (row - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'NoThumbnail.bmp'), 80, 60, no_thumbnail)
