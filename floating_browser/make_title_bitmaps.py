#!/usr/bin/env python3
"""Draws the title bar's bitmaps and writes them beside this script.

Kept in the repository so that a build needs no Python. Magenta (255, 0, 255) is the mask colour.
  TitleIcons.bmp          32 x 16: a clock, a padlock (16 pixels per image).
  TitleToolBar.bmp       160 x 10: the main tool bar's sixteen button images (10 pixels each).
  TitleToolBarHot.bmp    160 x 10: the same, brighter, under the pointer.
  TitleSmallToolBar.bmp   30 x 10: a four-way move arrow, transparent mode, show menu.
"""
import os

from make_bitmaps import write_bmp

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255)


def glyph(index, x, y, size, colour):
    """A simple distinct mark per image: a frame with the image's number of inner dots."""
    if x in (0, size - 1) or y in (0, size - 1):
        return colour
    cells = [(2 + (i % 3) * 2, 2 + (i // 3) * 2) for i in range(16)]
    if (x, y) in cells[: (index % 9) + 1]:
        return colour
    return KEY


def strip(count, size, colour):
    return lambda x, y: glyph(x // size, x % size, y, size, colour)


def icons(x, y):
    index, px = divmod(x, 16)
    if index == 0:   # clock: a ring with two hands
        d = (px - 7.5) ** 2 + (y - 7.5) ** 2
        if 36 <= d <= 56 or (px == 7 and 3 <= y <= 7) or (y == 7 and 7 <= px <= 11):
            return (255, 255, 255)
        return KEY
    # padlock: a shackle over a body
    if 8 <= y <= 14 and 3 <= px <= 12:
        return (230, 190, 40)
    if 3 <= y < 8 and px in (5, 10) or (y == 2 and 5 <= px <= 10):
        return (200, 200, 200)
    return KEY


write_bmp(os.path.join(HERE, 'TitleIcons.bmp'), 32, 16, icons)
write_bmp(os.path.join(HERE, 'TitleToolBar.bmp'), 160, 10, strip(16, 10, (200, 200, 200)))
write_bmp(os.path.join(HERE, 'TitleToolBarHot.bmp'), 160, 10, strip(16, 10, (255, 255, 255)))
write_bmp(os.path.join(HERE, 'TitleSmallToolBar.bmp'), 30, 10, strip(3, 10, (200, 200, 200)))
