#!/usr/bin/env python3
"""Writes KeepTree.bmp: the kept-items tree's two 16 x 16 images side by side (a folder, a genre),
24 bits, magenta where the tree shows its background."""
import struct
import sys

W, H = 32, 16
MAGENTA = (255, 0, 255)


def folder(x, y):
    if 2 <= y <= 3 and 1 <= x <= 6:
        return (200, 160, 40)
    if 4 <= y <= 13 and 1 <= x <= 14:
        edge = y in (4, 13) or x in (1, 14)
        return (150, 110, 20) if edge else (250, 210, 90)
    return None


def genre(x, y):
    # A ribbon bookmark: a band with a notch at its foot.
    if 1 <= y <= 14 and 4 <= x <= 11:
        if y >= 11 and abs(x - 7.5) < (y - 10):
            return None
        edge = x in (4, 11) or y == 1
        return (20, 70, 150) if edge else (60, 130, 220)
    return None


def pixel(x, y):
    colour = folder(x, y) if x < 16 else genre(x - 16, y)
    return colour or MAGENTA


def main(path):
    row_bytes = (W * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(H)):
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        pixels += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "KeepTree.bmp")
