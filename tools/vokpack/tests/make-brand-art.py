#!/usr/bin/env python3
"""Writes a vendor's test artwork into OUTDIR, each image in one plain colour
so that a test can tell which one Windows picked and drew:

  vendor.ico  16x16 green, 32x32 orange, 48x48 red (32-bit bitmaps with their
              masks) and 256x256 blue (a PNG picture with alpha), in that order;
  vendor.bmp  80x200 magenta, 24 bits per pixel, with 6 unused bytes between
              the header and the pixels (a file layout some editors write);
  wide.bmp    200x80, too wide for the dialogs' room.

Only the standard library is used.
"""
import os
import struct
import sys
import zlib

ICON_COLOURS = {16: (32, 192, 64), 32: (255, 128, 0), 48: (200, 0, 0)}
PNG_SIZE, PNG_COLOUR = 256, (0, 64, 200)
BITMAP_COLOUR = (192, 24, 120)


def dib_icon(size, rgb):
    """A 32-bit icon image: header (height doubled for the mask), pixels, mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    r, g, b = rgb
    pixels = bytes([b, g, r, 255]) * (size * size)
    mask_stride = (size + 31) // 32 * 4
    return header + pixels + bytes(mask_stride * size)


def png(size, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes(rgb + (255,)) * size
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * size, 9)) + chunk(b"IEND", b""))


def icon_file():
    images = [(s, dib_icon(s, c)) for s, c in ICON_COLOURS.items()]
    images.append((PNG_SIZE, png(PNG_SIZE, PNG_COLOUR)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        # the directory says 0 for 256, and 0 planes and depth for the PNG
        # picture, as icon editors write them
        is_png = data.startswith(b"\x89PNG")
        out += struct.pack("<BBBBHHII", size & 0xFF, size & 0xFF, 0, 0,
                           0 if is_png else 1, 0 if is_png else 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in images)


def bitmap_file(width, height, rgb, gap):
    stride = (width * 3 + 3) // 4 * 4
    r, g, b = rgb
    row = bytes([b, g, r]) * width
    pixels = (row + bytes(stride - len(row))) * height
    offset = 14 + 40 + gap
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(gap) + pixels


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vendor.ico"), "wb") as f:
        f.write(icon_file())
    with open(os.path.join(out, "vendor.bmp"), "wb") as f:
        f.write(bitmap_file(80, 200, BITMAP_COLOUR, 6))
    with open(os.path.join(out, "wide.bmp"), "wb") as f:
        f.write(bitmap_file(200, 80, BITMAP_COLOUR, 0))


if __name__ == "__main__":
    main()
