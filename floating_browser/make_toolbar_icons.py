#!/usr/bin/env python3
"""Draws the item manager's eight tool-bar icons (24 x 24, 32-bit with alpha) beside this script.

The generated icons are kept in the repository so that a build needs no Python: plus (add), cross
(delete), open and closed window (show, hide), arrows up and down (move), and a page with an arrow
into it or out of it (load, save).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tools', 'lib'))
from icon import write_icon  # noqa: E402

BLUE = (40, 90, 190, 255)
RED = (200, 40, 40, 255)
GREEN = (30, 150, 60, 255)
GREY = (120, 120, 120, 255)
NONE = (0, 0, 0, 0)


def unit(x, y, size):
    return (x + 0.5) / size, (y + 0.5) / size


def add(x, y, size):
    u, v = unit(x, y, size)
    return GREEN if (abs(u - 0.5) < 0.1 and 0.15 < v < 0.85) or (abs(v - 0.5) < 0.1 and 0.15 < u < 0.85) else NONE


def delete(x, y, size):
    u, v = unit(x, y, size)
    inside = 0.15 < u < 0.85 and 0.15 < v < 0.85
    return RED if inside and (abs(u - v) < 0.1 or abs(u + v - 1) < 0.1) else NONE


def window(filled):
    def pixel(x, y, size):
        u, v = unit(x, y, size)
        if not (0.1 < u < 0.9 and 0.15 < v < 0.85):
            return NONE
        if v < 0.3 or u < 0.18 or u > 0.82 or v > 0.77:
            return BLUE if filled else GREY
        return (230, 240, 255, 255) if filled else NONE
    return pixel


def arrow(up):
    def pixel(x, y, size):
        u, v = unit(x, y, size)
        if not up:
            v = 1 - v
        head = v < 0.5 and abs(u - 0.5) < (v - 0.12)
        shaft = 0.45 <= v < 0.88 and abs(u - 0.5) < 0.1
        return BLUE if head or shaft else NONE
    return pixel


def page(into):
    def pixel(x, y, size):
        u, v = unit(x, y, size)
        if 0.3 < u < 0.85 and 0.1 < v < 0.9:
            edge = u < 0.36 or u > 0.79 or v < 0.16 or v > 0.84
            return GREY if edge else (250, 250, 250, 255)
        if 0.05 < u <= 0.3 and abs(v - 0.5) < 0.07:
            return GREEN if into else RED
        return NONE
    return pixel


def main():
    icons = {
        'ToolAdd.ico': add, 'ToolDelete.ico': delete, 'ToolShow.ico': window(True),
        'ToolHide.ico': window(False), 'ToolUp.ico': arrow(True), 'ToolDown.ico': arrow(False),
        'ToolLoad.ico': page(True), 'ToolSave.ico': page(False),
    }
    for name, pixel in icons.items():
        write_icon(os.path.join(HERE, name), pixel, sizes=(24,))


if __name__ == '__main__':
    main()
