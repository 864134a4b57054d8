"""Interface pictures, the beta resource icons, the window icons, the Ruined
spawn markers and the stand-in sign-in buttons."""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from .canvas import Canvas, shade, OUTLINE

GOLD = (240, 196, 60)
WOOD = (150, 102, 56)
IRON = (140, 150, 168)


def _c(w=18, h=18):
    return Canvas(w, h)


def gold():
    c = _c()
    for i, (x, y) in enumerate(((4, 11), (9, 12), (6, 7), (11, 8))):
        c.ellipse(x + 3, y + 2, 3.6, 2.2, shade(GOLD, 0.7))
        c.ellipse(x + 3, y + 1.4, 3.6, 2.0, GOLD)
        c.px(x + 2, y + 1, (255, 244, 180))
    c.outline()
    return c


def wood():
    c = _c()
    for y, x0, x1 in ((10, 2, 14), (5, 4, 16)):
        c.rect(x0, y, x1, y + 4, WOOD)
        c.rect(x0, y + 3, x1, y + 4, shade(WOOD, 0.75))
        c.ellipse(x1 + 0.5, y + 2.5, 2, 2.5, (214, 176, 120))
        c.px(x1, y + 2, (150, 110, 70))
    c.outline()
    return c


def iron():
    c = _c()
    c.poly([(3, 10), (6, 6), (15, 6), (14, 10)], shade(IRON, 1.25))
    c.rect(3, 10, 14, 13, IRON)
    c.rect(3, 13, 14, 13, shade(IRON, 0.7))
    c.poly([(14, 10), (15, 6), (16, 6), (16, 10), (14, 13)], shade(IRON, 0.8))
    c.outline()
    return c


def food():
    c = _c()
    wheat = (226, 186, 74)
    for dx in (-3, 0, 3):
        c.line(9, 16, 9 + dx, 5, shade(wheat, 0.8))
        for k in range(3):
            c.px(9 + dx * (1 - k * 0.2) - 1, 4 + k * 2, wheat)
            c.px(9 + dx * (1 - k * 0.2) + 1, 4 + k * 2, wheat)
            c.px(9 + dx * (1 - k * 0.2), 3 + k * 2, shade(wheat, 1.2))
    c.rect(6, 11, 12, 12, (170, 60, 40))
    c.outline()
    return c


def energy():
    c = _c()
    c.poly([(10, 1), (4, 10), (8, 10), (6, 17), (14, 7), (10, 7), (12, 1)], (255, 214, 60))
    c.line(10, 2, 6, 9, (255, 246, 180))
    c.outline()
    return c


def heart():
    c = _c()
    red = (214, 46, 56)
    c.ellipse(6, 7, 4, 4, red)
    c.ellipse(12, 7, 4, 4, red)
    c.poly([(2.2, 8), (15.8, 8), (9, 16)], red)
    c.px(5, 5, (255, 170, 170))
    c.px(6, 5, (255, 140, 140))
    c.outline()
    return c


def sword():
    c = _c()
    c.line(4, 14, 14, 4, (214, 220, 230), 2)
    c.line(5, 14, 15, 4, (150, 156, 170))
    c.line(3, 11, 7, 15, (230, 190, 70), 2)
    c.line(2, 16, 4, 14, (120, 80, 50), 2)
    c.outline()
    return c


def shield():
    c = _c()
    c.poly([(3, 2), (15, 2), (15, 9), (9, 16), (3, 9)], (180, 186, 196))
    c.poly([(5, 4), (13, 4), (13, 9), (9, 14), (5, 9)], (54, 86, 170))
    c.rect(8, 4, 9, 13, (230, 190, 70))
    c.rect(5, 7, 13, 8, (230, 190, 70))
    c.outline()
    return c


