#!/usr/bin/env python3
"""Draws the test plugin's tab icon and writes TestPlugin.ico beside this script.

The generated icon is kept in the repository so that a build needs no Python:
a 16 x 16 and a 32 x 32 image, 32-bit with alpha, a green square with a white
"T".
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'lib'))
from icon import write_icon  # noqa: E402


def pixel(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.06 <= u <= 0.94 and 0.06 <= v <= 0.94):
        return (0, 0, 0, 0)
    bar = 0.2 <= v <= 0.34 and 0.2 <= u <= 0.8
    stem = 0.42 <= u <= 0.58 and 0.2 <= v <= 0.82
    if bar or stem:
        return (255, 255, 255, 255)
    return (40, 150, 70, 255)


def main():
    write_icon(os.path.join(HERE, 'TestPlugin.ico'), pixel)


if __name__ == '__main__':
    main()
