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


MAGENTA = (0xFF, 0x00, 0xFF)


def link_bar(x, y):
    image, u = divmod(x, 16)
    v = y
    if image == 0:  # delete: a red cross
        if 3 <= u <= 12 and 3 <= v <= 12 and (abs(u - v) <= 1 or abs(u + v - 15) <= 1):
            return (0xD0, 0x20, 0x20)
    elif image == 1:  # copy: two overlapping sheets
        if (2 <= u <= 9 and 2 <= v <= 10) or (6 <= u <= 13 and 5 <= v <= 13):
            edge = u in (2, 9, 6, 13) or v in (2, 10, 5, 13)
            return (0x40, 0x40, 0x80) if edge else (0xFF, 0xFF, 0xFF)
    elif image == 2:  # stop: a red disc
        if (u - 7.5) ** 2 + (v - 7.5) ** 2 <= 36:
            return (0xE0, 0x30, 0x30)
    else:  # open: a blue globe
        if (u - 7.5) ** 2 + (v - 7.5) ** 2 <= 42:
            return (0x30, 0x70, 0xD0) if (u + v) % 5 else (0x90, 0xC0, 0xF0)
    return MAGENTA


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
    write_bmp(os.path.join(HERE, 'LinkListBar.bmp'), 64, 16, link_bar)
