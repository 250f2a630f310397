#!/usr/bin/env python3
"""Draws the browser pane's tab-browser icon and its two clip cursors and writes them beside this
script (kept in the repository, so that a build needs no Python):

- HostBrowser.ico: the "Corvana Browser" choice of the other-browser button (24 and 32 px).
- Clip.cur, ClipShift.cur: cross-hair cursors of the clip selection (32 x 32, hot spot in the
  middle); the Shift variant carries a small square.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'lib'))
from icon import _image, write_icon  # noqa: E402


def host_browser(x, y, size):
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not (0.08 <= u <= 0.92 and 0.08 <= v <= 0.92):
        return (0, 0, 0, 0)
    if v < 0.3:
        return (20, 60, 140, 255)
    return (240, 240, 250, 255) if 0.15 < u < 0.85 and v > 0.4 else (60, 120, 220, 255)


def cross(square):
    def pixel(x, y, size):
        if (x == 15 or y == 15) and (abs(x - 15) > 2 or abs(y - 15) > 2):
            return (0, 0, 0, 255)
        if (x in (14, 16) or y in (14, 16)) and (abs(x - 15) > 2 or abs(y - 15) > 2) and \
                (abs(x - 15) <= 11 and abs(y - 15) <= 11):
            return (255, 255, 255, 255)
        if square and 20 <= x <= 27 and 20 <= y <= 27:
            return (0, 0, 0, 255) if x in (20, 27) or y in (20, 27) else (255, 255, 255, 255)
        return (0, 0, 0, 0)
    return pixel


def write_cursor(path, pixel, hotspot=(15, 15), size=32):
    data = _image(pixel, size)
    out = struct.pack('<HHH', 0, 2, 1)
    out += struct.pack('<BBBBHHII', size, size, 0, 0, hotspot[0], hotspot[1], len(data), 22)
    with open(path, 'wb') as f:
        f.write(out + data)


def main():
    write_icon(os.path.join(HERE, 'HostBrowser.ico'), host_browser, sizes=(24, 32))
    write_cursor(os.path.join(HERE, 'Clip.cur'), cross(False))
    write_cursor(os.path.join(HERE, 'ClipShift.cur'), cross(True))


if __name__ == '__main__':
    main()
