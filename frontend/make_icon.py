#!/usr/bin/env python3
"""Draws the Stubsmith application icon and writes it as an .ico file.

The picture is a slate square with an orange anvil-like bar and a white
stub (a short stroke) above it, drawn pixel by pixel at 16, 32 and 48
pixels.  Each image is stored the classic way: a BITMAPINFOHEADER of twice
the height, 32-bit BGRA rows bottom-up, then a 1-bit AND mask.

usage: make_icon.py OUT.ico
"""
import struct
import sys

SLATE = (0x44, 0x4E, 0x5A)
ORANGE = (0xF0, 0x8C, 0x28)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, n):
    """Colour (r, g, b, a) of the pixel at x, y (top-down) of an n×n icon."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.16
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    if 0.18 <= u <= 0.82 and 0.58 <= v <= 0.70:
        return ORANGE + (255,)
    if 0.38 <= u <= 0.62 and 0.70 < v <= 0.84:
        return ORANGE + (255,)
    if 0.44 <= u <= 0.56 and 0.16 <= v <= 0.52:
        return WHITE + (255,)
    return SLATE + (255,)


def image(n):
    rows = []
    for y in reversed(range(n)):
        row = b""
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_stride = ((n + 31) // 32) * 4
    mask = bytes(mask_stride * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0,
                         n * n * 4 + len(mask), 0, 0, 0, 0)
    return header + b"".join(rows) + mask


def main():
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
