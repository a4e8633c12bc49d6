#!/usr/bin/env python3
"""Draws the plug-in's logo: a 519 x 676 PNG with a transparent background,
or the square application icon (the emblem alone) at a given size.

The emblem is a "Q": a ring shaded from the page's blue to magenta with a
tail, holding a small note grid on which a wavering sung pitch line (faint)
is pulled onto clean note steps (bright). Below it the word QUAVEL in
rounded strokes. Every shape is a signed distance, so edges are
anti-aliased without supersampling. Standard library only; deterministic.

    python3 resources/images/make_logo.py resources/images/logo.png
    python3 resources/images/make_logo.py --icon 48 resources/images/icons/quavel-48.png

The icon is the emblem drawn at the logo's scale, cut out as a square around
the ring and its halo, and reduced by averaging the area each icon pixel
covers, so thin lines fade instead of breaking up.
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 519, 676

BLUE = (0x3C, 0xA2, 0xDA)
MAGENTA = (0xE6, 0x00, 0x5F)
INK = (0xEA, 0xF6, 0xFB)
DISC_TOP = (0x14, 0x2C, 0x30)
DISC_BOTTOM = (0x08, 0x13, 0x15)

# Premultiplied RGBA, row-major.
R = [0.0] * (WIDTH * HEIGHT)
G = [0.0] * (WIDTH * HEIGHT)
B = [0.0] * (WIDTH * HEIGHT)
A = [0.0] * (WIDTH * HEIGHT)


def coverage(distance, feather=0.5):
    """Area of a pixel inside a shape whose signed distance is given."""
    value = 0.5 - distance / (2.0 * feather)
    return 0.0 if value <= 0.0 else (1.0 if value >= 1.0 else value)


def blend(x, y, colour, alpha):
    if alpha <= 0.0 or not (0 <= x < WIDTH and 0 <= y < HEIGHT):
        return
    i = y * WIDTH + x
    keep = 1.0 - alpha
    R[i] = colour[0] / 255.0 * alpha + R[i] * keep
    G[i] = colour[1] / 255.0 * alpha + G[i] * keep
    B[i] = colour[2] / 255.0 * alpha + B[i] * keep
    A[i] = alpha + A[i] * keep


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0.0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return math.sqrt(ex * ex + ey * ey)


def paint(box, distance_at, colour_at, opacity=1.0, feather=0.5):
    """Composites a shape over the canvas inside box (x0, y0, x1, y1)."""
    x0, y0, x1, y1 = (int(math.floor(box[0])), int(math.floor(box[1])), int(math.ceil(box[2])), int(math.ceil(box[3])))
    for y in range(max(0, y0), min(HEIGHT, y1 + 1)):
        cy = y + 0.5
        for x in range(max(0, x0), min(WIDTH, x1 + 1)):
            cx = x + 0.5
            a = coverage(distance_at(cx, cy), feather) * opacity
            if a > 0.0:
                blend(x, y, colour_at(cx, cy), a)


def stroke(segments, radius, colour_at, opacity=1.0, feather=0.5, clip=None):
    """A stroke with round caps along the given segments (one coverage for
    the union, so joints do not double up)."""
    xs = [p for s in segments for p in (s[0], s[2])]
    ys = [p for s in segments for p in (s[1], s[3])]
    box = (min(xs) - radius - 2, min(ys) - radius - 2, max(xs) + radius + 2, max(ys) + radius + 2)

    def distance_at(x, y):
        d = min(segment_distance(x, y, *s) for s in segments) - radius
        return d if clip is None else max(d, clip(x, y))

    paint(box, distance_at, colour_at, opacity, feather)


def arc_segments(cx, cy, radius, start, end, steps=48):
    """A circular arc (angles in radians, y down) as short segments."""
    points = [(cx + radius * math.cos(start + (end - start) * k / steps),
               cy + radius * math.sin(start + (end - start) * k / steps)) for k in range(steps + 1)]
    return [(points[k][0], points[k][1], points[k + 1][0], points[k + 1][1]) for k in range(steps)]


# ---- emblem ----------------------------------------------------------------

CX, CY = 259.5, 262.0
RING = 168.0
RING_HALF = 18.0
DISC = RING - RING_HALF - 4.0
NOTE = 34.0


def ring_colour(x, y):
    # Blue at the top left, magenta at the bottom right.
    t = ((x - CX) + (y - CY)) / (2.0 * (RING + RING_HALF) * 0.9) + 0.5
    return mix(BLUE, MAGENTA, t)


def disc_distance(x, y):
    return math.hypot(x - CX, y - CY) - DISC


def draw_emblem():
    # Soft halo behind the ring.
    paint((CX - RING - 40, CY - RING - 40, CX + RING + 40, CY + RING + 40),
          lambda x, y: abs(math.hypot(x - CX, y - CY) - RING) - RING_HALF,
          ring_colour, opacity=0.22, feather=14.0)
    # The disc inside the ring.
    paint((CX - DISC, CY - DISC, CX + DISC, CY + DISC), disc_distance,
          lambda x, y: mix(DISC_TOP, DISC_BOTTOM, (y - (CY - DISC)) / (2 * DISC)))
    # Note grid.
    for k in range(-3, 4):
        y = CY + k * NOTE
        stroke([(CX - DISC, y, CX + DISC, y)], 1.0, lambda x, y: BLUE, opacity=0.22, clip=disc_distance)

    # The corrected pitch: clean steps on the grid, with a glow.
    levels = [1, 0, 2, -1, 1]
    left, right = CX - 122.0, CX + 122.0
    width = (right - left) / len(levels)
    steps = []
    for k, level in enumerate(levels):
        y = CY - level * NOTE
        steps.append((left + k * width, y, left + (k + 1) * width, y))
        if k + 1 < len(levels):
            steps.append((left + (k + 1) * width, y, left + (k + 1) * width, CY - levels[k + 1] * NOTE))

    # The sung pitch: glides between the notes with vibrato, a little off.
    def sung(x):
        u = (x - left) / width - 0.5
        k = max(0, min(len(levels) - 1, int(math.floor(u))))
        k1 = min(len(levels) - 1, k + 1)
        t = max(0.0, min(1.0, u - k))
        glide = 0.5 - 0.5 * math.cos(math.pi * t)
        level = levels[k] + (levels[k1] - levels[k]) * glide
        return CY - level * NOTE + 9.0 * math.sin((x - left) / 7.5) + 6.0 * math.sin((x - left) / 23.0 + 1.0)

    def sung_distance(x, y):
        slope = (sung(x + 0.5) - sung(x - 0.5))
        return abs(y - sung(x)) / math.sqrt(1.0 + slope * slope) - 3.0

    paint((left - 4, CY - 3 * NOTE - 20, right + 4, CY + 3 * NOTE + 20),
          lambda x, y: max(sung_distance(x, y), disc_distance(x, y), left - x, x - right),
          lambda x, y: mix(BLUE, INK, 0.35), opacity=0.75)
    stroke(steps, 5.0, lambda x, y: BLUE, opacity=0.4, feather=8.0, clip=disc_distance)
    stroke(steps, 5.0, lambda x, y: INK, clip=disc_distance)

    # The ring and the tail of the Q.
    paint((CX - RING - RING_HALF, CY - RING - RING_HALF, CX + RING + RING_HALF, CY + RING + RING_HALF),
          lambda x, y: abs(math.hypot(x - CX, y - CY) - RING) - RING_HALF, ring_colour)
    tail = [(CX + 78.0, CY + 78.0, CX + 166.0, CY + 166.0)]
    stroke(tail, RING_HALF + 3.0, lambda x, y: DISC_BOTTOM)
    stroke(tail, RING_HALF, ring_colour)


# ---- word mark ---------------------------------------------------------------

TOP, CAP = 528.0, 84.0
PEN = 10.0


def letter_q(x):
    w = 84.0
    r = CAP / 2 - PEN
    cx, cy = x + w / 2, TOP + CAP / 2
    return w, arc_segments(cx, cy, r, 0.0, 2 * math.pi, 64) + [(cx + 10.0, cy + 12.0, x + w - 4.0, TOP + CAP)]


def letter_u(x):
    w = 64.0
    r = w / 2 - PEN
    cy = TOP + CAP - PEN - r
    return w, [(x + PEN, TOP + PEN, x + PEN, cy), (x + w - PEN, TOP + PEN, x + w - PEN, cy)] + \
        arc_segments(x + w / 2, cy, r, 0.0, math.pi, 32)


def letter_a(x):
    w = 70.0
    apex = (x + w / 2, TOP + PEN)
    foot_l, foot_r = (x + PEN, TOP + CAP - PEN), (x + w - PEN, TOP + CAP - PEN)
    t = 0.62
    bar_l = (apex[0] + (foot_l[0] - apex[0]) * t, apex[1] + (foot_l[1] - apex[1]) * t)
    bar_r = (apex[0] + (foot_r[0] - apex[0]) * t, bar_l[1])
    return w, [(*apex, *foot_l), (*apex, *foot_r), (*bar_l, *bar_r)]


def letter_v(x):
    w = 70.0
    bottom = (x + w / 2, TOP + CAP - PEN)
    return w, [(x + PEN, TOP + PEN, *bottom), (x + w - PEN, TOP + PEN, *bottom)]


def letter_e(x):
    w = 54.0
    left, right = x + PEN, x + w - PEN
    return w, [(left, TOP + PEN, left, TOP + CAP - PEN), (left, TOP + PEN, right, TOP + PEN),
               (left, TOP + CAP / 2, right - 8.0, TOP + CAP / 2), (left, TOP + CAP - PEN, right, TOP + CAP - PEN)]


def letter_l(x):
    w = 52.0
    left = x + PEN
    return w, [(left, TOP + PEN, left, TOP + CAP - PEN), (left, TOP + CAP - PEN, x + w - PEN, TOP + CAP - PEN)]


def draw_word():
    letters = [letter_q, letter_u, letter_a, letter_v, letter_e, letter_l]
    gap = 16.0
    total = sum(f(0.0)[0] for f in letters) + gap * (len(letters) - 1)
    x = (WIDTH - total) / 2
    for make in letters:
        w, segments = make(x)
        stroke(segments, PEN, lambda px, py: INK)
        x += w + gap
    # A thin rule in the page blue under the word.
    stroke([(WIDTH / 2 - 60, TOP + CAP + 30, WIDTH / 2 + 60, TOP + CAP + 30)], 2.5, lambda px, py: BLUE)


# ---- PNG ----------------------------------------------------------------------

def png_bytes(width=WIDTH, height=HEIGHT, planes=(R, G, B, A)):
    """PNG of premultiplied planes (row-major, width x height)."""
    r, g, b, a = planes
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            i = y * width + x
            alpha = a[i]
            if alpha <= 0.0:
                rows.extend(b"\0\0\0\0")
                continue
            rows.extend(bytes((min(255, int(r[i] / alpha * 255 + 0.5)), min(255, int(g[i] / alpha * 255 + 0.5)),
                               min(255, int(b[i] / alpha * 255 + 0.5)), min(255, int(alpha * 255 + 0.5)))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + \
        chunk(b"IEND", b"")


# ---- icon -----------------------------------------------------------------------

# A square of the canvas around the emblem: the halo reaches 200 pixels from
# the centre, the tail less.
ICON_BOX = (51, 54, 416)  # left, top, side


def area_weights(source, target):
    """For each target pixel, the (source index, weight) pairs of the source
    pixels it covers; the weights of one target pixel sum to 1."""
    step = source / target
    weights = []
    for j in range(target):
        lo, hi = j * step, (j + 1) * step
        taps = []
        for k in range(int(math.floor(lo)), min(source, int(math.ceil(hi)))):
            overlap = min(hi, k + 1) - max(lo, k)
            if overlap > 0.0:
                taps.append((k, overlap / step))
        weights.append(taps)
    return weights


def icon_planes(size):
    """The emblem's square reduced to size x size (premultiplied planes)."""
    left, top, side = ICON_BOX
    weights = area_weights(side, size)
    planes = []
    for plane in (R, G, B, A):
        # Columns first (side rows of size values), then rows.
        narrow = [[sum(plane[(top + y) * WIDTH + left + k] * w for k, w in taps) for taps in weights]
                  for y in range(side)]
        out = [0.0] * (size * size)
        for y, taps in enumerate(weights):
            for x in range(size):
                out[y * size + x] = sum(narrow[k][x] * w for k, w in taps)
        planes.append(out)
    return planes


def main():
    args = sys.argv[1:]
    if len(args) == 1:
        draw_emblem()
        draw_word()
        data = png_bytes()
    elif len(args) == 3 and args[0] == "--icon" and args[1].isdigit() and 0 < int(args[1]) <= ICON_BOX[2]:
        size = int(args[1])
        draw_emblem()
        data = png_bytes(size, size, icon_planes(size))
    else:
        sys.exit("usage: make_logo.py OUT.png | make_logo.py --icon SIZE OUT.png (SIZE 1..%d)" % ICON_BOX[2])
    with open(args[-1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
