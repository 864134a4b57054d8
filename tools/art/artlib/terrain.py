"""Ground strips and the animated water atlases.

Ground: each kind is one seamless 150 x 150 texture cut into four 75 x 75
variants, laid side by side (300 x 75).  With the map's fixed 2 x 2 variant
pattern (variant = (x mod 2) + 2 (y mod 2), y growing north) the four tiles
meet exactly as they were cut, so no seam shows.

Water: the 161 autotile pieces of one animation frame in three variants,
8 pieces a row, 21 rows a variant.  A flat cell is the 75 x 75 tile with a
16 px margin; an isometric cell the 112 x 56 diamond with 24/12 px margins.
The water shape is one field over the whole map: the union of the water
cells' squares grown by a noisy shore band.  Each piece paints that field
on its own cell and on land next to it, and never on another water cell, so
overlapping pieces always agree where they meet.
"""
import numpy as np

from .canvas import hash2

BAYER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16.0
KINDS = ["grass", "lush", "iron", "gold"]


def pnoise(seed, n, size):
    """Periodic value noise over a size x size square, n lattice cells."""
    rng = np.random.default_rng(seed)
    v = rng.random((n, n))
    xs = (np.arange(size) + 0.5) / size * n
    i = np.floor(xs).astype(int)
    f = xs - i
    s = f * f * (3 - 2 * f)
    i0, i1 = i % n, (i + 1) % n
    a = v[np.ix_(i0, i0)] * (1 - s)[None, :] + v[np.ix_(i0, i1)] * s[None, :]
    b = v[np.ix_(i1, i0)] * (1 - s)[None, :] + v[np.ix_(i1, i1)] * s[None, :]
    return a * (1 - s)[:, None] + b * s[:, None]


def fbm(seed, n, size):
    return 0.55 * pnoise(seed, n, size) + 0.3 * pnoise(seed + 1, 2 * n, size) + \
        0.15 * pnoise(seed + 2, 4 * n, size)