def speed():
    c = _c()
    boot = (150, 100, 60)
    c.rect(8, 3, 12, 12, boot)
    c.rect(8, 12, 16, 15, boot)
    c.rect(8, 15, 16, 15, shade(boot, 0.6))
    c.poly([(12, 4), (17, 2), (16, 6), (12, 8)], (240, 240, 250))
    for y, x0 in ((6, 1), (9, 2), (12, 3)):
        c.rect(x0, y, x0 + 4, y, (200, 220, 240))
    c.outline()
    return c


def steps():
    c = _c()
    f = (120, 90, 60)
    for x, y in ((4, 10), (11, 3)):
        c.ellipse(x + 2, y + 3, 2.3, 3.2, f)
        for k in range(3):
            c.px(x + k + 0.5, y - 1, f)
    c.ellipse(12, 14, 1.6, 1.6, (90, 180, 240))
    c.outline()
    return c


def range_():
    c = _c()
    for r, col in ((8, (230, 230, 236)), (6, (200, 60, 56)), (4, (230, 230, 236)), (2, (200, 60, 56))):
        c.ellipse(9, 9, r, r, col)
    c.line(2, 16, 10, 8, (120, 84, 52))
    c.line(9, 9, 11, 7, (210, 214, 222))
    c.px(2, 15, (240, 240, 240))
    c.px(3, 16, (240, 240, 240))
    c.outline()
    return c


def vision():
    c = _c()
    c.ellipse(9, 9, 8, 4.5, (240, 240, 246))
    c.ellipse(9, 9, 3.5, 3.5, (60, 130, 200))
    c.ellipse(9, 9, 1.6, 1.6, (20, 20, 30))
    c.px(8, 7, (255, 255, 255))
    c.outline()
    return c


def population():
    c = _c()
    for x, col in ((4, (96, 130, 206)), (10, (54, 86, 170))):
        c.ellipse(x + 2.5, 5.5, 2.6, 2.6, (232, 184, 146))
        c.rect(x, 9, x + 5, 16, col)
        c.rect(x + 5, 9, x + 5, 16, shade(col, 0.7))
    c.outline()
    return c


def storage():
    c = _c()
    wood_ = (176, 124, 70)
    c.rect(2, 6, 15, 15, wood_)
    c.rect(2, 6, 15, 7, shade(wood_, 1.2))
    c.rect(2, 15, 15, 15, shade(wood_, 0.6))
    c.rect(2, 10, 15, 10, shade(wood_, 0.7))
    c.rect(8, 8, 9, 12, (236, 196, 70))
    c.outline()
    return c


def waterbonus():
    c = _c()
    blue = (64, 140, 220)
    c.poly([(8, 1), (3, 9), (13, 9)], blue)
    c.ellipse(8, 11, 5, 5, blue)
    c.px(6, 9, (200, 230, 255))
    c.px(6, 10, (200, 230, 255))
    c.rect(13, 12, 17, 12, (80, 200, 90))
    c.rect(15, 10, 15, 14, (80, 200, 90))
    c.outline()
    return c


def worker():
    c = _c()
    c.line(4, 15, 12, 7, (130, 90, 56), 2)
    c.poly([(9, 2), (16, 9), (14, 11), (7, 4)], (150, 156, 168))
    c.line(9, 3, 15, 9, (210, 214, 224))
    c.outline()
    return c


def compass():
    c = Canvas(32, 32)
    c.ellipse(16, 16, 14, 14, (120, 92, 56))
    c.ellipse(16, 16, 12, 12, (236, 226, 196))
    c.poly([(16, 3), (19, 16), (13, 16)], (200, 50, 50))
    c.poly([(16, 29), (19, 16), (13, 16)], (70, 70, 80))
    c.poly([(3, 16), (16, 13), (16, 19)], (150, 140, 120))
    c.poly([(29, 16), (16, 13), (16, 19)], (150, 140, 120))
    c.ellipse(16, 16, 1.6, 1.6, (236, 190, 60))
    c.outline()
    return c


