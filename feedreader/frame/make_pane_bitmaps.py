#!/usr/bin/env python3
"""Writes the image strips of the frame's panes: the left pane's tab images (PaneTabs.bmp), the
favourites tree's images (Favorites.bmp) and the status bar's security icons (StatusPanes.bmp).
16 x 16 cells, 24-bit, magenta where the image is transparent."""
import struct

MAGENTA = (255, 0, 255)


def write_bmp(path, cells):
    width, height = 16 * len(cells), 16
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for cell in cells:
            for x in range(16):
                r, g, b = cell(x, y)
                line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + data)


def box(color, x0, y0, x1, y1):
    def cell(x, y):
        if x0 <= x <= x1 and y0 <= y <= y1:
            edge = x in (x0, x1) or y in (y0, y1)
            return (0, 0, 0) if edge else color
        return MAGENTA
    return cell


def disc(color, cross):
    def cell(x, y):
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        if d > 49:
            return MAGENTA
        if cross and (abs(x - y) <= 1 or abs(x + y - 15) <= 1):
            return (255, 255, 255)
        return color
    return cell


star = box((250, 200, 40), 3, 3, 12, 12)
keep = box((60, 160, 60), 4, 1, 11, 14)
feed = box((240, 130, 20), 2, 2, 13, 13)
page = box((255, 255, 255), 3, 1, 12, 14)
folder = box((240, 210, 100), 1, 4, 14, 13)

write_bmp("PaneTabs.bmp", [star, keep, feed])
write_bmp("Favorites.bmp", [page, folder])
write_bmp("StatusPanes.bmp", [disc((200, 40, 40), True), disc((200, 40, 40), True), disc((200, 40, 40), True),
                              disc((40, 160, 40), False), disc((40, 160, 40), False), disc((40, 160, 40), False)])
