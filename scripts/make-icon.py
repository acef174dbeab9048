#!/usr/bin/env python3
"""Draws the window icon (128x128 RGBA PNG): a dark tile with log lines, one of them
highlighted as a search match. Run once; the PNG is committed in assets/."""
import struct
import sys
import zlib

SIZE = 128
SS = 4  # supersampling per axis


def rounded_rect(x, y, x0, y0, x1, y1, r):
    """Whether point (x, y) lies inside the rectangle with rounded corners."""
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# (left, right, colour) of each log line, top to bottom; the fourth is the match.
LINES = [
    (26, 92, (150, 158, 172)),
    (26, 76, (150, 158, 172)),
    (26, 100, (150, 158, 172)),
    (26, 84, (255, 196, 64)),
    (26, 68, (150, 158, 172)),
    (26, 94, (150, 158, 172)),
]
TOP, STEP, THICK = 22, 15, 6.5


def sample(x, y):
    """Colour (r, g, b, a) of one sub-sample."""
    if not rounded_rect(x, y, 4, 4, 124, 124, 24):
        return (0, 0, 0, 0)
    t = y / SIZE
    bg = (int(34 - 10 * t), int(40 - 10 * t), int(52 - 12 * t), 255)
    # the highlighted row's band
    band_top = TOP + 3 * STEP - 5
    if band_top <= y <= band_top + THICK + 10 and 14 <= x <= 114:
        bg = (60, 88, 120, 255)
    for i, (left, right, colour) in enumerate(LINES):
        top = TOP + i * STEP
        if rounded_rect(x, y, left, top, right, top + THICK, THICK / 2):
            return colour + (255,)
    # a gutter mark beside every line, like line numbers
    for i in range(len(LINES)):
        top = TOP + i * STEP
        if rounded_rect(x, y, 12, top + 1, 18, top + THICK - 1, 2.5):
            return (96, 104, 120, 255)
    return bg


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/corvane-icon.png"
    with open(out, "wb") as f:
        f.write(png(render()))
