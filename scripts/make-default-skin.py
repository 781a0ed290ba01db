#!/usr/bin/env python3
"""Draws TessaLoom's default skin: the images the panel widgets ask for by name, each with its
description, and the font styles of global.txt. Everything is drawn here from simple shapes,
so the skin is ours; run it again after changing a shape:

  scripts/make-default-skin.py [OUT_FOLDER]   (default: skins/default beside this script's folder)

Only the standard library is used. Shapes are antialiased by 4 x 4 supersampling.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SS = 4  # supersampling per axis


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples, a = 255 opaque."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    Path(path).write_bytes(data)


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.w, self.h = width, height
        self.px = [[fill for _ in range(width)] for _ in range(height)]

    def over(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = colour
        a = a * coverage  # 0..255
        dr, dg, db, da = self.px[y][x]
        out_a = a + da * (1 - a / 255.0)
        if out_a <= 0:
            return
        mix = lambda s, d: int(round((s * a + d * da * (1 - a / 255.0)) / out_a))
        self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(out_a)))

    def shape(self, x0, y0, x1, y1, inside, colour):
        """Fills the pixels of the box whose supersamples satisfy inside(x, y)."""
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                n = sum(1 for sy in range(SS) for sx in range(SS)
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS))
                self.over(x, y, colour, n / (SS * SS))

    def circle(self, cx, cy, radius, colour):
        self.shape(cx - radius, cy - radius, cx + radius, cy + radius,
                   lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius, colour)

    def rect(self, x0, y0, x1, y1, colour):
        self.shape(x0, y0, x1, y1, lambda x, y: x0 <= x < x1 and y0 <= y < y1, colour)

    def round_rect(self, x0, y0, x1, y1, radius, colour):
        def inside(x, y):
            if not (x0 <= x < x1 and y0 <= y < y1):
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self.shape(x0, y0, x1, y1, inside, colour)

    def line(self, ax, ay, bx, by, width, colour):
        def inside(x, y):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
        self.shape(min(ax, bx) - width, min(ay, by) - width, max(ax, bx) + width, max(ay, by) + width, inside, colour)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if 0 <= ox + x < self.w and 0 <= oy + y < self.h:
                    self.px[oy + y][ox + x] = other.px[y][x]


DARK = (46, 52, 60, 255)
MID = (92, 102, 116, 255)
LIGHT = (200, 208, 220, 255)
ACCENT = (236, 150, 40, 255)
LED_ON = (90, 230, 110, 255)
LED_OFF = (36, 70, 44, 255)


def knob_strip(size, frames):
    strip = Canvas(size, size * frames)
    for f in range(frames):
        c = Canvas(size, size)
        r = size / 2 - 1
        c.circle(size / 2, size / 2, r, DARK)
        c.circle(size / 2, size / 2, r - 2, MID)
        # The pointer turns through 300 degrees, from seven o'clock to five o'clock.
        angle = math.radians(-150 + 300 * f / (frames - 1))
        px = size / 2 + math.sin(angle) * (r - 3)
        py = size / 2 - math.cos(angle) * (r - 3)
        c.line(size / 2, size / 2, px, py, max(2.0, size / 12), ACCENT)
        strip.paste(c, 0, f * size)
    return strip


def two_frames(w, h, draw):
    strip = Canvas(w, 2 * h)
    for f in range(2):
        c = Canvas(w, h)
        draw(c, f == 1)
        strip.paste(c, 0, f * h)
    return strip


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / 'skins' / 'default'
    out.mkdir(parents=True, exist_ok=True)

    def save(name, canvas, description):
        write_png(out / f'{name}.png', canvas.w, canvas.h, canvas.px)
        (out / f'{name}.txt').write_text(description)

    # Panel background: a quiet grey tile, repeated.
    bg = Canvas(64, 64)
    for y in range(64):
        for x in range(64):
            v = 62 + ((x * 7 + y * 13) % 5)
            bg.px[y][x] = (v, v + 4, v + 10, 255)
    save('background', bg, '; the panel background, repeated over the whole panel\ntiled true\n')

    save('knob_med', knob_strip(32, 31), 'type knob\nframe_size 32 32\nmouse_response vertical\n')
    save('knob_sm', knob_strip(20, 31), 'type knob\nframe_size 20 20\nmouse_response vertical\n')

    # Sliders: frame 0 is the track; the handle lies beside it (handle_rect), moved along the range.
    vs = Canvas(20, 112)
    vs.round_rect(8, 4, 12, 96, 2, DARK)
    vs.round_rect(1, 100, 19, 112, 3, LIGHT)
    vs.rect(3, 105, 17, 107, ACCENT)
    save('vslider_med', vs,
         'type slider\nframe_size 20 100\nhandle_rect 0 100 20 112\nhandle_range 0 88\nmouse_response vertical\n')
    hs = Canvas(112, 20)
    hs.round_rect(4, 8, 96, 12, 2, DARK)
    hs.round_rect(100, 1, 112, 19, 3, LIGHT)
    hs.rect(105, 3, 107, 17, ACCENT)
    save('hslider_med', hs,
         'type slider\nframe_size 100 20\nhandle_rect 100 0 112 20\nhandle_range 0 88\nmouse_response horizontal\n')

    def button(c, on):
        c.round_rect(1, 1, c.w - 1, c.h - 1, 4, DARK)
        c.round_rect(3, 3, c.w - 3, c.h - 3, 3, ACCENT if on else MID)
    save('button', two_frames(32, 20, button), 'type animated\nframe_size 32 20\nmouse_response click\n')
    save('button_sm', two_frames(16, 12, button), 'type animated\nframe_size 16 12\nmouse_response click\n')

    def led(c, on):
        c.circle(c.w / 2, c.h / 2, c.w / 2 - 0.5, DARK)
        c.circle(c.w / 2, c.h / 2, c.w / 2 - 2, LED_ON if on else LED_OFF)
    save('led', two_frames(12, 12, led), 'type animated\nframe_size 12 12\n')

    # A toggle switch: a dark slot with the lever down (off) or up (on, lit).
    def switch(c, on):
        c.round_rect(5, 1, c.w - 5, c.h - 1, 4, DARK)
        y = 3 if on else c.h / 2 + 1
        c.round_rect(7, y, c.w - 7, y + c.h / 2 - 4, 2, ACCENT if on else LIGHT)
    save('switch', two_frames(20, 28, switch), 'type animated\nframe_size 20 28\nmouse_response click\n')

    # The joystick's puck: a ringed disc with a bright centre, moved about inside its control.
    puck = Canvas(24, 24)
    puck.circle(12, 12, 11.5, DARK)
    puck.circle(12, 12, 9.5, MID)
    puck.circle(12, 12, 4, ACCENT)
    save('joystick_knob', puck, 'type knob\nframe_size 24 24\n')

    # The rotary switch of a List Entry: frames cover a full turn clockwise from three o'clock
    # (frame k points at 360 * k / 64 degrees, the screen's y growing downwards), as the
    # switch's positions are placed around it.
    frames, size = 64, 36
    rotary = Canvas(size, size * frames)
    for f in range(frames):
        c = Canvas(size, size)
        r = size / 2 - 1
        c.circle(size / 2, size / 2, r, DARK)
        c.circle(size / 2, size / 2, r - 3, MID)
        angle = 2 * math.pi * f / frames
        c.line(size / 2, size / 2, size / 2 + math.cos(angle) * (r - 2), size / 2 + math.sin(angle) * (r - 2), 3, ACCENT)
        c.circle(size / 2, size / 2, 3, DARK)
        rotary.paste(c, 0, f * size)
    save('switch_rotary', rotary, 'type knob\nframe_size 36 36\nmouse_response rotary\n')

    # Step arrows beside a List Entry's text: a button with a triangle, lit while pressed.
    def arrow(pointing_right):
        def draw(c, on):
            c.round_rect(1, 1, c.w - 1, c.h - 1, 3, DARK)
            c.round_rect(2, 2, c.w - 2, c.h - 2, 2, ACCENT if on else MID)
            tip, back = (c.w - 5, 5) if pointing_right else (5, c.w - 5)
            top, bottom, mid = 3.5, c.h - 3.5, c.h / 2

            def inside(x, y):
                t = (x - back) / (tip - back)  # 0 at the back, 1 at the tip
                half = (bottom - top) / 2 * (1 - t)
                return 0 <= t <= 1 and abs(y - mid) <= half
            c.shape(0, 0, c.w, c.h, inside, LIGHT)
        return draw
    save('arrow_left', two_frames(16, 14, arrow(False)), 'type animated\nframe_size 16 14\nmouse_response click\n')
    save('arrow_right', two_frames(16, 14, arrow(True)), 'type animated\nframe_size 16 14\nmouse_response click\n')

    # Bar graph: frame 0 fully lit, frame 1 unlit.
    bar = Canvas(10, 120)
    for f, colour in ((0, LED_ON), (1, LED_OFF)):
        bar.rect(0, f * 60, 10, f * 60 + 60, DARK)
        for seg in range(14):
            y = f * 60 + 2 + seg * 4
            bar.rect(2, y, 8, y + 3, colour)
    # Lit height = segments x 4 + 3 - 1 (the 2-pixel border below the first one): 0 to 14 whole
    # segments, the last one lit only at full scale.
    save('bar_graph1', bar, 'type bargraph\nframe_size 10 60\nsegment 3 4\nsegment_count 13\n')

    # Group box lines: a 17 x 17 frame whose quarters (8 x 8, one pixel apart) are the four rounded
    # corners, the horizontal line below it and the vertical line to its right, 2 pixels thick;
    # line ends 4 pixels long.
    t, fw, fh = 2, 17, 17
    lines = Canvas(fw + t, fh + t)
    corners = Canvas(fw, fh)
    corners.round_rect(0, 0, fw, fh, 5, LIGHT)
    for y in range(fh):
        for x in range(fw):
            if t <= x < fw - t and t <= y < fh - t:
                corners.px[y][x] = (0, 0, 0, 0)
    lines.paste(corners, 0, 0)
    lines.rect(0, fh, fw, fh + t, LIGHT)
    lines.rect(fw, 0, fw + t, fh, LIGHT)
    save('lines', lines, 'frame_size 17 17\nline_end_length 4\n')

    (out / 'global.txt').write_text("""; TessaLoom default skin: font styles by category.
