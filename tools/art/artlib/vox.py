"""Voxel models and their three projections.

A model is a list of solid primitives in cell units: x runs west to east and
y north to south over the cell's footprint [0, 1] x [0, 1], z is the height
(1 = one cell width).  The same model is drawn

* "iso":  2:1 isometric on the 112 x 56 ground diamond of the map, scaled so
          that the footprint fills the diamond of a 150 px wide picture
          (diamond 144 x 72, its centre at (75, 111));
* "flat": seen from the south at a slant for the 2D map, the footprint on the
          cell square of a 150 px wide picture (x 9..141, y 31..163);
* "orig": the same slanted view at a coarse resolution for the classic
          75 x 75 sprites (drawn on a 37 x 37 grid and doubled).
"""
import math

import numpy as np

from .canvas import hash2


class Model:
    def __init__(self, height=1.4, zoom=1.0, centre=(0.5, 0.5)):
        self.ops = []          # (mask function, material or None to carve)
        self.height = height   # tallest z the grid holds, in cells
        self.zoom = zoom       # draws the model this much larger about centre
        self.centre = centre

    def add(self, fn, mat):
        self.ops.append((fn, mat))
        return self

    # -- primitives -----------------------------------------------------------
    def box(self, x0, x1, y0, y1, z0, z1, mat):
        return self.add(lambda X, Y, Z: (X >= x0) & (X <= x1) & (Y >= y0) & (Y <= y1) &
                        (Z >= z0) & (Z <= z1), mat)

    def cyl(self, cx, cy, r, z0, z1, mat, ry=None):
        ry = r if ry is None else ry
        return self.add(lambda X, Y, Z: (((X - cx) / r) ** 2 + ((Y - cy) / ry) ** 2 <= 1) &
                        (Z >= z0) & (Z <= z1), mat)

    def ring(self, cx, cy, r0, r1, z0, z1, mat):
        def f(X, Y, Z):
            d = np.sqrt((X - cx) ** 2 + (Y - cy) ** 2)
            return (d >= r0) & (d <= r1) & (Z >= z0) & (Z <= z1)
        return self.add(f, mat)

    def cone(self, cx, cy, r, z0, z1, mat, r1=0.0, ry_scale=1.0):
        def f(X, Y, Z):
            t = np.clip((Z - z0) / (z1 - z0), 0, 1)
            rr = r + (r1 - r) * t
            return (((X - cx) ** 2 + ((Y - cy) / ry_scale) ** 2) <= rr ** 2) & (Z >= z0) & (Z <= z1)
        return self.add(f, mat)

    def pyramid(self, x0, x1, y0, y1, z0, z1, mat, top=0.0):
        cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2

        def f(X, Y, Z):
            t = np.clip((Z - z0) / (z1 - z0), 0, 1)
            s = 1 - t * (1 - top)
            return (np.abs(X - cx) <= hx * s) & (np.abs(Y - cy) <= hy * s) & (Z >= z0) & (Z <= z1)
        return self.add(f, mat)

    def gable(self, x0, x1, y0, y1, z0, z1, mat, axis="x"):
        """A ridge roof; the ridge runs along `axis`."""
        def f(X, Y, Z):
            t = np.clip((Z - z0) / (z1 - z0), 0, 1)
            if axis == "x":
                c, h = (y0 + y1) / 2, (y1 - y0) / 2
                return (X >= x0) & (X <= x1) & (np.abs(Y - c) <= h * (1 - t)) & (Z >= z0) & (Z <= z1)
            c, h = (x0 + x1) / 2, (x1 - x0) / 2
            return (Y >= y0) & (Y <= y1) & (np.abs(X - c) <= h * (1 - t)) & (Z >= z0) & (Z <= z1)
        return self.add(f, mat)

    def ellipsoid(self, cx, cy, cz, rx, ry, rz, mat):
        return self.add(lambda X, Y, Z: ((X - cx) / rx) ** 2 + ((Y - cy) / ry) ** 2 +
                        ((Z - cz) / rz) ** 2 <= 1, mat)

    def dome(self, cx, cy, z0, r, h, mat):
        return self.add(lambda X, Y, Z: (((X - cx) / r) ** 2 + ((Y - cy) / r) ** 2 +
                                         ((Z - z0) / h) ** 2 <= 1) & (Z >= z0), mat)

    def slab(self, cx, cz, y0, y1, length, width, angle, mat, back=0.0):
        """A flat bar in an upright east-west plane (y0..y1), from (cx, cz)
        out along the angle (degrees, 0 = east, 90 = up)."""
        ca, sa = math.cos(math.radians(angle)), math.sin(math.radians(angle))

        def f(X, Y, Z):
            dx, dz = X - cx, Z - cz
            u = dx * ca + dz * sa
            v = -dx * sa + dz * ca
            return (u >= -back) & (u <= length) & (np.abs(v) <= width / 2) & (Y >= y0) & (Y <= y1)
        return self.add(f, mat)

    def bar(self, p0, p1, r, mat):
        """A round bar between two points (x, y, z)."""
        p0, p1 = np.array(p0, float), np.array(p1, float)
        d = p1 - p0
        L2 = float(d @ d) or 1e-9

        def f(X, Y, Z):
            t = np.clip(((X - p0[0]) * d[0] + (Y - p0[1]) * d[1] + (Z - p0[2]) * d[2]) / L2, 0, 1)
            qx, qy, qz = p0[0] + d[0] * t, p0[1] + d[1] * t, p0[2] + d[2] * t
            return (X - qx) ** 2 + (Y - qy) ** 2 + (Z - qz) ** 2 <= r * r
        return self.add(f, mat)

    def custom(self, fn, mat):
        return self.add(fn, mat)

    # -- voxel grid -----------------------------------------------------------
    def voxels(self, nx, ny, nz_cell, materials, x_range=(0.0, 1.0), y_range=(0.0, 1.0)):
        """The voxel grid (nx, ny, nz) of material indexes (0 = empty)."""
        nz = int(math.ceil(self.height * nz_cell))
        xs = x_range[0] + (np.arange(nx) + 0.5) / nx * (x_range[1] - x_range[0])
        ys = y_range[0] + (np.arange(ny) + 0.5) / ny * (y_range[1] - y_range[0])
        zs = (np.arange(nz) + 0.5) / nz_cell
        if self.zoom != 1.0:
            cx, cy = self.centre
            xs = cx + (xs - cx) / self.zoom
            ys = cy + (ys - cy) / self.zoom
            zs = zs / self.zoom
        X, Y, Z = xs[:, None, None], ys[None, :, None], zs[None, None, :]
        g = np.zeros((nx, ny, nz), np.int16)
        for fn, mat in self.ops:
            m = np.broadcast_to(fn(X, Y, Z), g.shape)
            g[m] = 0 if mat is None else materials.index(mat)
        return g


