#!/usr/bin/env python3
"""Draws the feed reader's tab icon and writes Dunsmere.ico beside this script.

The generated icon is kept in the repository so that a build needs no Python:
a 16 x 16 and a 32 x 32 image, 32-bit with alpha, an orange square with a white
feed sign.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def pixel(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.06 <= u <= 0.94 and 0.06 <= v <= 0.94):
        return (0, 0, 0, 0)
    # A feed sign: a dot in the lower left corner and two arcs around it.
    du, dv = u - 0.25, 0.75 - v
    r = (du * du + dv * dv) ** 0.5
    if r <= 0.1 or 0.3 <= r <= 0.42 or 0.55 <= r <= 0.67:
        if du >= -0.1 and dv >= -0.1:
            return (255, 255, 255, 255)
    return (235, 120, 20, 255)


def image(size):
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            rows.append(struct.pack('<BBBB', b, g, r, a))
    xor = b''.join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = b'\0' * (mask_row * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main():
    sizes = [16, 32]
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(os.path.join(HERE, 'Dunsmere.ico'), 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
