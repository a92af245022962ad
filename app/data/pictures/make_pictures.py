#!/usr/bin/env python3
"""Draws the program's pictures: the splash and about pictures, the menu
icons, the direction pictures r.bmp, l.bmp, u.bmp, d.bmp and the protocol
logo. Standard library only; run it in this folder and commit the files.

Shapes are drawn four times larger and scaled down, which smooths the edges.
"""
import math
import struct
import zlib

SS = 4  # supersampling factor

# The program's colours (the application's colour scheme, as RGB).
FORM = (0xDF, 0xE2, 0xFD)
FIELD = (0xF3, 0xF7, 0xFE)
LABEL = (0x00, 0x00, 0x9D)
MAIN = (0xC5, 0xCA, 0xFC)
GREEN = (0x00, 0xEA, 0x00)
RED = (0xFF, 0x00, 0x00)
WHITE = (255, 255, 255)
DARK = (0x20, 0x28, 0x60)
ACCENT = (0xFF, 0x80, 0x00)
GREY = (0x70, 0x78, 0x90)

# A 5 x 7 font for the few texts the pictures carry.
FONT = {
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'P': ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'D': ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'H': ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    ' ': ["00000"] * 7,
    '-': ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
}


class Canvas:
    """A picture drawn at SS times its size."""

    def __init__(self, width, height, background):
        self.width, self.height = width, height
        self.w, self.h = width * SS, height * SS
        self.px = [list(background) for _ in range(self.w * self.h)]

    def put(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.w and 0 <= y < self.h:
            p = self.px[y * self.w + x]
            for i in range(3):
                p[i] = round(p[i] * (1 - alpha) + colour[i] * alpha)

    # Coordinates below are in final pixels (floats allowed).
    def rect(self, x0, y0, x1, y1, colour):
        for y in range(int(y0 * SS), int(y1 * SS)):
            for x in range(int(x0 * SS), int(x1 * SS)):
                self.put(x, y, colour)

    def vertical_gradient(self, top, bottom):
        for y in range(self.h):
            t = y / max(1, self.h - 1)
            c = tuple(round(top[i] * (1 - t) + bottom[i] * t) for i in range(3))
            for x in range(self.w):
                self.px[y * self.w + x] = list(c)

    def disc(self, cx, cy, r, colour):
        for y in range(int((cy - r) * SS), int((cy + r) * SS) + 1):
            for x in range(int((cx - r) * SS), int((cx + r) * SS) + 1):
                if (x / SS - cx) ** 2 + (y / SS - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def ring(self, cx, cy, r, width, colour, start=0.0, end=360.0):
        for y in range(int((cy - r - width) * SS), int((cy + r + width) * SS) + 1):
            for x in range(int((cx - r - width) * SS), int((cx + r + width) * SS) + 1):
                dx, dy = x / SS - cx, y / SS - cy
                d = math.hypot(dx, dy)
                if abs(d - r) <= width / 2:
                    a = math.degrees(math.atan2(-dy, dx)) % 360
                    if start <= a <= end:
                        self.put(x, y, colour)

    def polygon(self, points, colour):
        pts = [(x * SS, y * SS) for x, y in points]
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(int(xs[i]), int(xs[i + 1]) + 1):
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)
        self.disc(x0, y0, width / 2, colour)
        self.disc(x1, y1, width / 2, colour)

    def polyline(self, points, width, colour):
        for a, b in zip(points, points[1:]):
            self.line(a[0], a[1], b[0], b[1], width, colour)

    def text(self, x, y, text, cell, colour):
        """Block letters, each font pixel a cell x cell square."""
        for ch in text:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == '1':
                        self.rect(x + col * cell, y + row * cell, x + (col + 1) * cell, y + (row + 1) * cell, colour)
            x += 6 * cell

    def pixels(self):
        """The picture at its own size: each pixel the mean of its SS x SS block."""
        out = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                acc = [0, 0, 0]
                for sy in range(SS):
                    base = (y * SS + sy) * self.w + x * SS
                    for sx in range(SS):
                        p = self.px[base + sx]
                        acc[0] += p[0]; acc[1] += p[1]; acc[2] += p[2]
                row.append(tuple(round(a / (SS * SS)) for a in acc))
            out.append(row)
        return out


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def write_bmp(path, rows):
    """24-bit uncompressed, bottom-up, rows padded to four bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b'\x00' * (stride - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def curve_points(x0, y0, w, h, n=60):
    """A force-travel curve: a steep rise that bends over into a plateau."""
    pts = []
    for i in range(n + 1):
        t = i / n
        v = 1 - math.exp(-4.2 * t) + 0.08 * math.sin(t * math.pi)
        pts.append((x0 + t * w, y0 + h - v * h * 0.92))
    return pts


def splash():
    c = Canvas(480, 270, MAIN)
    c.vertical_gradient((0x2A, 0x34, 0x8C), (0x7C, 0x86, 0xE8))
    # chart plate with the curve and its tolerance frame
    c.rect(250, 40, 450, 200, FIELD)
    c.rect(250, 40, 451, 41, GREY); c.rect(250, 199, 451, 200, GREY)
    c.rect(250, 40, 251, 200, GREY); c.rect(450, 40, 451, 200, GREY)
    for i in range(1, 4):
        c.rect(250 + i * 50, 41, 251 + i * 50, 199, (0xD8, 0xDC, 0xF0))
        c.rect(251, 40 + i * 40, 450, 41 + i * 40, (0xD8, 0xDC, 0xF0))
    c.rect(380, 56, 440, 58, GREEN); c.rect(380, 84, 440, 86, GREEN)
    c.rect(380, 56, 382, 86, GREEN); c.rect(438, 56, 440, 86, GREEN)
    c.polyline(curve_points(262, 60, 178, 130), 3, LABEL)
    c.text(30, 70, "TORVANE", 5, WHITE)
    c.rect(30, 118, 232, 121, ACCENT)
    c.text(30, 140, "PRUEFSTAND", 2, (0xE8, 0xEA, 0xFF))
    c.text(30, 230, "MATERIAL UND KOMPONENTEN", 1.5, (0xC8, 0xCC, 0xF4))
    return c.pixels()


def about():
    c = Canvas(128, 128, FORM)
    c.disc(64, 64, 58, LABEL)
    c.disc(64, 64, 50, FIELD)
    c.ring(64, 64, 40, 6, (0xC0, 0xC6, 0xF0), 30, 150)
    c.ring(64, 64, 40, 6, GREEN, 150, 215)
    c.ring(64, 64, 40, 6, RED, 325, 360)
    c.ring(64, 64, 40, 6, RED, 0, 30)
    c.line(64, 64, 86, 36, 4, DARK)
    c.disc(64, 64, 7, ACCENT)
    c.rect(44, 92, 84, 96, LABEL)
    return c.pixels()


def logo():
    c = Canvas(220, 88, WHITE)
    c.disc(44, 44, 36, LABEL)
    c.disc(44, 44, 29, WHITE)
    c.polyline(curve_points(24, 26, 42, 36, 30), 4, ACCENT)
    c.text(90, 28, "TORVANE", 2.8, LABEL)
    c.rect(90, 54, 207, 56, ACCENT)
    c.text(90, 62, "PRUEFTECHNIK", 1.4, GREY)
    return c.pixels()


def arrow(direction):
    """A direction picture: a bold arrow in a square, pointing right, left, up or down."""
    c = Canvas(32, 32, FORM)
    shape = [(5, 12), (17, 12), (17, 5), (28, 16), (17, 27), (17, 20), (5, 20)]
    turn = {'r': 0, 'd': 90, 'l': 180, 'u': 270}[direction]
    a = math.radians(turn)
    pts = [(16 + (x - 16) * math.cos(a) - (y - 16) * math.sin(a),
            16 + (x - 16) * math.sin(a) + (y - 16) * math.cos(a)) for x, y in shape]
    c.polygon(pts, LABEL)
    return c.pixels()


def icon(kind):
    c = Canvas(24, 24, FORM)
    if kind == 'open':  # a folder
        c.polygon([(2, 7), (9, 7), (11, 9), (21, 9), (21, 19), (2, 19)], (0xE8, 0xB0, 0x30))
        c.polygon([(2, 11), (22, 11), (20, 19), (2, 19)], (0xF6, 0xCC, 0x50))
    elif kind == 'exit':  # a door with an arrow
        c.rect(4, 3, 13, 21, GREY); c.rect(5, 4, 12, 20, FIELD)
        c.line(10, 12, 20, 12, 2.2, RED); c.polygon([(17, 8), (22, 12), (17, 16)], RED)
    elif kind == 'new':  # a sheet with a plus
        c.polygon([(5, 2), (15, 2), (19, 6), (19, 22), (5, 22)], WHITE)
        c.polyline([(5, 2), (15, 2), (19, 6), (19, 22), (5, 22), (5, 2)], 1, GREY)
        c.line(12, 8, 12, 17, 2.4, GREEN); c.line(7.5, 12.5, 16.5, 12.5, 2.4, GREEN)
    elif kind == 'settings':  # a gear
        for i in range(8):
            a = math.radians(i * 45)
            c.line(12 + 6 * math.cos(a), 12 + 6 * math.sin(a), 12 + 10 * math.cos(a), 12 + 10 * math.sin(a), 3.4, GREY)
        c.disc(12, 12, 7.5, GREY); c.disc(12, 12, 3, FORM)
    elif kind == 'plan':  # a clipboard with lines
        c.rect(5, 4, 19, 22, (0xB8, 0x86, 0x50)); c.rect(7, 6, 17, 20, WHITE)
        c.rect(9, 2, 15, 6, GREY)
        for y in (10, 13, 16):
            c.rect(8.5, y, 15.5, y + 1.2, LABEL)
    elif kind == 'search':  # a magnifier
        c.ring(10, 10, 6, 2.4, LABEL); c.line(14.5, 14.5, 20.5, 20.5, 3.2, LABEL)
    elif kind == 'samples':  # a list
        for y in (5, 11, 17):
            c.rect(3, y, 6, y + 3, LABEL); c.rect(8, y + 0.5, 21, y + 2.5, GREY)
    elif kind == 'series':  # a grid of readings
        c.rect(3, 4, 21, 20, WHITE)
        c.rect(3, 4, 21, 8, LABEL)
        for y in (12, 16):
            c.rect(3, y, 21, y + 1, GREY)
        c.rect(11, 4, 12, 20, GREY)
    elif kind == 'graph':  # a chart with a curve
        c.rect(3, 3, 4.5, 21, DARK); c.rect(3, 19.5, 21, 21, DARK)
        c.polyline(curve_points(5, 4, 15, 14, 16), 1.8, RED)
    elif kind == 'tester':  # a person
        c.disc(12, 7, 4, LABEL); c.polygon([(4, 21), (6, 14), (18, 14), (20, 21)], LABEL)
    elif kind == 'info':  # an i in a circle
        c.disc(12, 12, 10, LABEL); c.disc(12, 7, 1.6, WHITE); c.rect(10.8, 10, 13.2, 18, WHITE)
    elif kind == 'motor':  # a wheel with a turning arrow
        c.ring(12, 12, 7, 2.4, GREY, 40, 330); c.polygon([(17, 2), (21, 8), (14, 8)], GREY)
        c.disc(12, 12, 2.5, DARK)
    return c.pixels()


ICONS = ['open', 'exit', 'new', 'settings', 'plan', 'search', 'samples', 'series', 'graph', 'tester', 'info', 'motor']

if __name__ == '__main__':
    write_png('splash.png', splash())
    write_png('about.png', about())
    write_bmp('logo.bmp', logo())
    for d in 'rlud':
        write_bmp(d + '.bmp', arrow(d))
    for kind in ICONS:
        write_png('menu_' + kind + '.png', icon(kind))
