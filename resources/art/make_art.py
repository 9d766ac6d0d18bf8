#!/usr/bin/env python3
"""Draws the program's pictures: the main window background (400 x 400, 24 bits),
the About box picture (32 x 32, 256 colours), each once more at twice the size for
screens above 96 DPI (background@2x.bmp, about@2x.bmp), and the icon (16, 20, 24, 32,
40, 48 and 64 pixels: the sizes Windows asks for at 100, 125, 150 and 200 %).

Plain Python 3, no third-party modules: shapes are drawn with supersampled coverage,
text with the small bitmap font below, and the files are written as BMP and ICO by
hand. Run it from anywhere; it writes next to itself:

    python3 resources/art/make_art.py
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 capital font (some glyphs narrower). '#' is ink.
FONT = {
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'B': ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    'D': ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    'G': [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    'H': ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'I': ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    'J': ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    'K': ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'N': ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'Q': [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    'X': ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    'Y': ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    'Z': ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    '.': ["..", "..", "..", "..", "..", "##", "##"],
    '-': ["....", "....", "....", "####", "....", "....", "...."],
    '>': ["#...", ".#..", "..#.", "...#", "..#.", ".#..", "#..."],
    '/': ["....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."],
    ' ': ["...", "...", "...", "...", "...", "...", "..."],
}


def text_width(text, scale, gap=1):
    return sum((len(FONT[c][0]) + gap) * scale for c in text) - gap * scale


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hexcolour(h):
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


class Canvas:
    """Linear-ish RGBA in 0..1 floats; alpha only matters for the icon."""

    def __init__(self, w, h, colour=(0, 0, 0), alpha=1.0):
        self.w, self.h = w, h
        self.px = [[list(colour) + [alpha] for _ in range(w)] for _ in range(h)]

    def blend(self, x, y, colour, cover):
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        p = self.px[y][x]
        a = min(1.0, cover)
        out_a = a + p[3] * (1 - a)
        if out_a <= 0:
            return
        for i in range(3):
            p[i] = (colour[i] * a + p[i] * p[3] * (1 - a)) / out_a
        p[3] = out_a

    def shape(self, box, inside, colour, ss=4, opacity=1.0):
        """Fills the points where inside(x, y) holds, within box (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = [int(math.floor(v)) for v in box[:2]] + [int(math.ceil(v)) for v in box[2:]]
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                n = 0
                for j in range(ss):
                    for i in range(ss):
                        if inside(x + (i + 0.5) / ss, y + (j + 0.5) / ss):
                            n += 1
                if n:
                    self.blend(x, y, colour, opacity * n / (ss * ss))

    def mask(self, cover, colour, opacity=1.0):
        """cover: dict (x, y) -> 0..1, composited once (no double coverage at joints)."""
        for (x, y), c in cover.items():
            self.blend(x, y, colour, opacity * c)

    def rect(self, x0, y0, x1, y1, colour, opacity=1.0):
        """Exact-area fill of an axis-aligned rectangle with fractional edges."""
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            cy = min(y1, y + 1) - max(y0, y)
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                cx = min(x1, x + 1) - max(x0, x)
                self.blend(x, y, colour, opacity * cx * cy)

    def text(self, x, y, text, scale, colour, gap=1, shadow=None):
        if shadow:
            self.text(x + scale * 0.5, y + scale * 0.5, text, scale, shadow, gap)
        for c in text:
            glyph = FONT[c]
            for row, line in enumerate(glyph):
                for col, ink in enumerate(line):
                    if ink == '#':
                        self.rect(x + col * scale, y + row * scale,
                                  x + (col + 1) * scale, y + (row + 1) * scale, colour)
            x += (len(glyph[0]) + gap) * scale

    def text_centred(self, cx, y, text, scale, colour, gap=1, shadow=None):
        self.text(cx - text_width(text, scale, gap) / 2.0, y, text, scale, colour, gap, shadow)


class Scaled:
    """Draws on canvas in coordinates k times smaller than its pixels, so one drawing
    gives the picture at any size; shapes are still sampled at the canvas's pixels."""

    def __init__(self, canvas, k):
        self.canvas, self.k = canvas, k

    def shape(self, box, inside, colour, opacity=1.0):
        k = self.k
        self.canvas.shape([v * k for v in box], lambda x, y: inside(x / k, y / k), colour, opacity=opacity)

    def stroke(self, points, width, colour):
        k = self.k
        self.canvas.mask(stroke_cover([(x * k, y * k) for x, y in points], width * k), colour)

    def text(self, x, y, text, scale, colour, shadow=None):
        self.canvas.text(x * self.k, y * self.k, text, scale * self.k, colour, shadow=shadow)

    def text_centred(self, cx, y, text, scale, colour, shadow=None):
        self.canvas.text_centred(cx * self.k, y * self.k, text, scale * self.k, colour, shadow=shadow)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def ring(inside_outer, inside_inner):
    return lambda x, y: inside_outer(x, y) and not inside_inner(x, y)


def stroke_cover(points, width, ss=4, cover=None):
    """Coverage of a polyline stroked with round joints, as a dict (x, y) -> 0..1."""
    cover = {} if cover is None else cover
    r = width / 2.0
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        vx, vy = bx - ax, by - ay
        ll = vx * vx + vy * vy or 1e-9
        for y in range(int(min(ay, by) - r - 1), int(max(ay, by) + r + 2)):
            for x in range(int(min(ax, bx) - r - 1), int(max(ax, bx) + r + 2)):
                n = 0
                for j in range(ss):
                    for i in range(ss):
                        px, py = x + (i + 0.5) / ss, y + (j + 0.5) / ss
                        t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / ll))
                        dx, dy = px - (ax + t * vx), py - (ay + t * vy)
                        if dx * dx + dy * dy <= r * r:
                            n += 1
                if n:
                    c = n / (ss * ss)
                    if c > cover.get((x, y), 0):
                        cover[(x, y)] = c
    return cover


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def wave(x):
    """The sound shown everywhere: two partials under a soft swell."""
    return (math.sin(x * 2 * math.pi * 2.0) * 0.7 + math.sin(x * 2 * math.pi * 5.0 + 1.0) * 0.3) \
        * (0.35 + 0.65 * math.sin(math.pi * x))


