#!/usr/bin/env python3
"""Draws the picture of the tray notice dialog (a task bar corner with the
shell's tray mark and an arrow pointing at it) and writes TrayNotice.bmp
(24-bit) beside this script. The bitmap is kept in the repository so that a
build needs no Python."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 64, 48
FACE = (236, 233, 216)


def pixel(x, y):
    # Task bar along the bottom.
    if y >= 34:
        colour = (58, 110, 200) if y > 34 else (120, 160, 230)
        # Notification area: a lighter box on the right.
        if x >= 30 and y >= 36 and y <= 46:
            colour = (90, 150, 230)
        # The tray mark: a blue disc with a white open ring.
        d = math.hypot(x - 46.5, y - 41.5)
        if d <= 4.8:
            colour = (30, 110, 200)
            ang = math.degrees(math.atan2(y - 41.5, x - 46.5))
            if 1.8 <= d <= 3.4 and not (-50 <= ang <= 50):
                colour = (255, 255, 255)
        return colour
    # A downward arrow above the mark.
    if 6 <= y <= 22 and abs(x - 46.5) <= 2.5:
        return (236, 96, 24)
    if 22 <= y <= 31 and abs(x - 46.5) <= (31 - y) * 0.9:
        return (236, 96, 24)
    # A small window being put away, top left.
    if 6 <= x <= 30 and 6 <= y <= 26:
        if y <= 10:
            return (20, 88, 170)
        if x == 6 or x == 30 or y == 26:
            return (90, 90, 90)
        return (255, 255, 255)
    return FACE


def main():
    stride = (W * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(H)):
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        data += row
    header = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    filehead = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(data), 0, 0, 14 + len(header))
    with open(os.path.join(HERE, 'TrayNotice.bmp'), 'wb') as f:
        f.write(filehead + header + bytes(data))


if __name__ == '__main__':
    main()
