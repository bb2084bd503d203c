#!/usr/bin/env python3
"""Writes the application icon: a rounded indigo tile with a white play mark.

Usage: make_icon.py PROGRAM.ico LISTING.ico

PROGRAM.ico is the program's icon resource, in every size the shell asks
for. LISTING.ico is the installer's icon for the list of installed programs:
the same images at 16, 32, 48 and 256 pixels only, so that the installer
need not carry the program a second time for it. Small sizes are stored as
32-bit DIBs (readable everywhere), the 256-pixel image as PNG, as icon files
allow. Standard library only.
"""
import struct
import sys
import zlib

PROGRAM_SIZES = (16, 24, 32, 48, 64, 256)
LISTING_SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 4
TILE = (0x3b, 0x2f, 0x8f)
TILE_EDGE = (0x5a, 0x4f, 0xc8)
MARK = (0xff, 0xff, 0xff)


def inside_tile(x, y):
    """Rounded square covering the unit square, corner radius 0.2."""
    radius = 0.2
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_mark(x, y):
    """Play triangle pointing right, centred a little right of the middle."""
    left, right, top, bottom = 0.36, 0.74, 0.27, 0.73
    if x < left or x > right:
        return False
    half = (bottom - top) / 2 * (right - x) / (right - left)
    return abs(y - 0.5) <= half


def render(size):
    """Rows of (r, g, b, a) from the top, antialiased by supersampling."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    if not inside_tile(x, y):
                        continue
                    covered += 1
                    if inside_mark(x, y):
                        colour = MARK
                    else:
                        t = y
                        colour = tuple(a + (b - a) * t for a, b in zip(TILE_EDGE, TILE))
                    for i in range(3):
                        acc[i] += colour[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / covered) for c in acc) + (round(255 * covered / n / n),))
        rows.append(row)
    return rows


def dib_image(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_image(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
            + chunk(b'IEND', b''))


def icon_file(images):
    """An .ico holding the (size, image bytes) pairs in order."""
    header = struct.pack('<HHH', 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = bytearray()
    data = bytearray()
    for size, image in images:
        edge = 0 if size >= 256 else size
        directory += struct.pack('<BBBBHHII', edge, edge, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + bytes(directory) + bytes(data)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    images = {}
    for size in PROGRAM_SIZES:
        rows = render(size)
        images[size] = png_image(size, rows) if size >= 256 else dib_image(size, rows)
    for path, sizes in ((sys.argv[1], PROGRAM_SIZES), (sys.argv[2], LISTING_SIZES)):
        with open(path, 'wb') as out:
            out.write(icon_file([(size, images[size]) for size in sizes]))


if __name__ == '__main__':
    main()
