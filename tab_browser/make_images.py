#!/usr/bin/env python3
"""Draws the tab bar's per-tab button strip and writes it beside this script.

TabButtons.bmp: six 12 x 12 images side by side, the "previous" and "next" arrows of a group tab
for each of the three tab backgrounds (current, normal, hot). Magenta is transparent. The file is
kept in the repository so that a build needs no Python.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGENTA = (255, 0, 255)
FACES = [(0, 0, 128), (64, 64, 64), (0, 128, 0)]


def write_bmp(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += bytes(row - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def button_pixel(x, y):
    image, x = divmod(x, 12)
    state, arrow = divmod(image, 2)
    face = FACES[state]
    # A triangle pointing left (previous) or right (next).
    dy = abs(y - 6)
    if arrow == 0 and 3 + dy <= x <= 8:
        return face
    if arrow == 1 and 3 <= x <= 8 - dy:
        return face
    return MAGENTA


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'TabButtons.bmp'), 72, 12, button_pixel)