# ---------------------------------------------------------------- background

def background(k=1):
    """The picture at k times its size; the drawing below is in 400 x 400 coordinates."""
    W = H = 400 * k
    top, bottom = hexcolour("14233f"), hexcolour("1d5670")
    canvas = Canvas(W, H)
    for y in range(H):
        col = mix(top, bottom, y / (H - 1))
        for x in range(W):
            p = canvas.px[y][x]
            p[0], p[1], p[2] = col
    c = Scaled(canvas, k)
    white = (1, 1, 1)
    gold = hexcolour("ffc94a")
    pale = hexcolour("9fd8ee")
    shadow = hexcolour("0a1222")

    # What shows is about 390 x 340 from the top-left: keep everything inside.
    cx = 195
    c.text_centred(cx, 16, "VORN QSX", 5, gold, shadow=shadow)
    c.text_centred(cx, 60, "SOUND CONVERTER", 2, white, shadow=shadow)

    # WAV -> QSX: a smooth wave turns into a stepped, packed one.
    panel_y0, panel_y1 = 88, 158
    c.shape((18, panel_y0, 372, panel_y1), rounded_rect(18, panel_y0, 372, panel_y1, 10),
            hexcolour("0c1a30"), opacity=0.55)
    mid = (panel_y0 + panel_y1) / 2.0 - 4
    # One point per pixel of the picture drawn.
    pts = [(30 + t, mid - 22 * wave(t / 120.0)) for t in (i / k for i in range(120 * k + 1))]
    c.stroke(pts, 2.6, pale)
    c.text_centred(90, panel_y1 - 17, ".WAV", 2, pale)
    # Arrow.
    c.shape((172, mid - 12, 218, mid + 12),
            polygon([(172, mid - 4), (202, mid - 4), (202, mid - 12), (218, mid),
                     (202, mid + 12), (202, mid + 4), (172, mid + 4)]), gold)
    # The packed wave: the same sound held in steps.
    steps = []
    for i in range(0, 121, 6):
        y = mid - 22 * round(wave(i / 120.0) * 6) / 6.0
        x = 240 + i * 1.0
        if steps:
            steps.append((x, steps[-1][1]))
        steps.append((x, y))
    c.stroke(steps, 2.6, gold)
    c.text_centred(300, panel_y1 - 17, ".QSX", 2, gold)

    # The drop zone: a dashed tray with an arrow falling into it.
    z0x, z0y, z1x, z1y = 40, 172, 350, 296
    c.shape((z0x, z0y, z1x, z1y), rounded_rect(z0x, z0y, z1x, z1y, 14), hexcolour("ffffff"), opacity=0.07)
    outer = rounded_rect(z0x, z0y, z1x, z1y, 14)
    inner = rounded_rect(z0x + 2.5, z0y + 2.5, z1x - 2.5, z1y - 2.5, 11.5)
    dash = 14.0

    def dashed(x, y):
        # Dashes along the border: alternate by position along the longer side.
        along = x if (y < z0y + 16 or y > z1y - 16) else y
        return ring(outer, inner)(x, y) and (along // dash) % 2 == 0
    c.shape((z0x, z0y, z1x, z1y), dashed, pale)

    ax = 82
    c.shape((ax - 22, 190, ax + 22, 246),
            polygon([(ax - 8, 190), (ax + 8, 190), (ax + 8, 218), (ax + 20, 218),
                     (ax, 244), (ax - 20, 218), (ax - 8, 218)]), gold)
    c.shape((ax - 24, 250, ax + 24, 262),
            polygon([(ax - 24, 250), (ax - 20, 250), (ax - 20, 258), (ax + 20, 258),
                     (ax + 20, 250), (ax + 24, 250), (ax + 24, 262), (ax - 24, 262)]), gold)
    c.text(120, 196, "DROP WAV FILES", 2, white, shadow=shadow)
    c.text(120, 220, "AND FOLDERS", 2, white, shadow=shadow)
    c.text(120, 244, "HERE", 2, white, shadow=shadow)
    c.text(120, 272, "SUBFOLDERS ARE INCLUDED", 1, pale)

    # The lowest drawing: app/mainwindow.h's kPictureContentHeight keeps it in view.
    c.text_centred(cx, 310, "OR USE FILE > CONVERT FILES...", 1, pale)
    return canvas


# ---------------------------------------------------------------- icon art

def badge(size, frame=True, square=False):
    """The program's badge: a rounded tile with a wave running into packed steps.
    square fills the corners too, for places where nothing can show through."""
    c = Canvas(size, size, (0, 0, 0), alpha=0.0)
    s = size / 32.0
    inset = 0.0 if square else 1.0 * s
    radius = 0.0 if square else 6 * s
    tile = rounded_rect(inset, inset, size - inset, size - inset, radius)
    # Gradient tile: draw it row by row so the colour follows y.
    top, bottom = hexcolour("2a6f9a"), hexcolour("14233f")
    for y in range(size):
        col = mix(top, bottom, y / max(1, size - 1))
        c.shape((0, y, size - 1, y), lambda px, py, yy=y: tile(px, py) and yy <= py < yy + 1, col)
    if frame:
        c.shape((0, 0, size, size), ring(tile, rounded_rect(inset + s, inset + s, size - inset - s,
                                                            size - inset - s, max(0.0, radius - s))),
                hexcolour("9fd8ee"), opacity=0.8)
    mid = size * 0.5
    amp = 8.5 * s
    width = max(1.3, 2.2 * s)
    left = [(5 * s + i * (11 * s) / 40.0, mid - amp * wave(i / 40.0 * 0.5)) for i in range(41)]
    c.mask(stroke_cover(left, width), hexcolour("bfe8f7"))
    steps = []
    n = 4 if size < 24 else 6
    for i in range(n + 1):
        t = 0.5 + 0.5 * i / n
        x = 16 * s + (11 * s) * i / n
        y = mid - amp * round(wave(t) * 3) / 3.0
        if steps:
            steps.append((x, steps[-1][1]))
        steps.append((x, y))
    c.mask(stroke_cover(steps, width), hexcolour("ffc94a"))
    return c


# ---------------------------------------------------------------- writers

def to_bytes(v):
    return max(0, min(255, int(round(v * 255))))


def write_bmp24(path, c):
    row = (c.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(c.h - 1, -1, -1):
        line = bytearray()
        for x in range(c.w):
            r, g, b, _ = c.px[y][x]
            line += bytes((to_bytes(b), to_bytes(g), to_bytes(r)))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, c.w, c.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def median_cut(colours, count):
    """A palette of at most count colours for the given (r, g, b) 0..255 tuples."""
    boxes = [list(colours)]
    while len(boxes) < count:
        spans = []
        for i, box in enumerate(boxes):
            if len(set(box)) < 2:
                continue
            ranges = [max(p[k] for p in box) - min(p[k] for p in box) for k in range(3)]
            spans.append((max(ranges), i, ranges.index(max(ranges))))
        if not spans:
            break
        _, i, k = max(spans)
        box = sorted(boxes.pop(i), key=lambda p: p[k])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(int(round(sum(p[k] for p in box) / len(box))) for k in range(3)) for box in boxes]


def write_bmp8(path, c, matte):
    """256 colours chosen from the picture itself, nearest colour, no dithering."""
    flat = []
    for y in range(c.h):
        for x in range(c.w):
            r, g, b, a = c.px[y][x]
            flat.append(tuple(to_bytes(v * a + m * (1 - a)) for v, m in zip((r, g, b), matte)))
    pal = median_cut(flat, 256)
    pal += [(0, 0, 0)] * (256 - len(pal))
    row = (c.w + 3) & ~3
    data = bytearray()
    for y in range(c.h - 1, -1, -1):
        for x in range(c.w):
            want = flat[y * c.w + x]
            data.append(min(range(256), key=lambda i: sum((pal[i][k] - want[k]) ** 2 for k in range(3))))
        data += b"\0" * (row - c.w)
    pal_bytes = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in pal)
    off = 14 + 40 + len(pal_bytes)
    header = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, c.w, c.h, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + pal_bytes + data)


