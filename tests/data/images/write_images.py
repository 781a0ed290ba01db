#!/usr/bin/env python3
"""Writes BMP and PNG test images with nothing but the standard library, independently of the
readers under test.

  write_images.py OUT_FOLDER

BMP variants (each with an RGB PNG of the same pixels, NAME.ref.png): 24-bit bottom-up and
top-down, 8-bit and 4-bit palette, 1-bit, 32-bit, 16-bit 5-5-5. PNG variants of the pixels in
PNG_EXPECT below: grey, RGB, RGBA, palette with tRNS, 16-bit RGB, interlaced RGB, grey + alpha.
"""
import struct
import sys
import zlib
from pathlib import Path

W, H = 5, 3  # odd width: BMP rows need padding

# Colours of the 8-bit and 4-bit images (index -> (r, g, b)).
PALETTE = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (18, 52, 86), (200, 100, 50), (9, 8, 7)]
INDICES = [[0, 1, 2, 3, 4], [5, 6, 7, 0, 1], [4, 3, 2, 1, 0]]


def colour_pixels():
    return [[PALETTE[i] for i in row] for row in INDICES]


def mono_pixels():
    return [[(255, 255, 255) if (x + y) % 2 else (0, 0, 0) for x in range(W)] for y in range(H)]


def bmp(pixels, bits, top_down=False, palette=None, rgb555=False):
    w, h = len(pixels[0]), len(pixels)
    rows = []
    for row in pixels:
        out = bytearray()
        if bits == 24:
            for r, g, b in row:
                out += bytes((b, g, r))
        elif bits == 32:
            for r, g, b in row:
                out += bytes((b, g, r, 0x5A))  # the fourth byte is not alpha
        elif bits == 16:
            for r, g, b in row:
                out += struct.pack('<H', ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
        else:
            idx = [palette.index(p) for p in row]
            acc, n = 0, 0
            for i in idx:
                acc = (acc << bits) | i
                n += bits
                if n == 8:
                    out.append(acc)
                    acc, n = 0, 0
            if n:
                out.append(acc << (8 - n))
        while len(out) % 4:
            out.append(0)
        rows.append(bytes(out))
    if not top_down:
        rows.reverse()
    table = b''.join(bytes((b, g, r, 0)) for r, g, b in (palette or []))
    data = b''.join(rows)
    offset = 14 + 40 + len(table)
    info = struct.pack('<IiiHHIIiiII', 40, w, -h if top_down else h, 1, bits, 0, len(data), 2835, 2835,
                       len(palette or []), 0)
    return b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + table + data


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(rows, colour_type, depth=8, plte=None, trns=None, interlace=False):
    """rows: lists of per-pixel sample tuples."""
    h, w = len(rows), len(rows[0])
    bpp = len(rows[0][0]) * depth // 8

    def pack(row):
        out = bytearray()
        for px in row:
            for s in px:
                out += struct.pack('>H', s) if depth == 16 else bytes((s,))
        return bytes(out)

    raw = bytearray()
    if interlace:
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        for x0, y0, dx, dy in passes:
            for y in range(y0, h, dy):
                sub = [rows[y][x] for x in range(x0, w, dx)]
                if sub:
                    raw += b'\0' + pack(sub)
    else:
        for row in rows:
            raw += b'\0' + pack(row)
    out = b'\x89PNG\r\n\x1a\n'
    out += chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0, 1 if interlace else 0))
    if plte:
        out += chunk(b'PLTE', b''.join(bytes(c) for c in plte))
    if trns is not None:
        out += chunk(b'tRNS', trns)
    out += chunk(b'IDAT', zlib.compress(bytes(raw)))
    out += chunk(b'IEND', b'')
    del bpp
    return out


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    col, mono = colour_pixels(), mono_pixels()
    bmps = {
        'rgb24': (col, bmp(col, 24)),
        'rgb24_topdown': (col, bmp(col, 24, top_down=True)),
        'pal8': (col, bmp(col, 8, palette=PALETTE)),
        'pal4_topdown': (col, bmp(col, 4, top_down=True, palette=PALETTE)),
        'mono1': (mono, bmp(mono, 1, palette=[(0, 0, 0), (255, 255, 255)])),
        'rgb32': (col, bmp(col, 32)),
    }
    for name, (pixels, data) in bmps.items():
        (out / f'{name}.bmp').write_bytes(data)
        (out / f'{name}.ref.png').write_bytes(png(pixels, 2))
    # 5-5-5 keeps the top five bits of each channel; its reference holds what that shows.
    c555 = [[tuple((v >> 3) * 255 // 31 for v in p) for p in row] for row in col]
    (out / 'rgb16.bmp').write_bytes(bmp(col, 16))
    (out / 'rgb16.ref.png').write_bytes(png(c555, 2))

    (out / 'grey.png').write_bytes(png([[(0x80,), (0,), (255,)]], 0))
    (out / 'rgb.png').write_bytes(png([[(0x12, 0x34, 0x56), (255, 0, 0)]], 2))
    (out / 'rgba.png').write_bytes(png([[(0x12, 0x34, 0x56, 255), (1, 2, 3, 0), (10, 20, 30, 0x40)]], 6))
    (out / 'palette_trns.png').write_bytes(
        png([[(0,), (1,), (2,)]], 3, plte=[(255, 0, 0), (0, 255, 0), (0, 0, 255)], trns=bytes((255, 0, 128))))
    (out / 'rgb16bit.png').write_bytes(png([[(0x1234, 0x5678, 0x9ABC), (0xFFFF, 0, 0x00FF)]], 2, depth=16))
    big = [[((x * 40) & 255, (y * 30) & 255, (x * y) & 255) for x in range(9)] for y in range(9)]
    (out / 'interlaced.png').write_bytes(png(big, 2, interlace=True))
    (out / 'interlaced.ref.png').write_bytes(png(big, 2))
    (out / 'grey_alpha.png').write_bytes(png([[(0x80, 255), (0x40, 0), (0xC0, 0x80)]], 4))


if __name__ == '__main__':
    main()
