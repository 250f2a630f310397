#!/usr/bin/env python3
"""Draws the bars' bitmaps and writes them beside this script (kept in the repository, so that a
build needs no Python). Magenta is transparent in all of them; every image is 16 x 16.

StatusSwitches.bmp: fourteen images, the status bar's seven switches (pop-up blocker, images,
sounds, videos, scripts, ActiveX, Java) first in their "on" look, then in their "off" look.
StatusLock.bmp: the lock of a secure page.
TabBarButtons.bmp: the tab bar's buttons (clip, link list).
ClipActions.bmp: the clip button's four actions (to the floating browser, links to the link list,
links to tabs, links to a group tab).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGENTA = (255, 0, 255)
COLOURS = [(200, 0, 0), (0, 120, 200), (0, 150, 0), (150, 0, 150), (200, 120, 0), (0, 0, 160), (120, 60, 0)]


def write_bmp(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += bytes(row - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def switch_pixel(x, y):
    image, x = divmod(x, 16)
    kind, off = image % 7, image >= 7
    colour = COLOURS[kind]
    if off:
        colour = tuple((c + 2 * 160) // 3 for c in colour)
    # A filled square with a mark per kind; the "off" look is pale and struck through.
    if 2 <= x <= 13 and 2 <= y <= 13:
        if off and abs(x - y) <= 0:
            return (0, 0, 0)
        if 4 + kind % 3 <= x <= 6 + kind % 3 and 5 <= y <= 10:
            return (255, 255, 255)
        return colour
    return MAGENTA


def lock_pixel(x, y):
    if 3 <= x <= 12 and 7 <= y <= 14:
        return (200, 160, 0)
    if 5 <= x <= 10 and 2 <= y <= 6 and (x in (5, 6, 9, 10) or y in (2, 3)):
        return (96, 96, 96)
    return MAGENTA


def tab_button_pixel(x, y):
    image, x = divmod(x, 16)
    if image == 0:   # dashed frame: clip
        if (x in (2, 13) or y in (2, 13)) and 2 <= x <= 13 and 2 <= y <= 13 and (x + y) % 3:
            return (0, 0, 128)
    else:            # lines of a list
        if 2 <= x <= 13 and y in (3, 7, 11):
            return (0, 96, 0)
    return MAGENTA


def clip_pixel(x, y):
    image, x = divmod(x, 16)
    colour = [(0, 0, 200), (0xFA, 0x56, 0x56), (0x20, 0xB0, 0x20), (0x20, 0x80, 0x20)][image]
    if (x in (1, 14) or y in (1, 14)) and 1 <= x <= 14 and 1 <= y <= 14 and (x + y) % 3:
        return colour
    if 5 <= x <= 10 and 5 <= y <= 10 and (image != 3 or x % 2):
        return colour
    return MAGENTA


if __name__ == '__main__':
    write_bmp(os.path.join(HERE, 'StatusSwitches.bmp'), 16 * 14, 16, switch_pixel)
    write_bmp(os.path.join(HERE, 'StatusLock.bmp'), 16, 16, lock_pixel)
    write_bmp(os.path.join(HERE, 'TabBarButtons.bmp'), 32, 16, tab_button_pixel)
    write_bmp(os.path.join(HERE, 'ClipActions.bmp'), 64, 16, clip_pixel)
