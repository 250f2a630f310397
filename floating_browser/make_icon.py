#!/usr/bin/env python3
"""Draws the floating browser's icons and writes them beside this script.

The generated icons are kept in the repository so that a build needs no Python: Pivlet.ico (the
tab icon) and BrowserWnd.ico (the floating windows' class icon), each 16 x 16 and 32 x 32, 32-bit
with alpha: a blue page with a lighter clipped region.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tools', 'lib'))
from icon import write_icon  # noqa: E402


def page(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.08 <= u <= 0.92 and 0.08 <= v <= 0.92):
        return (0, 0, 0, 0)
    if 0.3 <= u <= 0.8 and 0.3 <= v <= 0.75:
        return (230, 240, 255, 255)
    return (40, 90, 190, 255)


def window(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.04 <= u <= 0.96 and 0.12 <= v <= 0.88):
        return (0, 0, 0, 0)
    if v <= 0.28:
        return (40, 90, 190, 255)
    return (245, 248, 255, 255)


def main():
    write_icon(os.path.join(HERE, 'Pivlet.ico'), page)
    write_icon(os.path.join(HERE, 'BrowserWnd.ico'), window)


if __name__ == '__main__':
    main()
