#!/usr/bin/env python3
"""Draws the module's artwork into OUTDIR while the win32 build runs:

  voksfx.ico  icon 100, 32x32 at 4 bits per pixel with a transparency mask:
              a blue box with a white down arrow;
  voksfx.bmp  bitmap 101, 90x300 at 4 bits per pixel, run-length coded (the start and licence
              dialogs' side picture): a dark-to-light blue band with the same
              box and arrow, a shelf of stacked boxes and a few light stripes.

Only the standard library is used; the output depends on nothing but this file.
"""
import os
import struct
import sys

ICON = 32
BMP_W, BMP_H = 90, 300

# 16-colour palette of the bitmap: 10 blues from dark to light, then white,
# light grey, outline, amber, amber shade, pale stripe.
PALETTE = [
    (18, 40, 92), (22, 50, 110), (26, 60, 128), (31, 71, 146), (37, 83, 163),
    (44, 96, 179), (54, 110, 194), (68, 126, 207), (86, 144, 218), (108, 164, 228),
    (255, 255, 255), (214, 224, 238), (12, 26, 60), (240, 170, 40), (196, 128, 24),
    (140, 186, 236),
]
WHITE, GREY, OUTLINE, AMBER, AMBER_DARK, STRIPE = 10, 11, 12, 13, 14, 15


def icon_pixel(x, y):
    """RGBA of the icon at (x, y), y from the top."""
    if x < 2 or x >= ICON - 2 or y < 2 or y >= ICON - 2:
        return (0, 0, 0, 0)
    if x < 4 or x >= ICON - 4 or y < 4 or y >= ICON - 4:
        return (20, 60, 140, 255)
    in_stem = 13 <= x < 19 and 7 <= y < 18
    in_head = 17 <= y < 25 and abs(x - 15.5) <= (25 - y) * 1.1
    if in_stem or in_head:
        return (255, 255, 255, 255)
    return (40, 110, 210, 255)


def write_icon(path):
    # Four colours (transparent, border, white, blue) at 4 bits per pixel with
    # the transparency in the AND mask: the same picture in a fifth of the
    # bytes of a 32-bit icon.
    colours = []
    xor = bytearray()
    mask = bytearray()
    for y in range(ICON - 1, -1, -1):  # bottom-up
        row = bytearray(ICON // 2)
        bits = bytearray(4)
        for x in range(ICON):
            r, g, b, a = icon_pixel(x, y)
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            else:
                if (r, g, b) not in colours:
                    colours.append((r, g, b))
                index = colours.index((r, g, b)) + 1
            row[x // 2] |= index << 4 if x % 2 == 0 else index
        xor += row
        mask += bits
    palette = [(0, 0, 0)] + colours
    palette += [(0, 0, 0)] * (16 - len(palette))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, ICON, ICON * 2, 1, 4, 0,
                         len(xor) + len(mask), 0, 0, 16, 0)
    image = header + table + bytes(xor) + bytes(mask)
    data = struct.pack("<HHH", 0, 1, 1)
    data += struct.pack("<BBBBHHII", ICON, ICON, 16, 0, 1, 4, len(image), 22)
    with open(path, "wb") as f:
        f.write(data + image)


def in_box(x, y, left, top, size):
    """A box seen from the front with a lid line: OUTLINE edge, AMBER body."""
    if not (left <= x < left + size and top <= y < top + size):
        return None
    if x in (left, left + size - 1) or y in (top, top + size - 1):
        return OUTLINE
    if y == top + size // 4:
        return AMBER_DARK
    return AMBER if x < left + size * 2 // 3 else AMBER_DARK


def bitmap_pixel(x, y):
    """Palette index at (x, y), y from the top."""
    # The emblem: a white rounded square with a blue down arrow, near the top.
    cx, top, size = BMP_W // 2, 26, 50
    left = cx - size // 2
    if left <= x < left + size and top <= y < top + size:
        dx = min(x - left, left + size - 1 - x)
        dy = min(y - top, top + size - 1 - y)
        if dx + dy < 4:  # rounded corners
            pass
        else:
            stem = abs(x - cx + 0.5) <= 5 and top + 9 <= y < top + 30
            head = top + 28 <= y < top + 42 and abs(x - cx + 0.5) <= (top + 42 - y) * 1.2
            if stem or head:
                return 3
            return WHITE if dx > 2 and dy > 2 else GREY
    # A shelf of three boxes near the bottom.
    for bx, by, bs in ((14, 236, 30), (46, 236, 30), (30, 206, 30)):
        v = in_box(x, y, bx, by, bs)
        if v is not None:
            return v
    if 266 <= y < 270 and 8 <= x < BMP_W - 8:
        return OUTLINE
    # Light diagonal stripes over the lower half.
    if y > 110 and (x + y) % 38 < 2:
        return STRIPE
    # The band: dark at the top, light at the bottom, in ten steps.
    return min(9, y * 10 // BMP_H)


def write_bitmap(path):
    # Run-length coded (4 bits per pixel): the picture is mostly long runs of
    # one colour, so it takes a fraction of the plain form's 14 KB.
    pixels = bytearray()
    for y in range(BMP_H - 1, -1, -1):  # bottom-up
        x = 0
        while x < BMP_W:
            v = bitmap_pixel(x, y)
            run = 1
            while x + run < BMP_W and run < 255 and bitmap_pixel(x + run, y) == v:
                run += 1
            pixels += bytes((run, v << 4 | v))
            x += run
        pixels += b"\0\0"  # end of line
    pixels += b"\0\1"  # end of bitmap
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, BMP_W, BMP_H, 1, 4, 2, len(pixels), 2835, 2835, 16, 16)
    offset = 14 + len(info) + len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette + bytes(pixels))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_icon(os.path.join(out, "voksfx.ico"))
    write_bitmap(os.path.join(out, "voksfx.bmp"))


if __name__ == "__main__":
    main()