def cross():
    c = Canvas(16, 16)
    c.line(3, 3, 12, 12, (214, 52, 48), 3)
    c.line(12, 3, 3, 12, (214, 52, 48), 3)
    c.outline()
    return c


def target():
    c = Canvas(24, 24)
    red = (224, 60, 50)
    c.ellipse(12, 12, 9, 9, red)
    c.ellipse(12, 12, 7, 7, (0, 0, 0, 0))
    c.ellipse(12, 12, 3, 3, red)
    c.ellipse(12, 12, 1.5, 1.5, (0, 0, 0, 0))
    for a, b in (((12, 0), (12, 5)), ((12, 19), (12, 23)), ((0, 12), (5, 12)), ((19, 12), (23, 12))):
        c.line(a[0], a[1], b[0], b[1], red)
    c.outline()
    return c


def progbar():
    c = Canvas(100, 10)
    c.rect(0, 0, 99, 9, OUTLINE)
    c.rect(1, 1, 98, 8, (60, 54, 46))
    for x in range(2, 98):
        t = x / 97
        col = (int(90 + 110 * t), int(170 + 30 * t), int(70 - 20 * t))
        c.rect(x, 2, x, 7, col)
    c.rect(2, 2, 97, 3, (230, 240, 200))
    return c


UI = {"compass.gif": compass, "cross.gif": cross, "energy.gif": energy, "food.gif": food,
      "gold.gif": gold, "heart.png": heart, "iron.gif": iron, "population.png": population,
      "progbar.gif": progbar, "range.png": range_, "shield.gif": shield, "speed.png": speed,
      "steps.png": steps, "storage.png": storage, "sword.gif": sword, "target.gif": target,
      "vision.png": vision, "waterbonus.png": waterbonus, "wood.gif": wood, "worker.png": worker}
UI_SIZES = {"compass.gif": (32, 32), "cross.gif": (16, 16), "target.gif": (24, 24),
            "progbar.gif": (100, 10)}


def qmc_coin(size=128, k=4):
    """The premium currency's coin: a gold disc with a darker rim, a raised
    inner ring and a tail across it, with soft edges (drawn large, scaled down)."""
    S = size * k
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)

    def disc(r, fill):
        c = S / 2
        d.ellipse([c - r, c - r, c + r, c + r], fill=fill)
    u = S / 128.0
    disc(62 * u, (150, 108, 30, 255))
    disc(57 * u, (196, 150, 48, 255))
    disc(51 * u, (232, 190, 72, 255))
    disc(33 * u, (250, 222, 120, 255))
    disc(23 * u, (232, 190, 72, 255))
    d.line([(72 * u, 72 * u), (94 * u, 94 * u)], fill=(250, 222, 120, 255), width=int(11 * u))
    # A highlight on the upper left of the face.
    d.arc([22 * u, 22 * u, 106 * u, 106 * u], 200, 250, fill=(255, 240, 180, 255), width=int(5 * u))
    return np.array(im.resize((size, size), Image.Resampling.LANCZOS))


# ---------------------------------------------------------------------------
# The beta pack's icons: smooth, drawn large and scaled down.

