"""Writes a Windows icon file of 32-bit images with alpha from a pixel function.

The plugins' icon scripts draw their picture and call write_icon; the icons they write are kept in
the repository, so that a build needs no Python.
"""
import struct


def _image(pixel, size):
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


def write_icon(path, pixel, sizes=(16, 32)):
    """pixel(x, y, size) gives (r, g, b, a) for the pixel x, y (top-down) of the size x size image."""
    images = [_image(pixel, s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)
