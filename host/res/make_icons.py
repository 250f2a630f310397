#!/usr/bin/env python3
"""Draws the shell's icons and writes them as .ico files beside this script.

Run it again after changing a drawing; the generated icons are kept in the
repository so that a build needs no Python.

  Corvana.ico       program icon (16, 32, 48 px, 32-bit with alpha)
  Tray.ico          tray icon, 32-bit displays
  TrayNew.ico       tray icon with the "newer release" badge, 32-bit displays
  TrayLow.ico       tray icon for displays below 32 bits (8-bit palette, mask only)
  TrayLowNew.ico    the same with the badge
  Language.ico      icon of the built-in language in the language list
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # supersampling per axis for smooth edges


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def over(dst, src):
    """Composites premultiplied-free RGBA src over dst."""
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    oa = sa + da * (1 - sa)
    if oa <= 0:
        return (0, 0, 0, 0)
    rgb = tuple(int(round((src[i] * sa + dst[i] * da * (1 - sa)) / oa)) for i in range(3))
    return rgb + (int(round(oa * 255)),)


def shell_shape(x, y, badge):
    """Colour of one sample point (x, y in 0..1) of the shell's mark, or None."""
    cx, cy = 0.5, 0.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    colour = None
    if r <= 0.47:
        # Disc with a vertical gradient, a darker rim.
        top, bottom = (52, 160, 222), (20, 88, 170)
        colour = mix(top, bottom, y) + (255,)
        if r > 0.43:
            colour = (16, 64, 128, 255)
        # The open ring: a "C" whose gap faces right.
        ang = math.degrees(math.atan2(dy, dx))
        if 0.17 <= r <= 0.31 and not (-50 <= ang <= 50):
            colour = (255, 255, 255, 255)
        # A small dot in the gap.
        if math.hypot(x - 0.66, y - 0.5) <= 0.065:
            colour = (255, 214, 64, 255)
    if badge:
        bx, by = 0.76, 0.76
        br = math.hypot(x - bx, y - by)
        if br <= 0.24:
            colour = (255, 255, 255, 255)
        if br <= 0.19:
            colour = (236, 96, 24, 255)
            # An upward arrow on the badge.
            ax, ay = x - bx, y - by
            if (abs(ax) <= 0.035 and -0.02 <= ay <= 0.12) or (ay >= -0.13 and ay <= -0.01 and abs(ax) <= (ay + 0.13) * 0.9):
                colour = (255, 255, 255, 255)
    return colour


def language_shape(x, y, badge):
    """A small flag with stripes and a canton, standing for the built-in language."""
    if not (0.06 <= x <= 0.94 and 0.18 <= y <= 0.82):
        return None
    if x < 0.09 or x > 0.91 or y < 0.21 or y > 0.79:
        return (60, 60, 60, 255)
    stripe = int((y - 0.21) / (0.58 / 7))
    colour = (200, 30, 40, 255) if stripe % 2 == 0 else (255, 255, 255, 255)
    if x < 0.5 and y < 0.5:
        colour = (30, 50, 130, 255)
    return colour


def render(shape, size, badge=False):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    c = shape(x, y, badge)
                    if c:
                        a = c[3] / 255.0
                        for i in range(3):
                            acc[i] += c[i] * a
                        acc[3] += a
            n = SAMPLES * SAMPLES
            if acc[3] > 0:
                rgb = tuple(int(round(acc[i] / acc[3])) for i in range(3))
                row.append(rgb + (int(round(acc[3] / n * 255)),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def and_mask(pixels, threshold):
    size = len(pixels)
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] < threshold:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def image_32(pixels):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    return header + bytes(data) + and_mask(pixels, 1), 0, 32


def image_8(pixels):
    """Palette image without alpha: colours are flattened, the mask keeps half-covered pixels."""
    size = len(pixels)
    flat = [[(p[0], p[1], p[2]) if p[3] >= 128 else (0, 0, 0) for p in row] for row in pixels]
    palette = []
    index = {}
    for row in flat:
        for c in row:
            if c not in index:
                # Quantise to keep the palette within 256 entries.
                q = tuple((v // 17) * 17 for v in c)
                if q not in index:
                    index[q] = len(palette)
                    palette.append(q)
                index[c] = index[q]
    assert len(palette) <= 256
    colours = len(palette)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    pal = bytearray()
    for i in range(256):
        r, g, b = palette[i] if i < colours else (0, 0, 0)
        pal += bytes((b, g, r, 0))
    stride = (size + 3) & ~3
    data = bytearray()
    for row in reversed(flat):
        line = bytearray(stride)
        for x, c in enumerate(row):
            line[x] = index[c]
        data += line
    return header + bytes(pal) + bytes(data) + and_mask(pixels, 128), 0, 8


def write_ico(name, images):
    """images: list of (size, (bytes, colour count, bits))."""
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b''
    blobs = b''
    for size, (blob, ncolours, bits) in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, ncolours, 0, 1, bits, len(blob), offset)
        offset += len(blob)
        blobs += blob
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(head + entries + blobs)


def main():
    write_ico('Corvana.ico', [(s, image_32(render(shell_shape, s))) for s in (16, 32, 48)])
    write_ico('Tray.ico', [(s, image_32(render(shell_shape, s))) for s in (16, 32)])
    write_ico('TrayNew.ico', [(s, image_32(render(shell_shape, s, True))) for s in (16, 32)])
    write_ico('TrayLow.ico', [(s, image_8(render(shell_shape, s))) for s in (16, 32)])
    write_ico('TrayLowNew.ico', [(s, image_8(render(shell_shape, s, True))) for s in (16, 32)])
    write_ico('Language.ico', [(s, image_32(render(language_shape, s))) for s in (16, 32)])


if __name__ == '__main__':
    main()