def _smooth(draw_fn, size=18, k=8):
    big = Image.new("RGBA", (size * k, size * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    draw_fn(d, k)
    return np.array(big.resize((size, size), Image.Resampling.LANCZOS))


def beta_icon(name):
    def gold_(d, k):
        for i, (x, y) in enumerate(((3, 9), (8, 10), (5.5, 5))):
            d.ellipse([x * k, y * k, (x + 8) * k, (y + 5) * k], fill=(176, 124, 20, 255))
            d.ellipse([x * k, (y - 1) * k, (x + 8) * k, (y + 4) * k], fill=(250, 206, 70, 255),
                      outline=(150, 100, 10, 255), width=k)
            d.ellipse([(x + 2) * k, y * k, (x + 6) * k, (y + 2.6) * k], fill=(255, 236, 150, 255))

    def wood_(d, k):
        for y, x0, x1 in ((9.5, 1.5, 13), (4, 4, 16.5)):
            d.rounded_rectangle([x0 * k, y * k, x1 * k, (y + 5) * k], radius=2 * k,
                                fill=(140, 92, 48, 255), outline=(80, 50, 26, 255), width=k)
            d.ellipse([(x1 - 3) * k, y * k, (x1 + 1) * k, (y + 5) * k], fill=(222, 186, 128, 255),
                      outline=(80, 50, 26, 255), width=k)

    def iron_(d, k):
        d.polygon([(2 * k, 11 * k), (5 * k, 6 * k), (16 * k, 6 * k), (14 * k, 11 * k)],
                  fill=(196, 204, 218, 255), outline=(60, 64, 80, 255))
        d.polygon([(2 * k, 11 * k), (14 * k, 11 * k), (14 * k, 14 * k), (2 * k, 14 * k)],
                  fill=(130, 140, 160, 255), outline=(60, 64, 80, 255))
        d.polygon([(14 * k, 11 * k), (16 * k, 6 * k), (16 * k, 10 * k), (14 * k, 14 * k)],
                  fill=(100, 108, 126, 255), outline=(60, 64, 80, 255))

    def food_(d, k):
        d.ellipse([2 * k, 5 * k, 14 * k, 16 * k], fill=(214, 48, 52, 255), outline=(120, 20, 30, 255),
                  width=k)
        d.ellipse([4 * k, 7 * k, 7 * k, 10 * k], fill=(255, 150, 150, 255))
        d.line([(8 * k, 5 * k), (9 * k, 1 * k)], fill=(100, 70, 40, 255), width=int(1.5 * k))
        d.ellipse([9 * k, 1 * k, 16 * k, 5 * k], fill=(90, 170, 70, 255), outline=(40, 100, 40, 255),
                  width=k)

    def energy_(d, k):
        pts = [(10, 0.5), (3, 10), (8, 10), (6, 17.5), (15, 7), (10, 7), (12.5, 0.5)]
        d.polygon([(x * k, y * k) for x, y in pts], fill=(255, 220, 70, 255), outline=(170, 110, 0, 255))
        d.line([(10 * k, 2 * k), (6 * k, 9 * k)], fill=(255, 250, 200, 255), width=k)

    fn = {"gold.png": gold_, "wood.png": wood_, "iron.png": iron_, "food.png": food_,
          "energy.png": energy_}[name]
    return _smooth(fn)


BETA_ICONS = ["energy.png", "food.png", "gold.png", "iron.png", "wood.png"]


# ---------------------------------------------------------------------------
# window icons

def emblem(size):
    """The client's emblem: a watch tower on a shield, with a pennant."""
    k = 8 if size <= 64 else 2
    S = size * k
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    u = S / 32.0

    def P(pts):
        return [(x * u, y * u) for x, y in pts]
    shield_ = [(3, 3), (29, 3), (29, 15), (16, 30), (3, 15)]
    d.polygon(P(shield_), fill=(214, 170, 60, 255))
    inner = [(5, 5), (27, 5), (27, 15), (16, 27.4), (5, 15)]
    d.polygon(P(inner), fill=(34, 52, 104, 255))
    # Tower.
    d.polygon(P([(12, 24), (13, 12), (19, 12), (20, 24)]), fill=(236, 230, 214, 255))
    d.rectangle(P([(11.5, 10), (20.5, 12.5)]), fill=(236, 230, 214, 255))
    for x in (11.5, 14.7, 17.9):
        d.rectangle(P([(x, 8), (x + 2.6, 10.2)]), fill=(236, 230, 214, 255))
    d.rectangle(P([(15, 18.5), (17, 24)]), fill=(34, 52, 104, 255))
    d.rectangle(P([(15.2, 13.5), (16.8, 15.5)]), fill=(34, 52, 104, 255))
    # Pennant.
    d.line(P([(16, 8), (16, 3.6)]), fill=(214, 170, 60, 255), width=max(1, int(u * 0.9)))
    d.polygon(P([(16.4, 3.6), (22.5, 5), (16.4, 6.4)]), fill=(200, 52, 48, 255))
    return np.array(im.resize((size, size), Image.Resampling.LANCZOS))


ICON_SIZES = [("icon-16.png", 16), ("icon-24.png", 24), ("icon-32.png", 32), ("icon-48.png", 48),
              ("icon.png", 256)]


# ---------------------------------------------------------------------------
# Ruined spawn markers

def ruined_marker(iso):
    w = 96
    h = 60 if iso else 96
    k = 4
    im = Image.new("RGBA", (w * k, h * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    cx, cy = w * k / 2, h * k / 2
    rx, ry = (w * k / 2 - 4 * k), (h * k / 2 - 4 * k)
    d.ellipse([cx - rx, cy - ry, cx + rx, cy + ry], outline=(150, 240, 90, 230), width=3 * k)
    d.ellipse([cx - rx * 0.78, cy - ry * 0.78, cx + rx * 0.78, cy + ry * 0.78],
              outline=(110, 60, 130, 220), width=2 * k)
    # A triangle of runes inside the rings.
    pts = []
    for i in range(3):
        a = -math.pi / 2 + i * 2 * math.pi / 3
        pts.append((cx + rx * 0.74 * math.cos(a), cy + ry * 0.74 * math.sin(a)))
    d.line(pts + [pts[0]], fill=(150, 240, 90, 200), width=2 * k)
    d.ellipse([cx - rx * 0.18, cy - ry * 0.18, cx + rx * 0.18, cy + ry * 0.18],
              fill=(150, 240, 90, 160))
    for i in range(12):
        a = i * math.pi / 6
        x, y = cx + rx * 0.9 * math.cos(a), cy + ry * 0.9 * math.sin(a)
        d.ellipse([x - 2 * k, y - 2 * k, x + 2 * k, y + 2 * k], fill=(190, 255, 130, 230))
    return np.array(im.resize((w, h), Image.Resampling.LANCZOS))


# ---------------------------------------------------------------------------
# stand-in sign-in buttons

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def signin_button(scale):
    """A plain light sign-in button, 180 x 40 logical pixels at `scale`."""
    k = 4
    w, h = 180 * scale, 40 * scale
    im = Image.new("RGBA", (w * k, h * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    r = 4 * scale * k
    d.rounded_rectangle([0, 0, w * k - 1, h * k - 1], radius=r, fill=(255, 255, 255, 255),
                        outline=(116, 119, 117, 255), width=max(1, scale * k))
    font = ImageFont.truetype(FONT, 14 * scale * k)
    text = "Sign in with Google"
    bb = d.textbbox((0, 0), text, font=font)
    tx = (w * k - (bb[2] - bb[0])) / 2 - bb[0]
    ty = (h * k - (bb[3] - bb[1])) / 2 - bb[1]
    d.text((tx, ty), text, font=font, fill=(31, 31, 31, 255))
    return np.array(im.resize((w, h), Image.Resampling.LANCZOS))


SIGNIN_README = """Sign-in button pictures
=======================

signin-light@2x.png (360 x 80) and signin-light@4x.png (720 x 160) are the
"Sign in with Google" button at two and four times its 180 x 40 size.

These two files are STAND-INS drawn by tools/art/generate.py: a plain light
button with the provider's name. They are not the provider's artwork. A
release must replace them with the provider's own published button artwork
(light theme, rectangular, with text) at the same file names and sizes.

The provider's rule for its artwork: it is used unaltered and only ever
scaled with its aspect ratio kept. The client follows that rule for these
files too.
"""
