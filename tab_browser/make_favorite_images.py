#!/usr/bin/env python3
"""Draws the favourites tree's picture strip and writes it beside this script.

The generated file is kept in the repository so that a build needs no Python:
FavoriteImages.bmp, 32 x 16, 24-bit, magenta as the transparent colour: image 0 a page with a blue
globe mark (an Internet shortcut), image 1 a yellow folder.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGENTA = (0xFF, 0x00, 0xFF)


def pixel(x, y):
    image, u = divmod(x, 16)
    v = y
    if image == 0:
        if 3 <= u <= 12 and 1 <= v <= 14:
            if u in (3, 12) or v in (1, 14):
                return (0x60, 0x60, 0x60)
            if (u - 8) ** 2 + (v - 8) ** 2 <= 9:
                return (0x30, 0x60, 0xD0)
            return (0xFF, 0xFF, 0xFF)
    else:
        if (1 <= u <= 6 and 3 <= v <= 4) or (1 <= u <= 14 and 5 <= v <= 13):
            if u in (1, 14) or v in (3, 13) or (v == 5 and u > 6):
                return (0x90, 0x70, 0x10)
            return (0xF0, 0xD0, 0x40)
    return MAGENTA


def write_bmp(path, width, height, pix):
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pix(x, y)
            row += bytes((b, g, r))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    data = b''.join(rows)
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'FavoriteImages.bmp'), 32, 16, pixel)
