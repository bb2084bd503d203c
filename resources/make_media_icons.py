#!/usr/bin/env python3
"""Writes the taskbar thumbnail buttons' icons: previous, play, pause, next.

Usage: make_media_icons.py OUTPUT_FOLDER

Each is a white mark on a transparent ground, at the sizes the taskbar asks
for at 100% to 200% scaling, written as media_previous.ico, media_play.ico,
media_pause.ico and media_next.ico. Standard library only; the icon format
is written by make_icon.py.
"""
import os
import sys

from make_icon import SUPERSAMPLE, dib_image, icon_file

SIZES = (16, 20, 24, 32)
WHITE = (0xff, 0xff, 0xff)


def triangle(left, right, top, bottom, pointing_right):
    def inside(x, y):
        if x < left or x > right:
            return False
        reach = (right - x) if pointing_right else (x - left)
        return abs(y - (top + bottom) / 2) <= (bottom - top) / 2 * reach / (right - left)
    return inside


def bar(left, right, top, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


SHAPES = {
    'media_play': triangle(0.28, 0.78, 0.2, 0.8, True),
    'media_pause': union(bar(0.26, 0.42, 0.2, 0.8), bar(0.58, 0.74, 0.2, 0.8)),
    'media_next': union(triangle(0.2, 0.68, 0.22, 0.78, True), bar(0.68, 0.8, 0.22, 0.78)),
    'media_previous': union(bar(0.2, 0.32, 0.22, 0.78), triangle(0.32, 0.8, 0.22, 0.78, False)),
}


def render(size, shape):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            covered = sum(1 for sy in range(n) for sx in range(n)
                          if shape((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size))
            row.append(WHITE + (round(255 * covered / n / n),) if covered else (0, 0, 0, 0))
        rows.append(row)
    return rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, shape in SHAPES.items():
        images = [(size, dib_image(size, render(size, shape))) for size in SIZES]
        with open(os.path.join(sys.argv[1], name + '.ico'), 'wb') as out:
            out.write(icon_file(images))


if __name__ == '__main__':
    main()