def dither_pick(ramp, val):
    h, w = val.shape
    t = val + 0.24 * (np.tile(BAYER, (h // 4 + 1, w // 4 + 1))[:h, :w] - 0.5)
    idx = np.clip((t * len(ramp)).astype(int), 0, len(ramp) - 1)
    return np.array(ramp, np.uint8)[idx]


GROUND = {
    # pack/season: kind -> (ramp, detail colours)
    "summer": {
        "grass": [(46, 84, 36), (56, 98, 42), (66, 110, 48), (78, 124, 54), (94, 140, 60)],
        "lush": [(34, 94, 46), (42, 110, 52), (52, 126, 56), (62, 142, 60), (78, 158, 66)],
        "iron": [(62, 74, 56), (74, 86, 64), (86, 98, 72), (98, 108, 80), (110, 118, 88)],
        "gold": [(120, 108, 52), (142, 124, 58), (162, 140, 66), (180, 156, 76), (198, 172, 88)],
    },
    "fall": {
        "grass": [(92, 86, 40), (110, 98, 44), (128, 108, 48), (146, 118, 52), (164, 128, 58)],
        "lush": [(70, 92, 40), (88, 104, 44), (108, 112, 46), (132, 116, 48), (156, 112, 46)],
        "iron": [(78, 76, 58), (90, 86, 64), (102, 96, 70), (114, 106, 78), (126, 116, 86)],
        "gold": [(134, 106, 52), (154, 120, 56), (172, 134, 62), (190, 148, 70), (206, 162, 80)],
    },
    "winter": {
        "grass": [(196, 206, 220), (212, 220, 232), (224, 230, 240), (236, 240, 248), (246, 248, 252)],
        "lush": [(170, 190, 196), (190, 206, 214), (210, 222, 230), (228, 234, 242), (242, 246, 250)],
        "iron": [(160, 166, 178), (180, 186, 198), (200, 206, 216), (220, 224, 234), (236, 238, 246)],
        "gold": [(206, 198, 176), (218, 212, 194), (230, 226, 212), (240, 238, 228), (248, 246, 240)],
    },
    "original": {
        "grass": [(50, 96, 38), (62, 112, 44), (74, 126, 50), (88, 140, 56), (104, 156, 62)],
        "lush": [(36, 104, 50), (46, 120, 56), (58, 138, 60), (70, 154, 64), (88, 170, 70)],
        "iron": [(66, 80, 60), (80, 94, 68), (94, 106, 76), (108, 118, 84), (122, 130, 92)],
        "gold": [(132, 116, 50), (154, 134, 56), (176, 152, 64), (196, 168, 74), (214, 184, 86)],
    },
}


def ground_texture(look, kind, size=150):
    """A seamless size x size RGB texture of one ground kind."""
    ki = KINDS.index(kind)
    seed = {"summer": 100, "fall": 200, "winter": 300, "original": 400}[look] + 10 * ki
    ramp = GROUND[look][kind]
    val = (fbm(seed, 6, size) - 0.5) * 1.2 + 0.5
    img = dither_pick(ramp, val).copy()
    rng = np.random.default_rng(seed + 7)
    winter = look == "winter"

    def put(x, y, c):
        img[y % size, x % size] = c

    # Blades and strokes for texture.
    for _ in range(260 if not winter else 120):
        x, y = rng.integers(0, size, 2)
        c = ramp[4] if rng.random() < 0.5 else ramp[0]
        put(x, y, c)
        put(x, y - 1, c)
        if rng.random() < 0.4:
            put(x + 1, y - 2, c)
    if kind == "lush":
        petals = [(238, 238, 226), (244, 214, 70), (226, 120, 160), (150, 130, 220)]
        if look == "fall":
            petals = [(214, 120, 40), (190, 70, 40), (230, 180, 60), (160, 90, 40)]
        n = 26 if not winter else 10
        for _ in range(n):
            x, y = rng.integers(0, size, 2)
            p = petals[rng.integers(0, 4)] if not winter else (90, 130, 80)
            for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                put(x + dx, y + dy, p)
            put(x, y, (236, 190, 60) if not winter else (70, 110, 66))
    if kind == "iron":
        for _ in range(9):
            cx, cy = rng.integers(0, size, 2)
            rx, ry = 2 + rng.integers(0, 3), 2 + rng.integers(0, 2)
            for dy in range(-ry - 1, ry + 2):
                for dx in range(-rx - 1, rx + 2):
                    d = ((dx / rx) ** 2 + (dy / ry) ** 2) ** 0.5
                    if d > 1.18:
                        continue
                    if d > 0.98:
                        c = (40, 44, 52)
                    elif dx + dy < -0.35 * (rx + ry) * d:
                        c = (156, 164, 176) if not winter else (240, 244, 250)
                    elif dx + dy > 0.35 * (rx + ry) * d:
                        c = (70, 76, 88)
                    else:
                        c = (110, 118, 130)
                    put(cx + dx, cy + dy, c)
        for _ in range(60):
            x, y = rng.integers(0, size, 2)
            put(x, y, (128, 136, 148))
            put(x + 1, y, (84, 90, 100))
    if kind == "gold":
        for _ in range(90):
            x, y = rng.integers(0, size, 2)
            put(x, y, (206, 178, 104) if not winter else (214, 196, 150))
        for _ in range(48):
            x, y = rng.integers(0, size, 2)
            put(x, y, (250, 208, 64))
            if rng.random() < 0.35:
                put(x + 1, y, (255, 238, 150))
        for _ in range(6):
            x, y = rng.integers(0, size, 2)
            put(x, y, (214, 160, 30))
            put(x + 1, y, (250, 208, 64))
            put(x, y + 1, (150, 104, 20))
            put(x + 1, y + 1, (214, 160, 30))
            put(x, y - 1, (255, 238, 150))
    if kind == "grass" and not winter:
        for _ in range(20):
            x, y = rng.integers(0, size, 2)
            put(x, y, (112, 106, 54))
            put(x + 1, y, (92, 92, 48))
    if winter:
        # Tufts of grass poking through the snow.
        for _ in range(30 if kind != "gold" else 12):
            x, y = rng.integers(0, size, 2)
            put(x, y, (96, 120, 84))
            put(x, y - 1, (120, 140, 96))
    return img


def ground_strip(look, kind):
    """The four variants side by side (300 x 75): variant 0 is the lower left
    quarter of the texture, 1 the lower right, 2 the upper left, 3 the upper
    right (a cell's northern neighbour is drawn above it)."""
    t = ground_texture(look, kind)
    q = [t[75:, :75], t[75:, 75:], t[:75, :75], t[:75, 75:]]
    return np.concatenate(q, 1)


# ---------------------------------------------------------------------------
# water

N, E, S, W, NE, SE, SW, NW = 1, 2, 4, 8, 16, 32, 64, 128
BIT_OFF = {N: (0, -1), E: (1, 0), S: (0, 1), W: (-1, 0), NE: (1, -1), SE: (1, 1), SW: (-1, 1),
           NW: (-1, -1)}


def canonical(m):
    if not (m & N or m & E):
        m &= ~NE
    if not (m & E or m & S):
        m &= ~SE
    if not (m & S or m & W):
        m &= ~SW
    if not (m & N or m & W):
        m &= ~NW
    return m


def canon_masks():
    return sorted({canonical(m) for m in range(256)})


def piece_name(i):
    m = canon_masks()[i]
    if m == 0:
        return "%03d_alone" % i
    if m == 255:
        return "%03d_all" % i
    names = [n for b, n in ((N, "N"), (E, "E"), (S, "S"), (W, "W"), (NE, "NE"), (SE, "SE"),
                            (SW, "SW"), (NW, "NW")) if m & b]
    return "%03d_%s" % (i, "-".join(names))


WATER = {
    "standard": dict(deep=(38, 88, 156), mid=(52, 114, 180), shallow=(80, 152, 204),
                     foam=(184, 222, 236), glint=(224, 244, 250), ripple=(104, 170, 216),
                     pad=(70, 140, 60), pad2=(98, 168, 70), flower=(240, 170, 200),
                     rock=(112, 110, 106), rock2=(150, 148, 142)),
    "winter": dict(deep=(128, 170, 206), mid=(150, 190, 222), shallow=(178, 210, 234),
                   foam=(242, 246, 252), glint=(252, 254, 255), ripple=(120, 162, 200),
                   pad=(226, 236, 246), pad2=(246, 250, 254), flower=(200, 220, 240),
                   rock=(112, 110, 106), rock2=(236, 240, 248)),
}


class WaterField:
    """Evaluates the water of one piece at flat tile coordinates (u, v)."""

    def __init__(self, u, v):
        self.u, self.v = u, v
        self.cu = np.floor(u / 75).astype(int)
        self.cv = np.floor(v / 75).astype(int)
        # Periodic noise for the shore band and ripples (period one tile).
        un = np.mod(u, 75) / 75 * 64
        vn = np.mod(v, 75) / 75 * 64
        self.n_shore = self._sample(fbm(501, 4, 64), un, vn)
        self.n_rip = self._sample(fbm(601, 3, 64), un, vn)
        self.n_rip2 = self._sample(fbm(611, 3, 64), un, vn)
        self.glint = self._sample(pnoise(701, 16, 64), un, vn)

    @staticmethod
    def _sample(t, un, vn):
        i = np.clip(un.astype(int), 0, 63)
        j = np.clip(vn.astype(int), 0, 63)
        return t[j, i]

    def render(self, mask, frame, variant, pal):
        m = canonical(mask)
        water = {(0, 0): True}
        for b, off in BIT_OFF.items():
            water[off] = bool(m & b)
        u, v = self.u, self.v
        big = 1e9
        dist_out = np.full(u.shape, big)
        depth = np.full(u.shape, 60.0)
        for (dx, dy), wet in water.items():
            a0, a1 = dx * 75, dx * 75 + 75
            b0, b1 = dy * 75, dy * 75 + 75
            ddx = np.maximum(np.maximum(a0 - u, 0), u - a1)
            ddy = np.maximum(np.maximum(b0 - v, 0), v - b1)
            d = np.hypot(ddx, ddy)
            if wet:
                dist_out = np.minimum(dist_out, d)
            else:
                depth = np.minimum(depth, d)
        cell_wet = np.zeros(u.shape, bool)
        own = (self.cu == 0) & (self.cv == 0)
        for (dx, dy), wet in water.items():
            if wet and (dx, dy) != (0, 0):
                cell_wet |= (self.cu == dx) & (self.cv == dy)
        outside3 = (np.abs(self.cu) > 1) | (np.abs(self.cv) > 1)
        paint = own | (~cell_wet & ~outside3)
        spill = 1.0 + 12.0 * np.clip(self.n_shore - 0.2, 0, 1) + (1.0 if frame else 0.0)
        out = np.zeros(u.shape + (4,), np.uint8)

        def put(sel, col):
            out[sel] = tuple(col) + (255,)

        inside = own
        band = ~own & paint & (dist_out < spill)
        put(band, pal["shallow"])
        put(band & (dist_out > spill - 1.6), pal["foam"])
        shore = depth + spill
        put(inside, pal["deep"])
        put(inside & (shore < 17), pal["mid"])
        put(inside & (shore < 9), pal["shallow"])
        # Ripple lines that drift between the two frames.
        ph = 0.09 * frame
        rip = inside & (np.abs(np.mod(self.n_rip * 4 + ph, 1.0) - 0.5) < 0.025) & (shore > 10) & \
            (self.n_rip2 > 0.5)
        put(rip, pal["ripple"])
        gl = inside & (self.glint > (0.93 if frame == 0 else 0.95)) & (shore > 12)
        put(gl & (np.mod(np.floor(u) + np.floor(v) + frame, 3) == 0), pal["glint"])
        # Variant ornaments, well inside the cell's own square.
        if variant:
            cx, cy, r = self._spot(mask, variant)
            room = inside & (depth > 12) & (u > 10) & (u < 65) & (v > 10) & (v < 65)
            if variant == 1:
                for k, (ox, oy, rr) in enumerate(((0, 0, 5.5), (11, 6, 4.0), (-8, 9, 3.5))):
                    d = np.hypot(u - cx - ox, (v - cy - oy) * 1.3)
                    pad = room & (d < rr)
                    put(pad, pal["pad"])
                    put(pad & (d < rr - 1.5) & (u - cx - ox > -1), pal["pad2"])
                    if k == 0:
                        put(room & (np.abs(u - cx - ox - 1) < 1) & (np.abs(v - cy - oy) < 1), pal["flower"])
            else:
                d = np.hypot(u - cx, (v - cy) * 1.4)
                rock = room & (d < 5)
                put(rock, pal["rock"])
                put(rock & (u - cx < 0) & (v - cy < 0), pal["rock2"])
                put(room & (d >= 5) & (d < 6.5), pal["foam"])
        out[~paint] = 0
        return out

    @staticmethod
    def _spot(mask, variant):
        h = hash2(mask, variant, 11)
        return 28 + (h % 19), 28 + ((h >> 8) % 19), 5


def water_atlas(view, frame, pal):
    """One atlas (flat: 856 x 6741, iso: 1280 x 5040)."""
    masks = canon_masks()
    if view == "flat":
        cw, ch = 107, 107
        ys, xs = np.mgrid[0:ch, 0:cw]
        u = xs + 0.5 - 16
        v = ys + 0.5 - 16
    else:
        cw, ch = 160, 80
        ys, xs = np.mgrid[0:ch, 0:cw]
        f = (xs - 24 + 0.5 - 56) / 112
        d = (ys - 12 + 0.5 - 28) / 56
        u = (f - d + 0.5) * 75
        v = (f + d + 0.5) * 75
    field = WaterField(u.astype(float), v.astype(float))
    out = np.zeros((ch * 63, cw * 8, 4), np.uint8)
    for variant in range(3):
        for i, m in enumerate(masks):
            col, row = i % 8, 21 * variant + i // 8
            out[row * ch:(row + 1) * ch, col * cw:(col + 1) * cw] = field.render(m, frame, variant, pal)
    return out
