#!/usr/bin/env python3
"""Draws the product logo and the two language flags as 24-bit bitmap files, the logo's
shield as a 32 x 32 icon with transparency (32-bit bitmap) for the installer, and the
pictures of the main program's windows as 32 x 32 icons with transparency: the four drive
kinds, the four tasks of the key page and the two modes of the file page.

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


# ---------------------------------------------------------------- window pictures
#
# Each picture is a stack of shapes, the last on top; a shape is a test of a point
# (x, y in 0..32, y down) and a colour for the point. A pixel takes the average colour of
# its 4 x 4 samples that some shape covers, and covers as much as they do.

def rect(x0, y0, x1, y1, r=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r + 1e-9
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in < (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def line(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2.0
    return inside


def polygon(points):
    def inside(x, y):
        n, hit = len(points), False
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def vertical(top, bottom, y0=0.0, y1=32.0):
    """A colour running from top to bottom between y0 and y1."""
    return lambda x, y: mix(top, bottom, (y - y0) / (y1 - y0))


def plain(c):
    return lambda x, y: c


def render(shapes, size=32):
    n = 4
    px = []
    for y in range(size):
        row = []
        for x in range(size):
            acc, covered = [0.0, 0.0, 0.0], 0
            for sy in range(n):
                for sx in range(n):
                    fx, fy = (x + (sx + 0.5) / n) * 32.0 / size, (y + (sy + 0.5) / n) * 32.0 / size
                    for inside, colour in reversed(shapes):
                        if inside(fx, fy):
                            c = colour(fx, fy)
                            covered += 1
                            for i in range(3):
                                acc[i] += c[i]
                            break
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(v / covered)) for v in acc) + (int(round(255 * covered / (n * n))),))
        px.append(row)
    return px


DARK = (52, 58, 70)
STEEL = (vertical((236, 240, 246), (150, 160, 176)))
GOLD = vertical((250, 214, 96), (176, 120, 20))
RED = (204, 32, 38)


def drive_body(x0, y0, x1, y1):
    """A drive's box: rim, metal front, a slot and a green light."""
    return [
        (rect(x0, y0, x1, y1, 3), plain(DARK)),
        (rect(x0 + 1.2, y0 + 1.2, x1 - 1.2, y1 - 1.2, 2), vertical((232, 236, 242), (150, 158, 172), y0, y1)),
        (rect(x0 + 3, (y0 + y1) / 2 - 0.9, x1 - 9, (y0 + y1) / 2 + 0.9), plain((96, 104, 118))),
        (circle(x1 - 4.5, (y0 + y1) / 2, 1.7), plain((40, 190, 70))),
    ]


def disk_image():
    return drive_body(3, 9, 29, 23)


def cd_rom():
    return [
        (ring(16, 16, 14, 2.2), plain((120, 128, 142))),
        (ring(16, 16, 13, 4.5),
         lambda x, y: mix((226, 232, 244), (150, 196, 236), abs(math.sin(math.atan2(y - 16, x - 16) * 2)))),
        (ring(16, 16, 6.5, 4.5), plain((246, 248, 252))),
    ]


def network_image():
    return drive_body(3, 3, 29, 16) + [
        (rect(14.8, 16, 17.2, 23), plain(DARK)),
        (rect(3, 23, 29, 25.4), plain(DARK)),
        (rect(11, 24, 21, 30, 1.5), plain(DARK)),
        (rect(12.2, 25.2, 19.8, 28.8, 1), plain((70, 150, 220))),
    ]


def portable_image():
    return [
        (rect(11, 1, 21, 11, 1), plain((110, 116, 128))),
        (rect(12, 2, 20, 10), vertical((240, 242, 246), (170, 176, 188), 2, 10)),
        (rect(13.5, 4, 15.5, 6), plain(DARK)),
        (rect(16.5, 4, 18.5, 6), plain(DARK)),
        (rect(8, 10, 24, 31, 3), plain((20, 40, 90))),
        (rect(9.2, 11.2, 22.8, 29.8, 2), vertical((70, 120, 210), (24, 56, 130), 11, 30)),
        (circle(16, 25, 1.6), plain((250, 200, 60))),
    ]


