#!/usr/bin/env python3
"""Draws the product logo and the two language flags as 24-bit bitmap files, and the
logo's shield as a 32 x 32 icon with transparency (32-bit bitmap) for the installer.

Run by hand (optionally with the folder to write into); the bitmaps it wrote are kept in
this folder and stored verbatim in the containers. A test runs it into the build folder and
checks that the kept bitmaps are what it writes.

The logo carries the program's internal key: the key is read from the lowest bit of the
red component of the pixels starting at column 0 of row H - 1 - ceil(328 / W) (counted
from the top), eight pixels per character, first pixel = bit 0, wrapping at the end of a
row; character i (1..41) = ((bits + i) mod 255) + 1. The 41 key characters below were
chosen at random once.
"""
import math
import struct

KEY = bytes.fromhex(
    "78ff93f6272fcbcd1e432b49d404ff504219f00391af80f76cb35ffff4e5e6f19408e31520d1d3b19f")
assert len(KEY) == 41 and 0 not in KEY

W, H = 272, 320


def write_bmp(path, width, height, pixels):
    """pixels: rows top-down of (r, g, b)."""
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for (r, g, b) in pixels[y]:
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        body += row
    header = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def write_bmp32(path, width, height, pixels):
    """pixels: rows top-down of (r, g, b, a)."""
    body = bytearray()
    for y in range(height - 1, -1, -1):
        for (r, g, b, a) in pixels[y]:
            body += bytes((b, g, r, a))
    header = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shield_half_width(y):
    top, mid, tip, w0 = 62.0, 150.0, 262.0, 82.0
    if y < top or y > tip:
        return -1.0
    if y < top + 10:  # rounded top corners
        return w0 - 10 + math.sqrt(max(0.0, 100 - (top + 10 - y) ** 2))
    if y <= mid:
        return w0
    t = (y - mid) / (tip - mid)
    return w0 * (1 - t ** 1.7)


def inside_shield(x, y, inset=0.0):
    hw = shield_half_width(y) - inset
    return hw > 0 and abs(x - 136.0) <= hw and y >= 62.0 + inset and y <= 262.0 - inset * 1.6


def inside_keyhole(x, y):
    cx, cy = 136.0, 140.0
    if (x - cx) ** 2 + (y - cy) ** 2 <= 19.0 ** 2:
        return True
    if cy <= y <= 206.0:
        half = 7.0 + (y - cy) * 0.16
        return abs(x - cx) <= half
    return False


def shield_colour(fx, fy, rim):
    """The colour of the shield at (fx, fy) of the logo, its rim `rim` pixels wide; None
    outside the shield."""
    if inside_keyhole(fx, fy):
        g = 1 - (fy - 121) / 90.0
        return mix((150, 98, 22), (246, 198, 82), g)
    if inside_shield(fx, fy, rim):
        t = (fy - 62) / 200.0
        c = mix((78, 88, 106), (22, 26, 34), t)
        if fx < 136:
            c = mix(c, (104, 116, 136), 0.25 * (1 - t))
        return c
    if inside_shield(fx, fy):
        t = (fy - 62) / 200.0
        return mix((222, 228, 238), (120, 130, 148), t)
    return None


def logo():
    px = []
    samples = [(sx / 3.0 + 1 / 6.0, sy / 3.0 + 1 / 6.0) for sx in range(3) for sy in range(3)]
    for y in range(H):
        row = []
        for x in range(W):
            # Background: slate to near black, with a cold glow behind the shield.
            bg = mix((24, 34, 58), (5, 7, 12), y / H)
            d = math.hypot(x - 136, (y - 160) * 0.9) / 150.0
            bg = mix(bg, (38, 92, 120), max(0.0, 1 - d) ** 2 * 0.55)
            # Faint diagonal hatching.
            if (x + y) % 12 == 0:
                bg = mix(bg, (60, 80, 110), 0.12)
            acc = [0.0, 0.0, 0.0]
            for (sx, sy) in samples:
                c = shield_colour(x + sx, y + sy, 6.0)
                if c is None:
                    c = bg
                for i in range(3):
                    acc[i] += c[i]
            row.append(tuple(int(round(v / len(samples))) for v in acc))
        px.append(row)
    # The key in the red LSBs of the rows above the bottom row.
    rows = -(-328 // W)
    start = H - 1 - rows
    for i, ch in enumerate(KEY, start=1):
        bits = (ch - 1 - i) % 255
        for j in range(8):
            n = (i - 1) * 8 + j
            x, y = n % W, start + n // W
            r, g, b = px[y][x]
            px[y][x] = ((r & ~1) | ((bits >> j) & 1), g, b)
    return px


def shield_icon(size=32):
    """The logo's shield and keyhole alone, filling a size x size square; outside the
    shield fully transparent, its edge half covered where a pixel is half inside."""
    px = []
    n = 4
    samples = [((sx + 0.5) / n, (sy + 0.5) / n) for sx in range(n) for sy in range(n)]
    scale = 204.0 / (size - 1)  # the shield's height in the logo, over the icon's
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for (sx, sy) in samples:
                fx = 136.0 + (x + sx - size / 2.0) * scale
                fy = 60.0 + (y + sy - 0.5) * scale
                c = shield_colour(fx, fy, 12.0)
                if c is None:
                    continue
                covered += 1
                for i in range(3):
                    acc[i] += c[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(v / covered)) for v in acc) + (int(round(255 * covered / len(samples))),))
        px.append(row)
    return px


def read_key(pixels):
    rows = -(-328 // W)
    start = H - 1 - rows
    out = []
    for i in range(1, 42):
        bits = 0
        for j in range(8):
            n = (i - 1) * 8 + j
            bits |= (pixels[start + n // W][n % W][0] & 1) << j
        out.append(((bits + i) % 255) + 1)
    return bytes(out)


def flag_de(w=24, h=16):
    colours = [(0, 0, 0), (221, 0, 0), (255, 206, 0)]
    return [[colours[min(2, y * 3 // h)] for _ in range(w)] for y in range(h)]


def flag_en(w=24, h=16):
    blue, white, red = (1, 33, 105), (255, 255, 255), (200, 16, 46)
    px = []
    for y in range(h):
        row = []
        for x in range(w):
            fx, fy = (x + 0.5) / w, (y + 0.5) / h
            # distance to the two diagonals, in pixels
            d1 = abs(fy - fx) * h / math.hypot(1, h / w) * 1.0
            d2 = abs(fy - (1 - fx)) * h / math.hypot(1, h / w) * 1.0
            c = blue
            if min(d1, d2) < 1.6:
                c = white
            if min(d1, d2) < 0.6:
                c = red
            if abs(x + 0.5 - w / 2) < 3.0 or abs(y + 0.5 - h / 2) < 3.0:
                c = white
            if abs(x + 0.5 - w / 2) < 1.6 or abs(y + 0.5 - h / 2) < 1.6:
                c = red
            row.append(c)
        px.append(row)
    return px


if __name__ == "__main__":
    import os
    import sys
    # The folder to write into: the argument, else this script's own folder.
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    pixels = logo()
    assert read_key(pixels) == KEY
    write_bmp(os.path.join(folder, "logo.bmp"), W, H, pixels)
    write_bmp(os.path.join(folder, "flag_de.bmp"), 24, 16, flag_de())
    write_bmp(os.path.join(folder, "flag_en.bmp"), 24, 16, flag_en())
    write_bmp32(os.path.join(folder, "shield_icon.bmp"), 32, 32, shield_icon())
