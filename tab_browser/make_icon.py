#!/usr/bin/env python3
"""Draws the tab browser's tab icon and writes it beside this script.

The generated icon is kept in the repository so that a build needs no Python: Browser.ico, 16 x 16
and 32 x 32, 32-bit with alpha: a green window with a row of tabs along its top.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tools', 'lib'))
from icon import write_icon  # noqa: E402


def tabs(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.06 <= u <= 0.94 and 0.1 <= v <= 0.9):
        return (0, 0, 0, 0)
    if v <= 0.3:
        if u <= 0.45:
            return (30, 130, 80, 255)
        if v >= 0.18:
            return (90, 170, 120, 255)
        return (0, 0, 0, 0)
    if v <= 0.36:
        return (30, 130, 80, 255)
    return (240, 250, 244, 255)


def main():
    write_icon(os.path.join(HERE, 'Browser.ico'), tabs)


if __name__ == '__main__':
    main()
