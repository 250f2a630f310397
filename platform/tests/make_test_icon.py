#!/usr/bin/env python3
"""Writes WinTest.ico, the icon of the window-layer tests: a 16x16 and a 32x32 image, 32 bits
per pixel, a blue square with a white diagonal. Run from this folder; the output is committed."""
import struct


def image(size):
    pixels = bytearray()
    for y in range(size):            # bottom-up rows
        for x in range(size):
            if x == y or x == size - 1 - y:
                pixels += bytes((255, 255, 255, 255))
            else:
                pixels += bytes((200, 80, 20, 255))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)    # all opaque
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + mask


def main():
    images = [image(16), image(32)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32), images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open('WinTest.ico', 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
