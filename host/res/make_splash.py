#!/usr/bin/env python3
"""Draws the shell's splash picture (a PNG with an alpha channel) with the standard library only.

A rounded card with a soft shadow, a diagonal colour gradient, a ring mark and the product name in
a blocky pixel font. Run it again after changing anything here:  python3 make_splash.py Splash.png
"""
import math
import struct
import sys
import zlib

W, H = 420, 240
RADIUS = 28
SHADOW = 8

# 5x7 capitals, one string of five bits per row.
FONT = {
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
}


def rounded_rect_coverage(x, y, left, top, right, bottom, r):
    """Coverage (0..1) of the pixel centre by a rounded rectangle, with a one-pixel soft edge."""
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    d = math.hypot(x - cx, y - cy)
    return max(0.0, min(1.0, r - d + 0.5))


def lerp(a, b, t):
    return a + (b - a) * t


def main(path):
    px = [[(0, 0, 0, 0)] * W for _ in range(H)]
    card = (SHADOW, SHADOW, W - SHADOW * 2, H - SHADOW * 2)  # left, top, right, bottom
    top_colour = (34, 92, 168)
    bottom_colour = (18, 160, 150)

    for y in range(H):
        for x in range(W):
            fx, fy = x + 0.5, y + 0.5
            cover = rounded_rect_coverage(fx, fy, *card, RADIUS)
            shadow = rounded_rect_coverage(fx - SHADOW / 2, fy - SHADOW / 2, *card, RADIUS + SHADOW / 2)
            t = (fx / W + fy / H) / 2
            r, g, b = (lerp(top_colour[i], bottom_colour[i], t) for i in range(3))
            # A light band across the card.
            band = max(0.0, 1.0 - abs(fy - 0.3 * H) / 30.0) * 0.18
            r, g, b = (c + (255 - c) * band for c in (r, g, b))
            a_card = cover
            a_shadow = shadow * 0.35 * (1 - cover)
            a = a_card + a_shadow
            if a <= 0:
                continue
            # Shadow is black; the card covers it.
            rr = r * a_card / a
            gg = g * a_card / a
            bb = b * a_card / a
            px[y][x] = (int(rr), int(gg), int(bb), int(round(a * 255)))

    # Ring mark on the left.
    mx, my, outer, inner = 104, 112, 46, 30
    for y in range(my - outer - 2, my + outer + 2):
        for x in range(mx - outer - 2, mx + outer + 2):
            d = math.hypot(x + 0.5 - mx, y + 0.5 - my)
            c = max(0.0, min(1.0, outer - d + 0.5)) * max(0.0, min(1.0, d - inner + 0.5))
            if c > 0:
                r, g, b, a = px[y][x]
                px[y][x] = (int(lerp(r, 250, c)), int(lerp(g, 204, c)), int(lerp(b, 64, c)), a)

    # The product name.
    text, scale, gap = "CORVANA", 5, 1
    tx, ty = 172, 112 - 7 * scale // 2
    for i, ch in enumerate(text):
        glyph = FONT[ch]
        for gy, row in enumerate(glyph):
            for gx, bit in enumerate(row):
                if bit != "1":
                    continue
                for sy in range(scale):
                    for sx in range(scale):
                        x = tx + (i * (5 + gap) + gx) * scale + sx
                        y = ty + gy * scale + sy
                        px[y][x] = (255, 255, 255, px[y][x][3])

    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Splash.png")
