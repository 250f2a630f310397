#!/usr/bin/env python3
"""Writes the item lists' state images (ItemState.bmp): new, unread, read as 16 x 16 cells,
24-bit, magenta where the image is transparent."""
import struct

MAGENTA = (255, 0, 255)


def dot(color, radius):
    def cell(x, y):
        dx, dy = x - 7.5, y - 7.5
        return color if dx * dx + dy * dy <= radius * radius else MAGENTA
    return cell


def write_bmp(path, cells):
    width, height = 16 * len(cells), 16
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for cell in cells:
            for x in range(16):
                r, g, b = cell(x, y)
                line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + data)


if __name__ == "__main__":
    write_bmp("ItemState.bmp", [dot((230, 120, 0), 6), dot((30, 90, 200), 5), dot((160, 160, 160), 3)])