FACE_TOP, FACE_WEST, FACE_SOUTH = 0, 1, 2
FACE_LIGHT = {FACE_TOP: 1.0, FACE_WEST: 0.80, FACE_SOUTH: 0.64}

VIEWS = {
    # name: voxels across (x, y), layers per cell, picture size, origin
    "iso": dict(nx=36, ny=36, nz=40, w=150, h=150),
    "flat": dict(nx=33, ny=33, nz=40, w=150, h=164),
    "orig": dict(nx=35, ny=24, nz=24, w=37, h=37),
}

ISO_SPLAT = {FACE_TOP: [(1, 0), (2, 0), (0, 1), (1, 1), (2, 1), (3, 1)],
             FACE_WEST: [(0, 2), (1, 2), (0, 3), (1, 3)],
             FACE_SOUTH: [(2, 2), (3, 2), (2, 3), (3, 3)]}
FLAT_SPLAT = {FACE_TOP: [(x, y) for y in range(4) for x in range(4)],
              FACE_SOUTH: [(x, y) for y in (4, 5) for x in range(4)]}
ORIG_SPLAT = {FACE_TOP: [(0, 0)], FACE_SOUTH: [(0, 1)]}


def _material_colour(pal, name):
    c = pal[name]
    return c if isinstance(c, dict) else {"c": c}


