#!/usr/bin/env python3
# Writes moxw.ico: a 32 by 32 icon of our own, a floppy disk in dark blue with
# a white label and a grey shutter, 32-bit colour with its AND mask.
import struct
import sys

SIZE = 32
BLUE = (0x60, 0x20, 0x10, 0xFF)    # B, G, R, A
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
GREY = (0xB0, 0xB0, 0xB0, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y):  # y from the top
    if not (2 <= x <= 29 and 2 <= y <= 29):
        return CLEAR
    if x >= 26 and y <= 5:  # the cut corner
        return CLEAR
    if 9 <= x <= 22 and 2 <= y <= 11:
        return GREY if not (17 <= x <= 20 and 4 <= y <= 9) else BLUE
    if 6 <= x <= 25 and 16 <= y <= 27:
        return WHITE if not (y in (19, 22, 25) and 8 <= x <= 23) else BLUE
    return BLUE


rows = []
mask = []
for y in range(SIZE - 1, -1, -1):  # bottom-up
    rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    bits = 0
    for x in range(SIZE):
        if pixel(x, y)[3] == 0:
            bits |= 1 << (SIZE - 1 - x)
    mask.append(struct.pack(">I", bits))
image = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0) + b"".join(rows) + b"".join(mask)
header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
with open(sys.argv[1] if len(sys.argv) > 1 else "moxw.ico", "wb") as out:
    out.write(header + image)
