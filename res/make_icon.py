#!/usr/bin/env python3
"""Writes the program's icon (a map pin over a dark disc: maps and players) as a Windows .ico file with the sizes
16, 24, 32, 48 and 64, each a 32-bit image with alpha, drawn from polygons on a grid of 16 units with 4 x 4
samples per pixel.

usage: make_icon.py OUT.ico"""
import struct
import sys

DISC = [(1, 8), (3, 3), (8, 1), (13, 3), (15, 8), (13, 13), (8, 15), (3, 13)]
PIN = [(8, 14), (4.6, 8.4), (4.5, 5.5), (8, 2.5), (11.5, 5.5), (11.4, 8.4)]
HOLE = [(7, 5), (9, 5), (9, 7), (7, 7)]
LAYERS = [(DISC, (84, 48, 34)), (PIN, (40, 200, 250)), (HOLE, (84, 48, 34))]  # BGR


def inside(poly, x, y):
    hit = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def image(size):
    """Rows bottom-up of BGRA pixels."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    x = (px + (sx + 0.5) / 4) * 16 / size
                    y = (py + (sy + 0.5) / 4) * 16 / size
                    colour = None
                    for poly, bgr in LAYERS:
                        if inside(poly, x, y):
                            colour = bgr
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, n * 255 // 16] if n else [0, 0, 0, 0])
        rows.append(bytes(row))
    return rows[::-1]


def entry(size):
    rows = image(size)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + bytes(mask_stride * size)


def main():
    sizes = [16, 24, 32, 48, 64]
    images = [entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