def render(model, view, pal, season="summer", scale=1.0, shadow=True, outline=(30, 24, 28),
           contour=True, size=None):
    """Draws a model in one of the views; returns an RGBA array.

    pal maps material names to (r, g, b) or to {"c": rgb, "glow": True,
    "pat": "rows"|"planks"|"bricks"|"dots"}.  With season "winter" every top
    face open to the sky turns to snow (materials marked "nosnow" keep theirs).
    scale > 1 draws the footprint larger (for the town pictures)."""
    v = VIEWS[view]
    materials = [None] + sorted(pal.keys())
    if view == "iso":
        n = int(round(v["nx"] * scale))
        nx = ny = n
        nzc = v["nz"] * scale
        w = int(round(v["w"] * scale)) if size is None else size[0]
        h = int(round(v["h"] * scale)) if size is None else size[1]
    else:
        nx, ny = int(round(v["nx"] * scale)), int(round(v["ny"] * scale))
        nzc = v["nz"] * scale
        w = int(round(v["w"] * scale)) if size is None else size[0]
        h = int(round(v["h"] * scale)) if size is None else size[1]
    g = model.voxels(nx, ny, nzc, materials)
    nz = g.shape[2]
    filled = g > 0
    pad = np.pad(filled, 1)
    above_open = ~pad[1:-1, 1:-1, 2:]
    west_open = ~pad[:-2, 1:-1, 1:-1]
    south_open = ~pad[1:-1, 2:, 1:-1]
    if view == "iso":
        surf = filled & (above_open | west_open | south_open)
    else:
        surf = filled & (above_open | south_open)
    ix, iy, iz = np.nonzero(surf)
    mats = g[ix, iy, iz]
    top_open = above_open[ix, iy, iz]

    if view == "iso":
        ox = (w - 4 * n) // 2 + 1
        # The ground-plane diamond centre lies at 0.74 of the width.
        cy = int(round(0.74 * w))
        ax = ox + 2 * (ix + iy) - 1
        ay = cy - 1 + (iy - ix) - 2 * (iz + 1) + 1
        key = iy - ix + iz
        splat = ISO_SPLAT
    elif view == "flat":
        x0 = (w - 4 * nx) // 2
        y0 = int(round(31.4 * scale))
        ax = x0 + 4 * ix
        ay = y0 + 4 * iy - 2 * (iz + 1)
        key = iy + iz
        splat = FLAT_SPLAT
    else:
        x0 = (w - nx) // 2
        y0 = h - 1 - ny
        ax = x0 + ix
        ay = y0 + iy - (iz + 1) + 1
        key = iy + iz
        splat = ORIG_SPLAT

    # Colours of every (voxel, face).
    mat_rgb = np.zeros((len(materials), 3), np.float32)
    glow = np.zeros(len(materials), bool)
    nosnow = np.zeros(len(materials), bool)
    pat = [None] * len(materials)
    for i, name in enumerate(materials[1:], 1):
        mat = _material_colour(pal, name)
        mat_rgb[i] = mat["c"]
        glow[i] = mat.get("glow", False)
        nosnow[i] = mat.get("nosnow", False) or mat.get("glow", False)
        pat[i] = mat.get("pat")
    # World positions for patterns, in cell units, the same in every view.
    wx = (ix + 0.5) / nx
    wy = (iy + 0.5) / ny
    wz = (iz + 0.5) / nzc
    noise = np.array([((hash2(int(a * 97), int(b * 97), int(c * 97), 5) >> 7) % 3) - 1
                      for a, b, c in zip(wx, wy, wz)], np.float32) if len(ix) else np.zeros(0)
    patch = np.array([hash2(int(a * 23), int(b * 23), int(c * 31), 9) % 6
                      for a, b, c in zip(wx, wy, wz)], np.int64) if len(ix) else np.zeros(0, np.int64)
    pf = np.ones(len(ix), np.float32)
    for i in range(1, len(materials)):
        if pat[i] is None:
            continue
        sel = mats == i
        if pat[i] == "rows":
            pf[sel] = np.where((np.floor(wz[sel] * 16) % 2) == 0, 1.0, 0.88)
        elif pat[i] == "planks":
            pf[sel] = np.where((np.floor((wx[sel] + wy[sel]) * 14) % 3) == 0, 0.86, 1.0)
        elif pat[i] == "bricks":
            row = np.floor(wz[sel] * 14)
            col = np.floor((wx[sel] + wy[sel]) * 8 + (row % 2) * 0.5)
            mortar = (np.abs(wz[sel] * 14 - row - 0.5) > 0.36) | \
                     (np.abs((wx[sel] + wy[sel]) * 8 + (row % 2) * 0.5 - col - 0.5) > 0.42)
            pf[sel] = np.where(mortar, 0.82, 1.0)
        elif pat[i] == "dots":
            pf[sel] = np.where(np.array([hash2(int(a * 50), int(b * 50), int(c * 50)) % 7 == 0
                                         for a, b, c in zip(wx[sel], wy[sel], wz[sel])]), 1.25, 1.0)

    snow = np.array([250, 252, 255], np.float32)
    idx_all, col_all, key_all = [], [], []
    for face, offs in splat.items():
        light = FACE_LIGHT[face]
        base = mat_rgb[mats] * (light * pf * (1 + 0.05 * noise))[:, None]
        base = np.where(glow[mats][:, None], mat_rgb[mats], base)
        if season == "winter" and face == FACE_TOP:
            # Snow on every top open to the sky, thin enough that the
            # colour beneath still shows, with a few bare patches.
            s = top_open & ~nosnow[mats] & (patch != 0)
            base[s] = base[s] * 0.3 + snow * 0.7 * (1 + 0.02 * noise[s])[:, None]
        base = np.clip(base, 0, 255)
        for dx, dy in offs:
            px = ax + dx
            py = ay + dy
            ok = (px >= 0) & (px < w) & (py >= 0) & (py < h)
            idx_all.append((py * w + px)[ok])
            col_all.append(base[ok])
            # Later faces of a voxel win over earlier ones of the same key.
            key_all.append(key[ok] * 4 + face)
    img = np.zeros((h, w, 4), np.uint8)
    depth = np.full(h * w, -10 ** 6, np.int64)
    if idx_all:
        idx = np.concatenate(idx_all)
        col = np.concatenate(col_all)
        k = np.concatenate(key_all).astype(np.int64)
        order = np.lexsort((k, idx))
        idx, col, k = idx[order], col[order], k[order]
        last = np.ones(len(idx), bool)
        last[:-1] = idx[1:] != idx[:-1]
        idx, col, k = idx[last], col[last], k[last]
        flat = img.reshape(-1, 4)
        flat[idx, :3] = np.round(col).astype(np.uint8)
        flat[idx, 3] = 255
        depth[idx] = k // 4
    depth = depth.reshape(h, w)
    if contour:
        # Darken the rim of anything standing in front of what is behind it.
        thr = {"iso": 8, "flat": 8, "orig": 5}[view]
        m = img[..., 3] > 0
        edge = np.zeros((h, w), bool)
        for dy, dx in ((-1, 0), (0, -1), (0, 1), (1, 0)):
            sd = np.roll(np.roll(depth, dy, 0), dx, 1)
            sm = np.roll(np.roll(m, dy, 0), dx, 1)
            edge |= m & sm & (depth - sd > thr)
        img[edge, :3] = (img[edge, :3] * 0.72).astype(np.uint8)
    if outline is not None:
        m = img[..., 3] > 0
        ring = np.zeros_like(m)
        ring[1:, :] |= m[:-1, :]
        ring[:-1, :] |= m[1:, :]
        ring[:, 1:] |= m[:, :-1]
        ring[:, :-1] |= m[:, 1:]
        ring &= ~m
        img[ring] = tuple(outline) + (255,)
    if shadow and view != "orig":
        img = _add_shadow(img, g, view, w, h, nx, ny, scale)
    return img


