#!/usr/bin/env python3
"""Draws the feed reader's tab icon and writes Dunsmere.ico beside this script.

The generated icon is kept in the repository so that a build needs no Python:
a 16 x 16 and a 32 x 32 image, 32-bit with alpha, an orange square with a white
feed sign.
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
    # A feed sign: a dot in the lower left corner and two arcs around it.
    du, dv = u - 0.25, 0.75 - v
    r = (du * du + dv * dv) ** 0.5
    if r <= 0.1 or 0.3 <= r <= 0.42 or 0.55 <= r <= 0.67:
        if du >= -0.1 and dv >= -0.1:
            return (255, 255, 255, 255)
    return (235, 120, 20, 255)


def main():
    write_icon(os.path.join(HERE, 'Dunsmere.ico'), pixel)


if __name__ == '__main__':
    main()
