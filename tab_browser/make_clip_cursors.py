#!/usr/bin/env python3
"""Draws the clip tool's two cursors and writes them beside this script (kept in the repository, so
that a build needs no Python). Both are 32 x 32 monochrome cursors with their hot spot at the centre
of a cross; the second, shown while SHIFT is held down, adds a small box beside the cross (the links
go into the current tab's group).

ClipCursor.cur, ClipCursorGroup.cur.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 32
HOT = 15


def cross(x, y):
    return (x == HOT and 4 <= y <= 26 and abs(y - HOT) > 2) or (y == HOT and 4 <= x <= 26 and abs(x - HOT) > 2)


def box(x, y):
    return 19 <= x <= 27 and 19 <= y <= 27 and (x in (19, 27) or y in (19, 27))


def write_cur(path, black):
    # Drawn pixels are black (AND 0, XOR 0) with a white rim (AND 0, XOR 1), so that the cursor stays
    # visible on dark pages; the rest is transparent (AND 1, XOR 0).
    drawn = black

    def rim(x, y):
        if drawn(x, y):
            return False
        return any(drawn(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                   if 0 <= x + dx < SIZE and 0 <= y + dy < SIZE)

    def rows(bit):
        data = bytearray()
        for y in range(SIZE - 1, -1, -1):
            value = 0
            for x in range(SIZE):
                value = (value << 1) | (1 if bit(x, y) else 0)
            data += value.to_bytes(SIZE // 8, 'big')
        return data

    xor = rows(lambda x, y: rim(x, y))
    and_mask = rows(lambda x, y: not drawn(x, y) and not rim(x, y))
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, len(xor) + len(and_mask), 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = info + palette + xor + and_mask
    header = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 2, 0, HOT, HOT, len(image), 6 + 16)
    with open(path, 'wb') as f:
        f.write(header + entry + image)


write_cur(os.path.join(HERE, 'ClipCursor.cur'), cross)
write_cur(os.path.join(HERE, 'ClipCursorGroup.cur'), lambda x, y: cross(x, y) or box(x, y))