def document(x0=6, y0=2, x1=26, y1=30):
    shapes = [
        (polygon([(x0, y0), (x1 - 6, y0), (x1, y0 + 6), (x1, y1), (x0, y1)]), plain((110, 118, 130))),
        (polygon([(x0 + 1.2, y0 + 1.2), (x1 - 6.5, y0 + 1.2), (x1 - 1.2, y0 + 6.5), (x1 - 1.2, y1 - 1.2),
                  (x0 + 1.2, y1 - 1.2)]), plain((252, 252, 250))),
        (polygon([(x1 - 6.5, y0 + 1.2), (x1 - 1.2, y0 + 6.5), (x1 - 6.5, y0 + 6.5)]), plain((206, 212, 222))),
    ]
    for i, yy in enumerate((9, 12.5, 16)):
        shapes.append((rect(x0 + 4, yy, x1 - (8 if i == 0 else 4), yy + 1.2), plain((150, 160, 176))))
    return shapes


def seal(cx, cy):
    return [
        (polygon([(cx - 3.5, cy), (cx - 5, cy + 8), (cx - 2.5, cy + 6.5), (cx - 0.5, cy + 8.5), (cx, cy)]),
         plain((176, 24, 30))),
        (polygon([(cx + 3.5, cy), (cx + 5, cy + 8), (cx + 2.5, cy + 6.5), (cx + 0.5, cy + 8.5), (cx, cy)]),
         plain((176, 24, 30))),
        (circle(cx, cy, 5), plain((150, 16, 22))),
        (circle(cx, cy, 4), vertical((240, 80, 70), (180, 26, 30), cy - 4, cy + 4)),
    ]


def key(x, y, colour, length=16.0):
    """A key lying to the right, its bow's centre at (x, y)."""
    rim = (120, 84, 16) if colour is GOLD else (96, 104, 118)
    return [
        (minus(circle(x, y, 6), circle(x, y, 2.4)), plain(rim)),
        (minus(circle(x, y, 5), circle(x, y, 2.4)), colour),
        (rect(x + 4.5, y - 2, x + length, y + 2, 0.8), plain(rim)),
        (rect(x + 5, y - 1.1, x + length - 0.6, y + 1.1), colour),
        (rect(x + length - 6, y + 1, x + length - 4, y + 5), plain(rim)),
        (rect(x + length - 2.6, y + 1, x + length - 0.6, y + 4), plain(rim)),
    ]


def certificate_again():
    return document() + seal(19, 20)


def key_file_again():
    return key(8.5, 16, GOLD, 21)


def second_key_file():
    return key(8.5, 10, STEEL, 20) + key(10.5, 22, GOLD, 19)


def delete_certificate():
    return document() + [
        (line(14, 16, 28, 30, 4.6), plain((120, 10, 14))),
        (line(28, 16, 14, 30, 4.6), plain((120, 10, 14))),
        (line(14, 16, 28, 30, 3), plain(RED)),
        (line(28, 16, 14, 30, 3), plain(RED)),
    ]


def padlock(opened):
    lift = 3.0 if opened else 0.0
    outer = rect(8.5, 4 - lift, 23.5, 22 - lift, 7.5)
    inner = rect(11.5, 7 - lift, 20.5, 24 - lift, 4.5)
    rim = minus(rect(7.7, 3.2 - lift, 24.3, 22 - lift, 8.3), rect(12.3, 7.8 - lift, 19.7, 24 - lift, 3.7))
    metal = minus(outer, inner)
    if opened:
        # swung free of the body: its right leg ends above it
        gap = rect(19, 11.5 - lift, 25, 14)
        rim, metal = minus(rim, gap), minus(metal, gap)
    return [
        (rim, plain((96, 104, 118))),
        (metal, vertical((240, 244, 250), (140, 150, 166), 4 - lift, 20 - lift)),
        (rect(5, 13, 27, 30, 2.5), plain((120, 84, 16))),
        (rect(6.2, 14.2, 25.8, 28.8, 1.8), GOLD),
        (circle(16, 20, 2.4), plain((70, 48, 10))),
        (rect(15, 20, 17, 25.5), plain((70, 48, 10))),
    ]


# The window pictures: file name, shapes. Sablewarden.pack gives each its 'ICON' id.
WINDOW_PICTURES = [
    ("drive_disk_image.bmp", disk_image),
    ("drive_cd_rom.bmp", cd_rom),
    ("drive_network_image.bmp", network_image),
    ("drive_portable_image.bmp", portable_image),
    ("task_certificate_again.bmp", certificate_again),
    ("task_key_file_again.bmp", key_file_again),
    ("task_second_key_file.bmp", second_key_file),
    ("task_delete_certificate.bmp", delete_certificate),
    ("mode_encrypt.bmp", lambda: padlock(False)),
    ("mode_decrypt.bmp", lambda: padlock(True)),
]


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
    for name, draw in WINDOW_PICTURES:
        write_bmp32(os.path.join(folder, name), 32, 32, render(draw()))