; Colours are COLORREF numbers: #BBGGRR in hexadecimal.
FONT_CATEGORY normal
font-family 'DejaVu Sans', Arial
font-size 12
font-color #F0E8E0

FONT_CATEGORY 'heading 1'
font-family 'DejaVu Sans', Arial
font-size 16
font-weight bold
font-color #FFFFFF

FONT_CATEGORY 'heading 2'
font-family 'DejaVu Sans', Arial
font-size 14
font-weight bold
font-color #F0E8E0

FONT_CATEGORY 'heading 3'
font-family 'DejaVu Sans', Arial
font-size 12
font-weight bold
font-color #D0C8C0

FONT_CATEGORY 'user 1'
font-family 'DejaVu Sans', Arial
font-size 11
font-color #28A0EC

FONT_CATEGORY 'user 2'
font-family 'DejaVu Sans', Arial
font-size 11
font-style italic
font-color #D0C8C0

FONT_CATEGORY 'user 3'
font-family 'DejaVu Sans Mono', 'Courier New'
font-size 11
font-color #6EE65A

FONT_CATEGORY control_label
font-family 'DejaVu Sans', Arial
font-size 11
font-color #E0D8D0
text-align center

FONT_CATEGORY control_edit
font-family 'DejaVu Sans', Arial
font-size 11
font-color #000000
background-color #FFFFFF

FONT_CATEGORY switch_label
font-family 'DejaVu Sans', Arial
font-size 10
font-color #E0D8D0

FONT_CATEGORY selector_text
font-family 'DejaVu Sans', Arial
font-size 11
font-color #000000
background-color #F0F0F0

FONT_CATEGORY tty
font-family 'DejaVu Sans Mono', 'Courier New'
font-size 11
font-color #6EE65A
background-color #101010

FONT_CATEGORY panel_group
font-family 'DejaVu Sans', Arial
font-size 11
font-weight bold
font-color #DCE0E8

FONT_CATEGORY properties_heading
font-family 'DejaVu Sans', Arial
font-size 11
font-weight bold
font-color #000000
background-color #D0D0D0
""")


if __name__ == '__main__':
    main()
