"""Trees, resource deposits, and the empire, Ruined and town buildings."""
import math

from .vox import Model
from . import models as B
from .palettes import SEASON_LEAF

TREE_KINDS = 8


def leaf_palette(season, evergreen=False):
    cols = SEASON_LEAF["summer" if evergreen and season == "fall" else season]
    if season == "winter" and not evergreen:
        cols = SEASON_LEAF["summer"]
    return {"leaf": cols[0], "leaf2": cols[1], "leaf3": cols[2],
            "trunk": (112, 78, 48), "bark": (226, 222, 210), "bark2": (60, 56, 52),
            "snowcap": {"c": (246, 248, 252), "nosnow": True}}


def _canopy(m, blobs, season, bare):
    if bare:
        return
    mats = ("leaf", "leaf2", "leaf3")
    for i, (x, y, z, r) in enumerate(blobs):
        m.ellipsoid(x, y, z, r, r, r * 0.9, mats[i % 3])


def _branches(m, x, y, z0, n, length, seed):
    for i in range(n):
        a = (seed * 73 + i * 360 / n) % 360
        ax, ay = math.cos(math.radians(a)), math.sin(math.radians(a))
        z = z0 + 0.08 * (i % 3)
        end = (x + ax * length, y + ay * length * 0.8, z + length * 0.9)
        m.bar((x, y, z), end, 0.02, "trunk")
        m.ellipsoid(end[0], end[1], end[2] + 0.01, 0.035, 0.035, 0.02, "snowcap")


def tree(kind, season="summer"):
    """Tree picture kind 1..8 in a season; winter leaves the leafy trees bare."""
    m = Model(1.6, zoom=1.25, centre=(0.5, 0.56))
    bare = season == "winter" and kind not in (2, 5)
    cx, cy = 0.5, 0.56
    if kind == 1:          # round oak
        m.cyl(cx, cy, 0.05, 0, 0.42, "trunk")
        _branches(m, cx, cy, 0.3, 4, 0.16, 1) if bare else None
        _canopy(m, [(cx, cy, 0.56, 0.24), (cx - 0.14, cy + 0.04, 0.48, 0.15),
                    (cx + 0.13, cy - 0.02, 0.5, 0.16), (cx + 0.02, cy + 0.1, 0.66, 0.14)], season, bare)
    elif kind == 2:        # pine
        m.cyl(cx, cy, 0.04, 0, 0.3, "trunk")
        for i, (z0, r) in enumerate(((0.16, 0.26), (0.38, 0.2), (0.58, 0.14))):
            m.cone(cx, cy, r, z0, z0 + 0.34, ("leaf2", "leaf", "leaf3")[i])
    elif kind == 3:        # birch
        m.cyl(cx, cy, 0.032, 0, 0.7, "bark")
        for z in (0.12, 0.3, 0.5):
            m.box(cx - 0.033, cx + 0.0, cy + 0.02, cy + 0.035, z, z + 0.02, "bark2")
        _branches(m, cx, cy, 0.45, 3, 0.13, 3) if bare else None
        _canopy(m, [(cx, cy, 0.72, 0.15), (cx - 0.07, cy + 0.03, 0.6, 0.1),
                    (cx + 0.07, cy, 0.62, 0.11)], season, bare)
    elif kind == 4:        # wide bushy tree
        m.cyl(cx, cy, 0.06, 0, 0.24, "trunk")
        _branches(m, cx, cy, 0.16, 5, 0.2, 4) if bare else None
        _canopy(m, [(cx, cy, 0.36, 0.3), (cx - 0.2, cy + 0.06, 0.3, 0.15),
                    (cx + 0.2, cy - 0.04, 0.32, 0.16)], season, bare)
    elif kind == 5:        # tall fir
        m.cyl(cx, cy, 0.035, 0, 0.2, "trunk")
        for i, (z0, r) in enumerate(((0.1, 0.2), (0.32, 0.17), (0.52, 0.13), (0.72, 0.09))):
            m.cone(cx, cy, r, z0, z0 + 0.3, ("leaf", "leaf2", "leaf3", "leaf")[i])
    elif kind == 6:        # twin trees
        for dx, h, s in ((-0.14, 0.34, 0.17), (0.14, 0.44, 0.2)):
            m.cyl(cx + dx, cy, 0.04, 0, h, "trunk")
            _branches(m, cx + dx, cy, h * 0.7, 3, 0.12, int(dx * 100)) if bare else None
            _canopy(m, [(cx + dx, cy, h + 0.1, s), (cx + dx * 1.3, cy + 0.05, h + 0.02, s * 0.6)],
                    season, bare)
    elif kind == 7:        # sapling
        m.cyl(cx, cy, 0.028, 0, 0.26, "trunk")
        _branches(m, cx, cy, 0.18, 3, 0.08, 7) if bare else None
        _canopy(m, [(cx, cy, 0.34, 0.13), (cx + 0.06, cy + 0.04, 0.28, 0.08)], season, bare)
    else:                  # great old tree
        m.cyl(cx, cy, 0.08, 0, 0.46, "trunk")
        m.bar((cx, cy, 0.0), (cx - 0.12, cy + 0.06, 0.0), 0.04, "trunk")
        m.bar((cx, cy, 0.0), (cx + 0.1, cy + 0.1, 0.0), 0.035, "trunk")
        _branches(m, cx, cy, 0.34, 6, 0.22, 8) if bare else None
        _canopy(m, [(cx, cy, 0.62, 0.28), (cx - 0.2, cy + 0.05, 0.52, 0.18),
                    (cx + 0.2, cy - 0.02, 0.56, 0.19), (cx - 0.04, cy + 0.14, 0.74, 0.16),
                    (cx + 0.1, cy - 0.12, 0.78, 0.14)], season, bare)
    return m


