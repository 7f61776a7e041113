#!/usr/bin/env python3
"""Draws Quillon's application icon and writes it as a Windows .ico.

Two images, 32x32 and 16x16, 16 colours (4 bits per pixel) with a transparency mask: a
certificate sheet with text lines and a red seal. Usage:
    scripts/make_icon.py app/res/quillon.ico
"""
import struct
import sys

# The 16-colour Windows palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, NAVY, GREY, RED, YELLOW, WHITE = 0, 1, 4, 8, 9, 11, 15
TRANSPARENT = None


def draw(size):
    """The picture as rows of palette indices, top row first; None is transparent."""
    scale = size / 32.0
    pixels = [[TRANSPARENT] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * scale), int(y1 * scale)):
            for x in range(int(x0 * scale), int(x1 * scale)):
                pixels[y][x] = colour

    fill(4, 2, 28, 30, BLACK)       # sheet outline
    fill(5, 3, 27, 29, WHITE)       # sheet
    fill(5, 3, 27, 7, NAVY)         # title band
    for top in (10, 14, 18):        # text lines
        fill(8, top, 24, top + 2, GREY)
    centre, radius = 20.5 * scale, 5.5 * scale
    for y in range(size):           # seal with a ring
        for x in range(size):
            distance = ((x + 0.5 - centre) ** 2 + (y + 0.5 - centre - 2 * scale) ** 2) ** 0.5
            if distance <= radius:
                pixels[y][x] = DARK_RED if distance > radius - 1.2 * scale else RED
    fill(10, 23, 13, 27, YELLOW)    # ribbon
    return pixels


def row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def image(size):
    pixels = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colour_rows, mask_rows = [], []
    for row in reversed(pixels):  # bitmaps are stored bottom row first
        colour = bytearray(row_bytes(size * 4))
        mask = bytearray(row_bytes(size))
        for x, index in enumerate(row):
            if index is None:
                mask[x // 8] |= 0x80 >> (x % 8)
                index = BLACK
            colour[x // 2] |= index << (4 if x % 2 == 0 else 0)
        colour_rows.append(bytes(colour))
        mask_rows.append(bytes(mask))
    return header + palette + b''.join(colour_rows) + b''.join(mask_rows)


def main(path):
    images = [(32, image(32)), (16, image(16))]
    offset = 6 + 16 * len(images)
    directory = struct.pack('<HHH', 0, 1, len(images))
    for size, data in images:
        directory += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as out:
        out.write(directory + b''.join(data for _, data in images))


if __name__ == '__main__':
    main(sys.argv[1])
