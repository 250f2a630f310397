#!/usr/bin/env python3
"""Draws the floating windows' two small bitmaps and writes them beside this script.

Kept in the repository so that a build needs no Python. Magenta (255, 0, 255) is the key colour
that the windows cut out of each static's region.
  Padlock.bmp         16 x 16: shown at the bottom right while the page is secure.
  PositionMarker.bmp  10 x 10: a flag shown where the context menu was asked for.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255)


def write_bmp(path, width, height, pixel):
    row = width * 3
    pad = (4 - row % 4) % 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b = pixel(x, y)
            data += bytes((b, g, r))
        data += b'\0' * pad
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def padlock(x, y):
    # The shackle: an arch over the body.
    if 1 <= y <= 7 and ((x in (4, 5) or x in (10, 11)) and y >= 3 or (y in (1, 2) and 5 <= x <= 10)):
        return (96, 96, 104)
    if 7 <= y <= 14 and 2 <= x <= 13:
        if 9 <= y <= 11 and 7 <= x <= 8:
            return (64, 40, 0)       # keyhole
        if y == 7 or y == 14 or x == 2 or x == 13:
            return (160, 112, 0)     # rim
        return (232, 184, 32)
    return KEY


def marker(x, y):
    if x == 1 and 0 <= y <= 9:
        return (48, 48, 48)          # pole
    if 2 <= x <= 8 and 0 <= y <= 5 and x - 2 <= 6 - abs(y - 2.5) * 1.2:
        return (216, 32, 32)         # flag
    return KEY


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'Padlock.bmp'), 16, 16, padlock)
    write_bmp(os.path.join(HERE, 'PositionMarker.bmp'), 10, 10, marker)
