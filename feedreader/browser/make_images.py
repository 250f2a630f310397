#!/usr/bin/env python3
"""Draws the pictures of the browser pane's tab control and tool bars and writes them: the tab
control's into plugin_support/ (every plugin's tab strip uses them), the rest beside this script.

The generated files are kept in the repository so that a build needs no Python:

- TabStrip.bmp: eight tab backgrounds 31 x 21 side by side (current, normal, hot, five custom);
  in each, 3 px left edge, one middle column, a 12 px close glyph, the glyph under the pointer
  and a 3 px right edge. Magenta is transparent.
- TabAnimation.bmp, TabAnimationAlt.bmp: three 16 x 16 frames of a busy icon.
- Tool bar icons (24 x 24) and the address and search-site icons (16 x 16).

Every picture is made of flat colours, so that a test can tell each part by one pixel.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'lib'))
from icon import write_icon  # noqa: E402

MAGENTA = (255, 0, 255)
# Face colours of the tab backgrounds: current, normal, hot, custom 1 to 5.
TAB_FACES = [(0, 0, 160), (160, 160, 160), (0, 160, 0), (200, 100, 0), (0, 150, 150),
             (150, 150, 0), (100, 50, 0), (50, 100, 200)]
GLYPH = (128, 0, 0)
GLYPH_HOT = (255, 0, 0)
ANIMATION = [(255, 64, 64), (255, 255, 0), (0, 255, 255)]
ANIMATION_ALT = [(64, 64, 255), (255, 128, 0), (128, 255, 128)]


def write_bmp(path, width, height, pixel):
    """A 24-bit bottom-up bitmap; pixel(x, y) gives (r, g, b) top-down."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = b''.join(struct.pack('<BBB', *reversed(pixel(x, y))) for x in range(width))
        rows.append(row + b'\0' * (stride - width * 3))
    data = b''.join(rows)
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def tab_strip(x, y):
    image, cx = divmod(x, 31)
    face = TAB_FACES[image]
    if cx < 3:  # left edge, its top corner cut away
        return MAGENTA if (cx == 0 and y < 2) else face
    if cx == 3:
        return face
    if cx < 28:  # the two close glyphs: a square on a transparent cell
        glyph_x = (cx - 4) % 12
        colour = GLYPH if cx < 16 else GLYPH_HOT
        return colour if (3 <= glyph_x <= 8 and 7 <= y <= 13) else MAGENTA
    return MAGENTA if (cx == 30 and y < 2) else face  # right edge


def animation(frames):
    def pixel(x, y):
        if x % 16 in (0, 15) or y in (0, 15):
            return MAGENTA
        return frames[x // 16]
    return pixel


def flat_icon(colour, mark=None):
    """A square of one colour with an optional lighter mark (a function of u, v in 0..1)."""
    def pixel(x, y, size):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        if not (0.08 <= u <= 0.92 and 0.08 <= v <= 0.92):
            return (0, 0, 0, 0)
        if mark is not None and mark(u, v):
            return (255, 255, 255, 255)
        return colour + (255,)
    return pixel


def left_arrow(u, v):
    return abs(v - 0.5) <= (0.6 - u) * 0.8 and u >= 0.25


def right_arrow(u, v):
    return left_arrow(1 - u, v)


def main():
    shared = os.path.join(HERE, '..', '..', 'plugin_support')
    write_bmp(os.path.join(shared, 'TabStrip.bmp'), 248, 21, tab_strip)
    write_bmp(os.path.join(shared, 'TabAnimation.bmp'), 48, 16, animation(ANIMATION))
    write_bmp(os.path.join(shared, 'TabAnimationAlt.bmp'), 48, 16, animation(ANIMATION_ALT))
    toolbar = {
        'Back.ico': flat_icon((30, 90, 180), left_arrow),
        'Forward.ico': flat_icon((30, 90, 180), right_arrow),
        'Stop.ico': flat_icon((200, 40, 40), lambda u, v: abs(u - v) < 0.1 or abs(u + v - 1) < 0.1),
        'Update.ico': flat_icon((40, 150, 60), lambda u, v: 0.25 < ((u - .5) ** 2 + (v - .5) ** 2) ** .5 < 0.35),
        'Home.ico': flat_icon((160, 110, 40), lambda u, v: v > 0.5 and 0.3 < u < 0.7),
        'OtherBrowser.ico': flat_icon((90, 90, 160), lambda u, v: 0.3 < u < 0.7 and 0.3 < v < 0.7),
        'Subscribe.ico': flat_icon((235, 120, 20), lambda u, v: ((u - .3) ** 2 + (v - .7) ** 2) ** .5 < 0.1),
        'Go.ico': flat_icon((40, 150, 60), right_arrow),
    }
    for name, pixel in toolbar.items():
        write_icon(os.path.join(HERE, name), pixel, sizes=(24,))
    write_icon(os.path.join(HERE, 'Url.ico'), flat_icon((70, 130, 200), lambda u, v: abs(v - 0.5) < 0.08))
    write_icon(os.path.join(HERE, 'SearchSite1.ico'), flat_icon((50, 110, 230)), sizes=(16,))
    write_icon(os.path.join(HERE, 'SearchSite2.ico'), flat_icon((220, 30, 30)), sizes=(16,))


if __name__ == '__main__':
    main()
