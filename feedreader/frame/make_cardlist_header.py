#!/usr/bin/env python3
"""Writes the item card list's header image (CardListHeader.bmp): 1600 x 80, 8-bit, a blue band
darkening from left to right."""
import struct

W, H = 1600, 80
palette = b"".join(bytes((150 - i // 2, 100 - i // 3, 40 + i // 4, 0)) for i in range(256))
row = (W + 3) & ~3
data = bytearray()
for y in range(H - 1, -1, -1):
    line = bytes(min(255, x * 256 // W) for x in range(W))
    data += line + b"\0" * (row - W)
head = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(palette) + len(data), 0, 0, 14 + 40 + len(palette))
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(data), 2835, 2835, 256, 0)
with open("CardListHeader.bmp", "wb") as f:
    f.write(head + info + palette + data)
