#!/usr/bin/env python3
"""Draws the site tree's image strip and writes SiteTree.bmp beside this script.

The generated bitmap is kept in the repository so that a build needs no Python: fifteen
16 x 16 images side by side, 24 bits per pixel, magenta where the tree shows its background.
By index: folder; feed read, new (red mark), unread (blue mark), queued (green arrows); six
frames of the update animation; never updated; failed; recycle box empty and full.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGENTA = (255, 0, 255)
COUNT = 15
SIZE = 16


def folder(x, y):
    if 3 <= y <= 13 and 1 <= x <= 14:
        if y <= 4 and x >= 7:
            return MAGENTA
        if y == 3 or y == 13 or x == 1 or x == 14:
            return (150, 110, 20)
        return (240, 200, 80)
    return MAGENTA


def page(x, y, accent=None):
    if 2 <= x <= 12 and 1 <= y <= 14:
        if x in (2, 12) or y in (1, 14):
            return (90, 90, 90)
        if accent is not None and 6 <= x <= 8 and (3 <= y <= 9 or 11 <= y <= 12):
            return accent
        if y % 3 == 0 and 4 <= x <= 10:
            return (150, 150, 200)
        return (255, 255, 255)
    return MAGENTA


def arrows(x, y, phase=None, colour=(30, 150, 60)):
    dx, dy = x - 7.5, y - 7.5
    r = math.hypot(dx, dy)
    if 4.0 <= r <= 6.5:
        angle = (math.degrees(math.atan2(dy, dx)) + 360) % 360
        if phase is None:
            if (angle // 45) % 4 != 3:
                return colour
        elif int(angle // 60) == phase:
            return colour
        else:
            return (200, 220, 240)
    return MAGENTA


def box(x, y, full):
    if 3 <= x <= 12 and 4 <= y <= 14:
        if x in (3, 12) or y == 14:
            return (80, 80, 80)
        if full and 6 <= y <= 12 and 5 <= x <= 10:
            return (240, 240, 240) if (x + y) % 2 else (180, 180, 180)
        return (200, 210, 220)
    if y == 3 and 2 <= x <= 13:
        return (80, 80, 80)
    return MAGENTA


def image(index, x, y):
    if index == 0:
        return folder(x, y)
    if index == 1:
        return page(x, y)
    if index == 2:
        return page(x, y, (220, 20, 20))
    if index == 3:
        return page(x, y, (20, 60, 220))
    if index == 4:
        return arrows(x, y)
    if 5 <= index <= 10:
        return arrows(x, y, index - 5, (20, 80, 200))
    if index == 11:
        p = page(x, y)
        return (170, 170, 170) if p == (255, 255, 255) else p
    if index == 12:
        if abs(x - y) <= 1 or abs(x + y - 15) <= 1:
            return (200, 0, 0) if 2 <= x <= 13 else MAGENTA
        return page(x, y)
    return box(x, y, index == 14)


def main():
    width, height = SIZE * COUNT, SIZE
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = image(x // SIZE, x % SIZE, y)
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        rows.append(bytes(row))
    pixels = b''.join(rows)
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    filehead = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 14 + 40)
    with open(os.path.join(HERE, 'SiteTree.bmp'), 'wb') as f:
        f.write(filehead + header + pixels)


if __name__ == '__main__':
    main()