def berries(season="summer"):
    m = Model(0.8)
    for i, (x, y, r) in enumerate(((0.42, 0.52, 0.2), (0.6, 0.6, 0.17), (0.36, 0.68, 0.14),
                                   (0.62, 0.42, 0.14))):
        m.ellipsoid(x, y, r * 0.7, r, r, r * 0.8, ("leaf", "leaf2", "leaf3")[i % 3])
    for i in range(16):
        a = i * 2.4
        r = 0.1 + 0.1 * ((i * 37) % 10) / 10
        x, y = 0.5 + math.cos(a) * r, 0.55 + math.sin(a) * r * 0.8
        m.ellipsoid(x, y, 0.16 + 0.06 * ((i * 13) % 5) / 5, 0.025, 0.025, 0.025, "berry")
    return m


def berry_palette(season):
    p = leaf_palette(season)
    p["berry"] = {"c": (200, 36, 70) if season != "fall" else (110, 40, 110), "nosnow": True}
    return p


def deposit(kind):
    m = Model(0.7)
    rock, ore = ("rock", "gold") if kind == "gold" else ("rock2", "ore")
    for x, y, r, h in ((0.42, 0.5, 0.2, 0.22), (0.62, 0.62, 0.15, 0.16), (0.3, 0.68, 0.12, 0.12),
                       (0.64, 0.38, 0.11, 0.12)):
        m.ellipsoid(x, y, 0.0, r, r * 0.85, h, rock)
    for x, y, z in ((0.4, 0.58, 0.14), (0.56, 0.46, 0.1), (0.66, 0.66, 0.1), (0.32, 0.7, 0.08),
                    (0.48, 0.42, 0.18)):
        m.ellipsoid(x, y, z, 0.04, 0.04, 0.035, ore)
    return m


DEPOSIT_PAL = {
    "gold": {"rock": (150, 138, 118), "gold": {"c": (246, 200, 60), "nosnow": True}},
    "iron": {"rock2": (98, 100, 108), "ore": {"c": (176, 100, 60), "nosnow": True}},
}

# ---------------------------------------------------------------------------
# empire and Ruined structures


