#!/usr/bin/env python3
"""Draws the refresh notice's picture and writes UpdateNotice.png beside this script.

Kept in the repository so that a build needs no Python. 160 x 120 pixels with transparency: rounded
corners, a title strip with the plugin's name and a dash at its left, a red round close button in
the box (140, 4)-(155, 16), and a light-blue body around the 151 x 91 page at (4, 22).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 160, 120

# 5 x 7 letters of the title.
FONT = {
    'P': ["1110", "1001", "1001", "1110", "1000", "1000", "1000"],
    'i': ["1", "0", "1", "1", "1", "1", "1"],
    'v': ["00000", "00000", "10001", "10001", "01010", "01010", "00100"],
    'l': ["1", "1", "1", "1", "1", "1", "1"],
    'e': ["0000", "0000", "0110", "1001", "1111", "1000", "0111"],
    't': ["000", "010", "111", "010", "010", "010", "001"],
    ' ': ["00", "00", "00", "00", "00", "00", "00"],
    '-': ["000", "000", "000", "111", "000", "000", "000"],
}


def inside_rounded(x, y, r=6):
    for cx, cy in ((r, r), (W - 1 - r, r), (r, H - 1 - r), (W - 1 - r, H - 1 - r)):
        if (x < r and cx == r or x > W - 1 - r and cx == W - 1 - r) and \
           (y < r and cy == r or y > H - 1 - r and cy == H - 1 - r):
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return True


def picture():
    px = [[(0, 0, 0, 0)] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            if not inside_rounded(x, y):
                continue
            if y < 20:
                px[y][x] = (70, 110, 180, 255)          # title strip
            else:
                px[y][x] = (185, 205, 235, 255)         # body
            if x == 0 or y == 0 or x == W - 1 or y == H - 1:
                px[y][x] = (40, 70, 130, 255)
    # The close button: a red disc with a white cross inside (140, 4)-(155, 16).
    cx, cy, r = 147.0, 9.5, 6.0
    for y in range(4, 16):
        for x in range(140, 155):
            d = ((x + 0.5 - cx - 0.5) ** 2 + (y + 0.5 - cy - 0.5) ** 2) ** 0.5
            if d <= r:
                px[y][x] = (210, 40, 40, 255)
    for i in range(-3, 4):
        for x, y in ((147 + i, 10 + i), (147 + i, 10 - i)):
            px[y][x] = (255, 255, 255, 255)
    # The name and a dash, white, at the left of the strip.
    x0 = 6
    for ch in "Pivlet -":
        rows = FONT[ch]
        for dy, row in enumerate(rows):
            for dx, bit in enumerate(row):
                if bit == '1':
                    px[6 + dy][x0 + dx] = (255, 255, 255, 255)
        x0 += len(rows[0]) + 1
    return px


def write_png(path, px):
    raw = b''.join(b'\0' + bytes(c for p in row for c in p) for row in px)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) + \
        chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


if __name__ == '__main__':
    write_png(os.path.join(HERE, 'UpdateNotice.png'), picture())
