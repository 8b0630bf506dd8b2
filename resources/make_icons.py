#!/usr/bin/env python3
"""Writes the program's two icons: two overlapping sheets of paper, a pale
blue one behind and a white one with a folded corner and lines of text in
front. One image per file, 24 bits per pixel, the background transparent
through the AND mask. The output is the same byte for byte on every run.

    make_icons.py LARGE.ico SMALL.ico
"""
import struct
import sys

TRANSPARENT = None
BACK_FILL = (0xC8, 0xDC, 0xF5)
BACK_EDGE = (0x28, 0x50, 0x96)
FRONT_FILL = (0xFF, 0xFF, 0xFF)
FRONT_EDGE = (0x30, 0x30, 0x30)
FLAP = (0xD0, 0xD0, 0xD0)
TEXT_LINE = (0x8C, 0x8C, 0x8C)

# Per size: the back sheet and the front sheet as (left, top, right, bottom),
# inclusive, the size of the folded corner and the spacing of the text lines.
LAYOUTS = {
    32: {"back": (2, 1, 19, 23), "front": (11, 8, 29, 30), "fold": 6, "line_gap": 4},
    16: {"back": (1, 0, 9, 11), "front": (5, 4, 14, 15), "fold": 3, "line_gap": 3},
}


def draw_sheet(pixels, box, fill, edge, fold=0, line_gap=0):
    left, top, right, bottom = box
    corner = right - fold  # x where the folded corner starts
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            into_corner = x - corner  # > 0 right of the fold's start
            below_top = y - top
            if fold and into_corner > below_top:
                continue  # cut away by the fold
            on_edge = x in (left, right) or y in (top, bottom)
            on_fold_diagonal = fold and into_corner == below_top and into_corner >= 0
            on_flap = fold and x >= corner and y <= top + fold
            on_flap_edge = on_flap and (x == corner or y == top + fold)
            if on_edge or on_fold_diagonal or on_flap_edge:
                colour = edge
            elif on_flap:
                colour = FLAP
            else:
                colour = fill
            pixels[y][x] = colour
    if line_gap:
        first = top + fold + line_gap
        for y in range(first, bottom - 1, line_gap):
            for x in range(left + 3, right - 2):
                pixels[y][x] = TEXT_LINE


def render(size):
    layout = LAYOUTS[size]
    pixels = [[TRANSPARENT] * size for _ in range(size)]
    draw_sheet(pixels, layout["back"], BACK_FILL, BACK_EDGE)
    draw_sheet(pixels, layout["front"], FRONT_FILL, FRONT_EDGE, layout["fold"], layout["line_gap"])
    return pixels


def ico_bytes(size):
    pixels = render(size)
    xor_stride = (size * 3 + 3) & ~3
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bottom-up rows
        row = bytearray()
        bits = bytearray(and_stride)
        for x in range(size):
            colour = pixels[y][x]
            if colour is TRANSPARENT:
                row += b"\x00\x00\x00"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                red, green, blue = colour
                row += bytes((blue, green, red))
        row += b"\x00" * (xor_stride - len(row))
        xor += row
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    for path, size in ((argv[1], 32), (argv[2], 16)):
        with open(path, "wb") as out:
            out.write(ico_bytes(size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