def empire(role):
    r = 0
    if role == "empire_hq":
        m = Model(1.6)
        B.base_plate(m, 0.04, 0.96, 0.04, 0.96)
        B.walls(m, r, 0.14, 0.86, 0.2, 0.8, 0, 0.4)
        for x in (0.2, 0.32, 0.44, 0.56, 0.68, 0.8):
            m.cyl(x, 0.84, 0.028, 0, 0.4, "white")
        m.box(0.12, 0.88, 0.8, 0.88, 0.4, 0.45, "trim")
        m.gable(0.12, 0.88, 0.8, 0.9, 0.45, 0.56, "wall", "x")
        m.cyl(0.5, 0.5, 0.18, 0.4, 0.56, "wall")
        m.dome(0.5, 0.5, 0.56, 0.19, 0.22, "trim")
        B.flag(m, 0.5, 0.5, 0.76, 0.22)
        B.door(m, 0.5, 0.8, 0.1, 0.2)
        for x in (0.1, 0.9):
            B.tower(m, r, x, 0.3, 0.07, 0.6)
        return m
    if role == "empire_outpost":
        m = Model(1.2)
        B.base_plate(m)
        for i in range(22):
            a = math.radians(i * 360 / 22)
            x, y = 0.5 + 0.36 * math.cos(a), 0.5 + 0.36 * math.sin(a)
            m.cyl(x, y, 0.035, 0, 0.28 + 0.03 * (i % 2), "wood")
        m.box(0.44, 0.56, 0.8, 0.9, 0, 0.24, None)
        B.tower(m, r, 0.5, 0.46, 0.1, 0.5)
        B.flag(m, 0.5, 0.46, 0.72, 0.2)
        return m
    if role == "empire_hall":
        m = Model(1.2)
        B.base_plate(m, 0.06, 0.94, 0.1, 0.9)
        m.box(0.1, 0.9, 0.2, 0.84, 0, 0.05, "stone")
        B.walls(m, r, 0.2, 0.8, 0.3, 0.68, 0.05, 0.4)
        for x in (0.16, 0.29, 0.42, 0.58, 0.71, 0.84):
            m.cyl(x, 0.78, 0.03, 0.05, 0.42, "white")
        m.box(0.12, 0.88, 0.22, 0.84, 0.42, 0.47, "trim")
        m.gable(0.12, 0.88, 0.22, 0.84, 0.47, 0.66, "roof", "x")
        return m
    if role == "empire_gate":
        return B.m_gate(r)
    if role == "empire_tower":
        m = Model(1.8)
        B.base_plate(m, 0.2, 0.8, 0.2, 0.8)
        B.tower(m, r, 0.5, 0.5, 0.16, 1.0)
        m.ring(0.5, 0.5, 0.13, 0.2, 0.5, 0.54, "trim")
        B.flag(m, 0.5, 0.5, 1.25, 0.2)
        return m
    if role == "empire_bunker":
        return B.m_bunker(r)
    if role == "empire_jammer":
        m = Model(1.7)
        B.base_plate(m, 0.16, 0.84, 0.16, 0.84)
        m.cone(0.5, 0.5, 0.2, 0, 0.7, "stone", r1=0.07)
        for z in (0.2, 0.42, 0.62):
            m.ring(0.5, 0.5, 0.1 + 0.14 * (1 - z), 0.14 + 0.14 * (1 - z), z, z + 0.03, "trim")
        m.ellipsoid(0.5, 0.5, 0.86, 0.08, 0.08, 0.14, "crystal")
        for ang in (0, 120, 240):
            a = math.radians(ang)
            m.bar((0.5, 0.5, 0.74), (0.5 + 0.22 * math.cos(a), 0.5 + 0.22 * math.sin(a), 1.0),
                  0.012, "metal")
        return m
    base = role[len("empire_"):]
    return B.BUILDINGS[base](r)


def ruined_castle():
    m = B.m_castle(6)
    # Broken walls and a collapsed tower.
    m.box(0.6, 0.9, 0.1, 0.3, 0.16, 1.0, None)
    m.box(0.1, 0.3, 0.7, 0.92, 0.2, 1.0, None)
    m.box(0.3, 0.5, 0.1, 0.25, 0.18, 1.0, None)
    for x, y in ((0.72, 0.2), (0.2, 0.8), (0.36, 0.16), (0.86, 0.58)):
        m.ellipsoid(x, y, 0.02, 0.05, 0.04, 0.04, "stone")
    m.ellipsoid(0.5, 0.47, 0.95, 0.05, 0.05, 0.08, "crystal")
    return m


# ---------------------------------------------------------------------------
# the Vodu Zivaruruv town


