"""A small pixel canvas for hand-placed pixel art (units, icons, markers)."""
import math

import numpy as np

OUTLINE = (26, 20, 24, 255)


def rgba(c, a=255):
    if len(c) == 4:
        return tuple(int(v) for v in c)
    return (int(c[0]), int(c[1]), int(c[2]), a)


def shade(c, f):
    """A colour scaled by f (f > 1 lightens towards white)."""
    if f >= 1:
        return tuple(int(min(255, v + (255 - v) * (f - 1))) for v in c[:3])
    return tuple(int(max(0, v * f)) for v in c[:3])


def mix(a, b, t):
    return tuple(int(round(a[i] * (1 - t) + b[i] * t)) for i in range(3))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.a = np.zeros((h, w, 4), np.uint8)

    def px(self, x, y, c):
        x, y = int(x), int(y)
        if 0 <= x < self.w and 0 <= y < self.h:
            self.a[y, x] = rgba(c)

    def get(self, x, y):
        return tuple(self.a[y, x])

    def rect(self, x0, y0, x1, y1, c):
        """Filled rectangle, both corners included."""
        x0, x1 = sorted((int(x0), int(x1)))
        y0, y1 = sorted((int(y0), int(y1)))
        x0, y0 = max(x0, 0), max(y0, 0)
        x1, y1 = min(x1, self.w - 1), min(y1, self.h - 1)
        if x0 <= x1 and y0 <= y1:
            self.a[y0:y1 + 1, x0:x1 + 1] = rgba(c)

    def ellipse(self, cx, cy, rx, ry, c):
        ys, xs = np.mgrid[0:self.h, 0:self.w]
        m = ((xs + 0.5 - cx) / max(rx, 0.01)) ** 2 + ((ys + 0.5 - cy) / max(ry, 0.01)) ** 2 <= 1.0
        self.a[m] = rgba(c)

    def line(self, x0, y0, x1, y1, c, w=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            x = x0 + (x1 - x0) * t
            y = y0 + (y1 - y0) * t
            if w <= 1:
                self.px(round(x), round(y), c)
            else:
                r = (w - 1) / 2
                self.rect(round(x - r), round(y - r), round(x + r), round(y + r), c)

    def poly(self, pts, c):
        ys, xs = np.mgrid[0:self.h, 0:self.w]
        px, py = xs + 0.5, ys + 0.5
        inside = np.zeros((self.h, self.w), bool)
        n = len(pts)
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            cond = (ay > py) != (by > py)
            with np.errstate(divide="ignore", invalid="ignore"):
                xint = (bx - ax) * (py - ay) / (by - ay + 1e-12) + ax
            inside ^= cond & (px < xint)
        self.a[inside] = rgba(c)

    def blit(self, other, ox, oy):
        """Draws another canvas over this one (opaque pixels only)."""
        for y in range(other.h):
            ty = oy + y
            if not 0 <= ty < self.h:
                continue
            for x in range(other.w):
                tx = ox + x
                if 0 <= tx < self.w and other.a[y, x, 3]:
                    self.a[ty, tx] = other.a[y, x]

    def outline(self, c=OUTLINE, diagonal=False):
        """Rings every opaque shape with a one-pixel outline on its outside."""
        m = self.a[..., 3] > 0
        ring = np.zeros_like(m)
        ring[1:, :] |= m[:-1, :]
        ring[:-1, :] |= m[1:, :]
        ring[:, 1:] |= m[:, :-1]
        ring[:, :-1] |= m[:, 1:]
        if diagonal:
            ring[1:, 1:] |= m[:-1, :-1]
            ring[:-1, :-1] |= m[1:, 1:]
            ring[1:, :-1] |= m[:-1, 1:]
            ring[:-1, 1:] |= m[1:, :-1]
        ring &= ~m
        self.a[ring] = rgba(c)

    def flip(self):
        self.a = self.a[:, ::-1].copy()

    def scaled(self, k):
        return np.repeat(np.repeat(self.a, k, 0), k, 1)


def upscale(a, k):
    return np.repeat(np.repeat(a, k, 0), k, 1)


def place(a, w, h, ox, oy):
    """An RGBA array placed into a transparent w x h picture at (ox, oy)."""
    out = np.zeros((h, w, 4), np.uint8)
    ah, aw = a.shape[:2]
    x0, y0 = max(ox, 0), max(oy, 0)
    x1, y1 = min(ox + aw, w), min(oy + ah, h)
    out[y0:y1, x0:x1] = a[y0 - oy:y1 - oy, x0 - ox:x1 - ox]
    return out


def over(dst, src):
    """Source-over composition of two RGBA arrays (straight alpha)."""
    sa = src[..., 3:4].astype(np.float32) / 255
    da = dst[..., 3:4].astype(np.float32) / 255
    oa = sa + da * (1 - sa)
    with np.errstate(divide="ignore", invalid="ignore"):
        oc = (src[..., :3] * sa + dst[..., :3] * da * (1 - sa)) / np.maximum(oa, 1e-6)
    out = np.concatenate([oc, oa * 255], 2)
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


def hash2(*v):
    """A small integer hash, stable across runs."""
    h = 2166136261
    for x in v:
        h ^= (int(x) & 0xFFFFFFFF)
        h = (h * 16777619) & 0xFFFFFFFF
        h ^= h >> 13
    return h


def deg(a):
    return a * math.pi / 180