def icon_image(c):
    """One ICO entry: a 32-bit BGRA DIB (height doubled) and its 1-bit AND mask."""
    xor = bytearray()
    for y in range(c.h - 1, -1, -1):
        for x in range(c.w):
            r, g, b, a = c.px[y][x]
            xor += bytes((to_bytes(b), to_bytes(g), to_bytes(r), to_bytes(a)))
    mask_row = ((c.w + 31) // 32) * 4
    andmask = bytearray()
    for y in range(c.h - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(c.w):
            if c.px[y][x][3] < 0.5:
                bits[x // 8] |= 0x80 >> (x % 8)
        andmask += bits
    info = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return info + xor + andmask


def write_ico(path, canvases):
    images = [icon_image(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, img in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    write_bmp24(os.path.join(HERE, "background.bmp"), background())
    write_bmp24(os.path.join(HERE, "background@2x.bmp"), background(2))
    # Square: the dialog face colour differs between systems, so no corner may show it.
    for name, size in (("about.bmp", 32), ("about@2x.bmp", 64)):
        write_bmp8(os.path.join(HERE, name), badge(size, frame=True, square=True), (0, 0, 0))
    write_ico(os.path.join(HERE, "qsxdnd.ico"),
              [badge(n) for n in (64, 48, 40, 32, 24)] + [badge(n, frame=False) for n in (20, 16)])


if __name__ == "__main__":
    main()