def town(name):
    r = 3
    if name == "town_center":
        m = Model(1.6)
        B.base_plate(m, 0.04, 0.96, 0.04, 0.96)
        B.walls(m, r, 0.14, 0.86, 0.22, 0.78, 0, 0.36)
        B.roof(m, r, 0.14, 0.86, 0.22, 0.78, 0.36, 0.26)
        m.box(0.4, 0.6, 0.4, 0.6, 0.36, 0.86, "stone")
        m.pyramid(0.38, 0.62, 0.38, 0.62, 0.86, 1.12, "roof")
        m.box(0.46, 0.54, 0.595, 0.61, 0.6, 0.68, "trim")
        B.door(m, 0.5, 0.78, 0.14, 0.22)
        for x in (0.26, 0.38, 0.62, 0.74):
            B.window(m, x, 0.78, 0.16)
        for x in (0.1, 0.9):
            B.flag(m, x, 0.86, 0, 0.5)
        return m
    if name == "farm":
        m = Model(0.9)
        m.box(0.06, 0.94, 0.06, 0.94, 0, 0.02, "earth")
        for i in range(7):
            y = 0.42 + i * 0.075
            m.box(0.1, 0.9, y, y + 0.035, 0.02, 0.08, "crop" if i % 2 == 0 else "crop2")
        B.walls(m, r, 0.14, 0.46, 0.1, 0.34, 0, 0.22)
        B.roof(m, r, 0.14, 0.46, 0.1, 0.34, 0.22, 0.14)
        m.cyl(0.72, 0.22, 0.06, 0, 0.1, "hay", ry=0.05)
        return m
    if name == "house":
        return B.m_house(r)
    if name == "lumberyard":
        m = Model(1.1)
        B.base_plate(m, 0.06, 0.94, 0.06, 0.94)
        m.box(0.12, 0.5, 0.12, 0.44, 0, 0.02, "wood")
        for x in (0.13, 0.47):
            for y in (0.13, 0.42):
                m.box(x, x + 0.02, y, y + 0.02, 0, 0.3, "wood")
        m.gable(0.1, 0.52, 0.1, 0.46, 0.3, 0.44, "roof", "x")
        for i, z in enumerate((0.035, 0.095, 0.155)):
            for y in (0.56, 0.64, 0.72, 0.8)[: 4 - i]:
                B.log(m, 0.14, 0.86, y + 0.04 * i, z)
        m.box(0.62, 0.86, 0.2, 0.24, 0.1, 0.13, "wood")
        m.bar((0.64, 0.2, 0), (0.66, 0.22, 0.1), 0.01, "wood")
        m.bar((0.84, 0.2, 0), (0.82, 0.22, 0.1), 0.01, "wood")
        m.cyl(0.74, 0.36, 0.07, 0, 0.1, "trunk")
        m.bar((0.74, 0.36, 0.1), (0.78, 0.4, 0.22), 0.008, "wood")
        m.box(0.76, 0.8, 0.38, 0.42, 0.16, 0.22, "metal")
        return m
    if name == "metal_mine":
        return B.m_iron_mine(r)
    if name == "storage":
        m = Model(1.1)
        B.base_plate(m, 0.06, 0.94, 0.1, 0.92)
        B.walls(m, r, 0.1, 0.9, 0.18, 0.7, 0, 0.34, "wall2")
        m.gable(0.08, 0.92, 0.16, 0.72, 0.34, 0.5, "roof", "x")
        m.box(0.4, 0.6, 0.7, 0.72, 0, 0.24, "wood")
        for x, y in ((0.18, 0.8), (0.28, 0.84), (0.72, 0.82)):
            B.crate(m, x, y)
        B.barrel(m, 0.84, 0.8)
        B.crate(m, 0.22, 0.82, 0.05, 0.07)
        return m
    if name == "well":
        m = Model(1.0)
        m.ring(0.5, 0.5, 0.18, 0.28, 0, 0.18, "stone")
        m.cyl(0.5, 0.5, 0.18, 0, 0.14, "water")
        for x in (0.24, 0.76):
            m.box(x - 0.02, x + 0.02, 0.48, 0.52, 0.18, 0.6, "wood")
        m.box(0.22, 0.78, 0.49, 0.51, 0.5, 0.53, "wood")
        m.bar((0.5, 0.5, 0.5), (0.5, 0.5, 0.3), 0.006, "rope")
        m.cyl(0.5, 0.5, 0.04, 0.24, 0.3, "wood")
        m.gable(0.18, 0.82, 0.36, 0.64, 0.6, 0.78, "roof", "x")
        return m
    raise ValueError(name)
