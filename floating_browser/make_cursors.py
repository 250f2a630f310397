#!/usr/bin/env python3
"""Draws the floating browser's hand cursors (open and closed) as 32 x 32 monochrome .cur files
beside this script. The files are kept in the repository so that a build needs no Python."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 32


def hand(closed):
    """Rows of '.', '#' (black) and 'o' (white): a palm with four fingers, shorter when closed."""
    rows = [['.'] * SIZE for _ in range(SIZE)]
    top = 12 if closed else 4
    for f in range(4):
        x0 = 8 + f * 4
        for y in range(top + (f % 2), 18):
            for x in range(x0, x0 + 4):
                rows[y][x] = '#' if x in (x0, x0 + 3) or y == top + (f % 2) else 'o'
    for y in range(16, 27):
        for x in range(7, 25):
            rows[y][x] = '#' if x in (7, 24) or y == 26 else 'o'
    thumb = 14 if closed else 10
    for y in range(thumb, 20):
        for x in range(3, 7):
            rows[y][x] = '#' if x == 3 or y == thumb else 'o'
    return rows


def write_cursor(name, rows, hot):
    xor = b''
    andm = b''
    for y in range(SIZE - 1, -1, -1):
        xbits = abits = 0
        for x in range(SIZE):
            c = rows[y][x]
            bit = 1 << (31 - x)
            if c == '.':
                abits |= bit
            elif c == 'o':
                xbits |= bit
        xor += struct.pack('>I', xbits)
        andm += struct.pack('>I', abits)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    palette = struct.pack('<II', 0x000000, 0xFFFFFF)
    image = header + palette + xor + andm
    directory = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, hot[0], hot[1], len(image), 6 + 16)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(directory + entry + image)


write_cursor('OpenHand.cur', hand(False), (16, 16))
write_cursor('ClosedHand.cur', hand(True), (16, 18))