def _add_shadow(img, g, view, w, h, nx, ny, scale):
    """A soft-edged shadow on the ground under the model (alpha only)."""
    cols = (g > 0).any(axis=2)
    if not cols.any():
        return img
    # Grow the footprint by two voxels towards the south-east, where the
    # light from the north-west throws it.
    grown = cols.copy()
    for d in (1, 2):
        grown[d:, d:] |= cols[:-d, :-d]
        grown[:, d:] |= cols[:, :-d]
        grown[d:, :] |= cols[:-d, :]
    sh = np.zeros((h, w), bool)
    ix, iy = np.nonzero(grown)
    if view == "iso":
        n = nx
        ox = (w - 4 * n) // 2 + 1
        cy = int(round(0.74 * w))
        ax = ox + 2 * (ix + iy) - 1
        ay = cy - 1 + (iy - ix)
        for dx, dy in ISO_SPLAT[FACE_TOP]:
            px, py = ax + dx, ay + dy
            ok = (px >= 0) & (px < w) & (py >= 0) & (py < h)
            sh[py[ok], px[ok]] = True
    else:
        x0 = (w - 4 * nx) // 2
        y0 = int(round(31.4 * scale))
        for dx in range(4):
            for dy in range(4):
                px, py = x0 + 4 * ix + dx, y0 + 4 * iy + dy
                ok = (px >= 0) & (px < w) & (py >= 0) & (py < h)
                sh[py[ok], px[ok]] = True
    free = img[..., 3] == 0
    put = sh & free
    img[put] = (12, 10, 16, 72)
    return img
