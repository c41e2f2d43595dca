#!/usr/bin/env python3
"""Writes the installer's company logo (a "P" on a dark blue octagon, on the white of the installer's top panel) as a
24-bit Windows bitmap of 96 x 96 pixels, drawn from polygons on a grid of 16 units with 4 x 4 samples per pixel. The
installer shows it at 48 pixels per 96 DPI, so it stays sharp up to 192 DPI.

usage: make_logo.py OUT.bmp"""
import struct
import sys

SIZE = 96
WHITE = (255, 255, 255)
BLUE = (0x6E, 0x3A, 0x1A)  # BGR of the installer's title colour
TILE = [(1, 3), (3, 1), (13, 1), (15, 3), (15, 13), (13, 15), (3, 15), (1, 13)]
STEM = [(4.5, 3.5), (7.2, 3.5), (7.2, 12.5), (4.5, 12.5)]
BOWL = [(7.2, 3.5), (9.8, 3.5), (11.8, 5.3), (11.8, 7.7), (9.8, 9.5), (7.2, 9.5)]
HOLE = [(7.2, 5.6), (9.0, 5.6), (9.7, 6.2), (9.7, 6.8), (9.0, 7.4), (7.2, 7.4)]
LAYERS = [(TILE, BLUE), (STEM, WHITE), (BOWL, WHITE), (HOLE, BLUE)]


def inside(poly, x, y):
    hit = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def pixel(px, py):
    acc = [0, 0, 0]
    for sy in range(4):
        for sx in range(4):
            x = (px + (sx + 0.5) / 4) * 16 / SIZE
            y = (py + (sy + 0.5) / 4) * 16 / SIZE
            colour = WHITE
            for poly, bgr in LAYERS:
                if inside(poly, x, y):
                    colour = bgr
            for i in range(3):
                acc[i] += colour[i]
    return bytes(a // 16 for a in acc)


def main():
    stride = (SIZE * 3 + 3) // 4 * 4
    rows = []
    for py in range(SIZE - 1, -1, -1):  # bottom-up
        row = b"".join(pixel(px, py) for px in range(SIZE))
        rows.append(row + bytes(stride - len(row)))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    with open(sys.argv[1], "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    main()
