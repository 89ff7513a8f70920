#!/usr/bin/env python3
"""Writes ui/voksfx.ico: the module's icon (resource 100), 32x32, 32 bits per
pixel: a blue box with a white down arrow. Run it again after changing the
drawing; the .ico is committed so the build needs no image tools."""
import os
import struct

SIZE = 32


def pixel(x, y):
    # y counts from the top here.
    if x < 2 or x >= SIZE - 2 or y < 2 or y >= SIZE - 2:
        return (0, 0, 0, 0)
    border = x < 4 or x >= SIZE - 4 or y < 4 or y >= SIZE - 4
    if border:
        return (20, 60, 140, 255)
    in_stem = 13 <= x < 19 and 7 <= y < 18
    in_head = 17 <= y < 25 and abs(x - 15.5) <= (25 - y) * 1.1
    if in_stem or in_head:
        return (255, 255, 255, 255)
    return (40, 110, 210, 255)


def main():
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            rows.append(struct.pack("<BBBB", b, g, r, a))
    xor = b"".join(rows)
    mask = b"\0" * (SIZE * SIZE // 8)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    icon = struct.pack("<HHH", 0, 1, 1)
    icon += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    path = os.path.join(os.path.dirname(__file__), "..", "ui", "voksfx.ico")
    with open(path, "wb") as f:
        f.write(icon + image)


if __name__ == "__main__":
    main()
