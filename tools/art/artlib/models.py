"""Voxel models of every building, the nature objects and the town pictures.

Each role has one recognisable shape, shared by the races; a race changes
its materials (its palette), its roof style and a few ornaments.  The front
of every building faces south (y = 1), which both views show.
"""
import math

from .vox import Model

# ---------------------------------------------------------------------------
# shared parts


def door(m, x, yf, w, h, z0=0.0):
    m.box(x - w / 2 - 0.02, x + w / 2 + 0.02, yf - 0.02, yf + 0.015, z0, z0 + h + 0.02, "wood")
    m.box(x - w / 2, x + w / 2, yf - 0.02, yf + 0.03, z0, z0 + h, "dark")


def window(m, x, yf, z, s=0.07):
    m.box(x - s / 2, x + s / 2, yf - 0.02, yf + 0.025, z, z + s * 1.1, "glass")


def window_w(m, xw, y, z, s=0.07):
    """A window on a west wall at x = xw."""
    m.box(xw - 0.025, xw + 0.02, y - s / 2, y + s / 2, z, z + s * 1.1, "glass")


def walls(m, race, x0, x1, y0, y1, z0, z1, mat="wall"):
    m.box(x0, x1, y0, y1, z0, z1, mat)
    if race in (1, 3):
        # Timber corner posts.
        for x in (x0, x1 - 0.03):
            for y in (y0, y1 - 0.03):
                m.box(x - 0.005, x + 0.035, y - 0.005, y + 0.035, z0, z1, "wood")
        if race == 3:
            m.box(x0, x1, y1 - 0.01, y1 + 0.005, z1 - 0.03, z1, "wood")
    elif race == 4:
        m.box(x0 - 0.02, x1 + 0.02, y0 - 0.02, y1 + 0.02, z0, z0 + 0.05, "stone")
    elif race == 5:
        m.box(x0, x1, y1 - 0.005, y1 + 0.01, z1 - 0.025, z1, "trim")
    elif race == 0:
        m.box(x0 - 0.015, x1 + 0.015, y0 - 0.015, y1 + 0.015, z1 - 0.03, z1, "trim")


def roof(m, race, x0, x1, y0, y1, z0, h, axis="x", mat="roof"):
    """A roof over the rectangle in the race's own style; returns its top."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    o = 0.03
    if race == 1:      # leafy dome
        rx, ry = (x1 - x0) / 2 + o, (y1 - y0) / 2 + o
        m.add(lambda X, Y, Z: (((X - cx) / rx) ** 2 + ((Y - cy) / ry) ** 2 +
                               ((Z - z0) / (h * 1.1)) ** 2 <= 1) & (Z >= z0), mat)
        m.ellipsoid(cx, cy, z0 + h * 0.9, 0.06, 0.06, 0.07, "roof2")
        return z0 + h * 1.15
    if race == 2:      # crooked rusty gable with a patch and a spike
        m.gable(x0 - o, x1 + o, y0 - o, y1 + o, z0, z0 + h, mat, axis)
        m.box(cx - 0.05, cx + 0.08, y1 - 0.06, y1 + o, z0 + 0.02, z0 + h * 0.45, "roof2")
        m.bar((cx + 0.12, cy, z0 + h * 0.85), (cx + 0.15, cy, z0 + h + 0.12), 0.015, "metal")
        return z0 + h + 0.1
    if race == 3:      # tiled gable with a dark ridge
        m.gable(x0 - o, x1 + o, y0 - o, y1 + o, z0, z0 + h, mat, axis)
        if axis == "x":
            m.box(x0 - o, x1 + o, cy - 0.015, cy + 0.015, z0 + h - 0.03, z0 + h + 0.005, "roof2")
        else:
            m.box(cx - 0.015, cx + 0.015, y0 - o, y1 + o, z0 + h - 0.03, z0 + h + 0.005, "roof2")
        return z0 + h
    if race == 4:      # round thatch with bone horns
        r = (x1 - x0) / 2 + o + 0.02
        m.cone(cx, cy, r, z0, z0 + h * 0.9, mat, r1=0.03, ry_scale=((y1 - y0) / 2 + o + 0.02) / r)
        m.bar((cx - 0.1, cy, z0 + h * 0.7), (cx - 0.16, cy, z0 + h + 0.1), 0.018, "trim")
        m.bar((cx + 0.1, cy, z0 + h * 0.7), (cx + 0.16, cy, z0 + h + 0.1), 0.018, "trim")
        return z0 + h
    if race == 5:      # steep spire with a crystal
        m.pyramid(x0 - o, x1 + o, y0 - o, y1 + o, z0, z0 + h * 1.7, mat)
        m.ellipsoid(cx, cy, z0 + h * 1.75, 0.03, 0.03, 0.06, "crystal")
        return z0 + h * 1.8
    if race == 6:      # broken gable
        m.gable(x0 - o, x1 + o, y0 - o, y1 + o, z0, z0 + h, mat, axis)
        m.box(cx, x1 + o + 0.01, y0 - o - 0.01, cy + 0.05, z0 + h * 0.3, z0 + h + 0.1, None)
        return z0 + h
    # empire: hipped roof with a gold finial
    m.pyramid(x0 - o, x1 + o, y0 - o, y1 + o, z0, z0 + h, mat, top=0.35)
    m.ellipsoid(cx, cy, z0 + h + 0.03, 0.03, 0.03, 0.04, "trim")
    return z0 + h + 0.06


def flag(m, x, y, z0, h, mat="flag"):
    m.box(x - 0.01, x + 0.01, y - 0.01, y + 0.01, z0, z0 + h, "wood")
    m.box(x + 0.01, x + 0.13, y - 0.008, y + 0.008, z0 + h - 0.1, z0 + h - 0.01, mat)


def crenels(m, x0, x1, y0, y1, z, mat="stone", step=0.08):
    n = max(2, int(round((x1 - x0) / step)))
    for i in range(n):
        if i % 2 == 0:
            a = x0 + (x1 - x0) * i / n
            b = x0 + (x1 - x0) * (i + 1) / n
            m.box(a, b, y0, y0 + 0.04, z, z + 0.05, mat)
            m.box(a, b, y1 - 0.04, y1, z, z + 0.05, mat)
    n = max(2, int(round((y1 - y0) / step)))
    for i in range(n):
        if i % 2 == 0:
            a = y0 + (y1 - y0) * i / n
            b = y0 + (y1 - y0) * (i + 1) / n
            m.box(x0, x0 + 0.04, a, b, z, z + 0.05, mat)
            m.box(x1 - 0.04, x1, a, b, z, z + 0.05, mat)


def tower(m, race, cx, cy, r, h, roofed=True):
    mat = "stone" if race != 1 else "wall"
    m.cyl(cx, cy, r, 0, h, mat)
    if race in (3, 0, 6):
        m.ring(cx, cy, r - 0.035, r + 0.01, h, h + 0.05, mat)
    if roofed:
        if race == 1:
            m.dome(cx, cy, h, r + 0.03, 0.12, "roof")
        elif race == 4:
            m.cone(cx, cy, r + 0.04, h, h + 0.14, "roof")
        elif race == 5:
            m.cone(cx, cy, r + 0.02, h, h + 0.3, "roof")
            m.ellipsoid(cx, cy, h + 0.31, 0.02, 0.02, 0.04, "crystal")
        elif race == 2:
            m.cone(cx, cy, r + 0.03, h, h + 0.16, "roof")
            m.bar((cx, cy, h + 0.12), (cx, cy, h + 0.26), 0.012, "metal")
        elif race in (3, 0):
            m.cone(cx, cy, r + 0.02, h + 0.05, h + 0.25, "roof")
    window(m, cx, cy + r, h * 0.6, 0.05)


def base_plate(m, x0=0.1, x1=0.9, y0=0.1, y1=0.9):
    m.box(x0, x1, y0, y1, 0, 0.02, "base")


def barrel(m, x, y, z0=0.0, mat="wood"):
    m.cyl(x, y, 0.04, z0, z0 + 0.09, mat)
    m.ring(x, y, 0.036, 0.043, z0 + 0.02, z0 + 0.03, "metal")
    m.ring(x, y, 0.036, 0.043, z0 + 0.06, z0 + 0.07, "metal")


def crate(m, x, y, s=0.07, z0=0.0):
    m.box(x - s / 2, x + s / 2, y - s / 2, y + s / 2, z0, z0 + s, "crate")
    m.box(x - s / 2, x + s / 2, y + s / 2 - 0.005, y + s / 2 + 0.004, z0 + s * 0.4, z0 + s * 0.6, "wood")


def log(m, x0, x1, y, z, r=0.035):
    m.bar((x0, y, z), (x1, y, z), r, "trunk")


def wheel(m, cx, cz, yf, r, mat="wood", spokes=4, t=0.02, angle=0):
    """An upright wheel facing south at y = yf."""
    def f(X, Y, Z):
        d = ((X - cx) ** 2 + (Z - cz) ** 2) ** 0.5
        return (d <= r) & (d >= r - 0.025) & (Y >= yf - t) & (Y <= yf + t)
    m.custom(f, mat)
    for i in range(spokes):
        m.slab(cx, cz, yf - t, yf + t, r, 0.018, angle + 180 * i / spokes, mat, back=r)


# ---------------------------------------------------------------------------
# building roles

def m_house(race):
    m = Model(1.3)
    base_plate(m, 0.18, 0.84, 0.24, 0.88)
    walls(m, race, 0.26, 0.76, 0.34, 0.80, 0, 0.3)
    door(m, 0.42, 0.80, 0.09, 0.16)
    window(m, 0.62, 0.80, 0.13)
    window_w(m, 0.26, 0.57, 0.13)
    roof(m, race, 0.26, 0.76, 0.34, 0.80, 0.3, 0.22)
    m.box(0.62, 0.68, 0.44, 0.50, 0.3, 0.6, "stone" if race != 1 else "wood")
    return m


def m_hotel(race):
    m = Model(1.4)
    base_plate(m, 0.12, 0.9, 0.16, 0.9)
    walls(m, race, 0.18, 0.82, 0.24, 0.80, 0, 0.56)
    m.box(0.17, 0.83, 0.23, 0.81, 0.28, 0.31, "wall2")
    door(m, 0.5, 0.80, 0.11, 0.18)
    for x in (0.28, 0.72):
        window(m, x, 0.80, 0.12)
    for x in (0.28, 0.44, 0.56, 0.72):
        window(m, x, 0.80, 0.38)
    for y in (0.36, 0.52, 0.68):
        window_w(m, 0.18, y, 0.38)
        window_w(m, 0.18, y, 0.12)
    roof(m, race, 0.18, 0.82, 0.24, 0.80, 0.56, 0.24)
    # A hanging sign beside the door.
    m.box(0.62, 0.64, 0.81, 0.86, 0.2, 0.26, "wood")
    m.box(0.60, 0.72, 0.85, 0.87, 0.1, 0.2, "trim")
    return m


def m_castle(race):
    m = Model(1.5)
    base_plate(m, 0.06, 0.94, 0.06, 0.94)
    st = "stone" if race != 1 else "wall"
    # Curtain walls and four towers.
    m.box(0.14, 0.86, 0.14, 0.22, 0, 0.3, st)
    m.box(0.14, 0.86, 0.78, 0.86, 0, 0.3, st)
    m.box(0.14, 0.22, 0.14, 0.86, 0, 0.3, st)
    m.box(0.78, 0.86, 0.14, 0.86, 0, 0.3, st)
    crenels(m, 0.14, 0.86, 0.14, 0.86, 0.3, st)
    for x in (0.17, 0.83):
        for y in (0.17, 0.83):
            tower(m, race, x, y, 0.09, 0.46)
    # The keep.
    walls(m, race, 0.34, 0.66, 0.32, 0.62, 0, 0.62, st if race != 3 else "wall")
    top = roof(m, race, 0.34, 0.66, 0.32, 0.62, 0.62, 0.2)
    flag(m, 0.5, 0.47, top - 0.02, 0.2)
    window(m, 0.44, 0.62, 0.42)
    window(m, 0.56, 0.62, 0.42)
    # Gatehouse.
    m.box(0.42, 0.58, 0.84, 0.88, 0, 0.36, st)
    door(m, 0.5, 0.88, 0.1, 0.18)
    m.box(0.40, 0.60, 0.86, 0.88, 0.36, 0.4, "trim")
    return m


def m_barracks(race):
    m = Model(1.2)
    base_plate(m, 0.06, 0.94, 0.14, 0.94)
    walls(m, race, 0.1, 0.9, 0.2, 0.56, 0, 0.28)
    roof(m, race, 0.1, 0.9, 0.2, 0.56, 0.28, 0.2)
    door(m, 0.3, 0.56, 0.1, 0.17)
    door(m, 0.7, 0.56, 0.1, 0.17)
    # A shield with crossed swords over the middle of the front.
    m.box(0.44, 0.56, 0.56, 0.58, 0.1, 0.24, "trim")
    m.box(0.46, 0.54, 0.575, 0.59, 0.12, 0.22, "cloth")
    m.slab(0.40, 0.06, 0.58, 0.60, 0.26, 0.018, 50, "metal")
    m.slab(0.60, 0.06, 0.58, 0.60, 0.26, 0.018, 130, "metal")
    # Yard with a training dummy and a weapon rack.
    m.box(0.2, 0.22, 0.74, 0.76, 0, 0.26, "wood")
    m.box(0.14, 0.28, 0.74, 0.76, 0.18, 0.2, "wood")
    m.ellipsoid(0.21, 0.75, 0.22, 0.035, 0.035, 0.04, "hay")
    m.ellipsoid(0.21, 0.75, 0.29, 0.025, 0.025, 0.03, "hay")
    m.box(0.58, 0.86, 0.8, 0.82, 0.1, 0.12, "wood")
    for x in (0.62, 0.68, 0.74, 0.80):
        m.box(x, x + 0.012, 0.8, 0.82, 0, 0.22, "metal")
    return m


def m_archery(race):
    m = Model(1.2)
    base_plate(m, 0.06, 0.94, 0.08, 0.94)
    walls(m, race, 0.1, 0.42, 0.14, 0.46, 0, 0.24)
    roof(m, race, 0.1, 0.42, 0.14, 0.46, 0.24, 0.16)
    door(m, 0.26, 0.46, 0.08, 0.15)
    # Two round targets on stands, facing south.
    for cx, cy in ((0.66, 0.3), (0.7, 0.66)):
        m.bar((cx - 0.06, cy + 0.02, 0), (cx, cy, 0.2), 0.012, "wood")
        m.bar((cx + 0.06, cy + 0.02, 0), (cx, cy, 0.2), 0.012, "wood")

        def tgt(X, Y, Z, cx=cx, cy=cy):
            d = ((X - cx) ** 2 + (Z - 0.2) ** 2) ** 0.5
            return (d <= 0.1) & (Y >= cy) & (Y <= cy + 0.03)
        m.custom(tgt, "white")

        def tgt2(X, Y, Z, cx=cx, cy=cy):
            d = ((X - cx) ** 2 + (Z - 0.2) ** 2) ** 0.5
            return (((d <= 0.075) & (d >= 0.05)) | (d <= 0.025)) & (Y >= cy + 0.005) & (Y <= cy + 0.035)
        m.custom(tgt2, "red")
    # Arrows stuck in the ground and a bow rack by the shed.
    for i, x in enumerate((0.18, 0.24, 0.30)):
        m.bar((x, 0.62, 0), (x + 0.02, 0.62, 0.12), 0.008, "wood")
        m.box(x + 0.01, x + 0.03, 0.61, 0.63, 0.11, 0.14, "white")
    m.slab(0.16, 0.12, 0.52, 0.54, 0.2, 0.016, 0, "wood")
    return m


def m_armory(race):
    m = Model(1.3)
    base_plate(m, 0.08, 0.92, 0.1, 0.92)
    walls(m, race, 0.14, 0.72, 0.18, 0.62, 0, 0.3, "stone" if race != 1 else "wall")
    roof(m, race, 0.14, 0.72, 0.18, 0.62, 0.3, 0.16)
    door(m, 0.3, 0.62, 0.11, 0.18)
    # A tall chimney with embers and a glowing forge mouth.
    m.box(0.58, 0.7, 0.24, 0.36, 0, 0.7, "stone")
    m.box(0.6, 0.68, 0.26, 0.34, 0.66, 0.7, "fire")
    m.box(0.5, 0.64, 0.61, 0.64, 0.06, 0.16, "fire")
    # Anvil on a stump in the yard.
    m.cyl(0.5, 0.8, 0.05, 0, 0.08, "trunk")
    m.box(0.43, 0.57, 0.77, 0.83, 0.08, 0.12, "iron")
    m.box(0.46, 0.54, 0.78, 0.82, 0.12, 0.15, "iron")
    # A rack of swords and a shield.
    m.box(0.74, 0.9, 0.44, 0.46, 0.14, 0.16, "wood")
    for x in (0.77, 0.82, 0.87):
        m.box(x, x + 0.012, 0.45, 0.47, 0.02, 0.24, "metal")
    m.cyl(0.22, 0.8, 0.06, 0, 0.02, "trim")
    m.box(0.16, 0.28, 0.8, 0.82, 0.02, 0.16, "trim")
    m.box(0.18, 0.26, 0.81, 0.83, 0.04, 0.14, "cloth")
    return m


def m_stable(race):
    m = Model(1.1)
    base_plate(m, 0.06, 0.94, 0.08, 0.94)
    walls(m, race, 0.08, 0.92, 0.14, 0.44, 0, 0.22)
    roof(m, race, 0.08, 0.92, 0.14, 0.44, 0.22, 0.14)
    # Open stalls with a horse head looking out of each.
    for x in (0.22, 0.5, 0.78):
        m.box(x - 0.08, x + 0.08, 0.42, 0.45, 0.02, 0.15, "dark")
        m.box(x - 0.02, x + 0.02, 0.44, 0.52, 0.1, 0.15, "trunk")
        m.box(x - 0.02, x + 0.02, 0.50, 0.54, 0.07, 0.12, "trunk")
    # A fenced paddock.
    for x in (0.1, 0.3, 0.5, 0.7, 0.9):
        m.box(x - 0.012, x + 0.012, 0.88, 0.9, 0, 0.12, "wood")
    m.box(0.1, 0.9, 0.885, 0.895, 0.08, 0.1, "wood")
    m.box(0.1, 0.9, 0.885, 0.895, 0.03, 0.05, "wood")
    for y in (0.55, 0.72):
        m.box(0.085, 0.105, y - 0.012, y + 0.012, 0, 0.12, "wood")
    m.box(0.09, 0.1, 0.5, 0.9, 0.08, 0.1, "wood")
    m.cyl(0.7, 0.68, 0.05, 0, 0.09, "hay", ry=0.04)
    m.box(0.3, 0.44, 0.66, 0.7, 0, 0.04, "wood")
    m.box(0.31, 0.43, 0.665, 0.695, 0.035, 0.045, "water")
    return m


def m_workshop(race):
    m = Model(1.2)
    base_plate(m, 0.06, 0.94, 0.08, 0.94)
    walls(m, race, 0.1, 0.6, 0.14, 0.56, 0, 0.3)
    roof(m, race, 0.1, 0.6, 0.14, 0.56, 0.3, 0.16)
    door(m, 0.24, 0.56, 0.1, 0.18)
    # A big gear on the front wall.
    def gear(X, Y, Z):
        d = ((X - 0.45) ** 2 + (Z - 0.17) ** 2) ** 0.5
        a = (X - 0.45) * 0 + 0
        ang = _atan2(Z - 0.17, X - 0.45)
        teeth = (d <= 0.115) & (((ang * 8 / 6.2832) % 1) < 0.5) & (d >= 0.08)
        return (((d <= 0.085) & (d >= 0.035)) | teeth | (d <= 0.02)) & (Y >= 0.555) & (Y <= 0.585)
    m.custom(gear, "metal")
    # A crane arm with a hanging hook and a timber pile.
    m.box(0.72, 0.76, 0.3, 0.34, 0, 0.62, "wood")
    m.bar((0.74, 0.32, 0.6), (0.9, 0.62, 0.5), 0.014, "wood")
    m.bar((0.9, 0.62, 0.5), (0.9, 0.62, 0.3), 0.005, "rope")
    m.box(0.88, 0.92, 0.6, 0.64, 0.26, 0.3, "iron")
    for i, z in enumerate((0.03, 0.09)):
        for y in (0.72, 0.8, 0.88)[: 3 - i]:
            log(m, 0.5, 0.8, y + 0.04 * i, z)
    return m


def _atan2(y, x):
    import numpy as np
    return np.arctan2(y, x)


def m_lab(race):
    m = Model(1.4)
    base_plate(m, 0.08, 0.92, 0.1, 0.92)
    m.cyl(0.42, 0.44, 0.24, 0, 0.42, "wall" if race != 3 else "stone")
    m.ring(0.42, 0.44, 0.22, 0.26, 0.4, 0.44, "trim")
    m.dome(0.42, 0.44, 0.44, 0.2, 0.2, "glass")
    m.box(0.40, 0.44, 0.2, 0.36, 0.5, 0.56, "metal")
    # A telescope poking out of the dome.
    m.bar((0.42, 0.44, 0.56), (0.66, 0.2, 0.78), 0.025, "metal")
    door(m, 0.42, 0.68, 0.1, 0.18)
    window(m, 0.3, 0.65, 0.24, 0.06)
    window(m, 0.55, 0.65, 0.24, 0.06)
    # Bubbling vats in front.
    for x, c in ((0.72, "crystal"), (0.82, "crystal")):
        m.cyl(x, 0.74, 0.05, 0, 0.1, "metal")
        m.cyl(x, 0.74, 0.04, 0.1, 0.115, c)
    m.ellipsoid(0.72, 0.74, 0.15, 0.02, 0.02, 0.02, "crystal")
    m.bar((0.62, 0.84, 0), (0.62, 0.84, 0.12), 0.02, "glass")
    return m


def m_market(race):
    m = Model(1.0)
    base_plate(m, 0.06, 0.94, 0.06, 0.94)
    stalls = ((0.26, 0.3), (0.72, 0.32), (0.48, 0.72))
    for sx, sy in stalls:
        m.box(sx - 0.16, sx + 0.16, sy - 0.1, sy + 0.1, 0, 0.1, "wood")
        for px in (sx - 0.15, sx + 0.13):
            m.box(px, px + 0.02, sy + 0.08, sy + 0.1, 0.1, 0.28, "wood")
            m.box(px, px + 0.02, sy - 0.1, sy - 0.08, 0.1, 0.28, "wood")

        def awning(X, Y, Z, sx=sx, sy=sy):
            t = (Y - (sy - 0.13)) / 0.28
            z = 0.34 - 0.08 * t
            return (X >= sx - 0.18) & (X <= sx + 0.18) & (Y >= sy - 0.13) & (Y <= sy + 0.15) & \
                   (Z >= z - 0.015) & (Z <= z + 0.015)
        m.custom(awning, "cloth")

        def stripes(X, Y, Z, sx=sx, sy=sy):
            t = (Y - (sy - 0.13)) / 0.28
            z = 0.34 - 0.08 * t
            return (X >= sx - 0.18) & (X <= sx + 0.18) & (Y >= sy - 0.13) & (Y <= sy + 0.15) & \
                   (Z >= z - 0.015) & (Z <= z + 0.02) & ((((X - sx) * 14) % 2) < 1)
        m.custom(stripes, "cloth2")
        # Goods on the counter.
        m.ellipsoid(sx - 0.06, sy, 0.12, 0.03, 0.03, 0.025, "berry")
        m.ellipsoid(sx + 0.05, sy, 0.12, 0.03, 0.03, 0.025, "hay")
    crate(m, 0.14, 0.62)
    crate(m, 0.14, 0.62, 0.05, 0.07)
    barrel(m, 0.86, 0.64)
    barrel(m, 0.84, 0.76)
    crate(m, 0.2, 0.86, 0.06)
    return m


def m_sawmill(race):
    m = Model(1.2)
    base_plate(m, 0.06, 0.94, 0.08, 0.94)
    walls(m, race, 0.12, 0.56, 0.14, 0.5, 0, 0.26)
    roof(m, race, 0.12, 0.56, 0.14, 0.5, 0.26, 0.16)
    door(m, 0.3, 0.5, 0.1, 0.16)
    # A saw bench with a round blade.
    m.box(0.6, 0.9, 0.56, 0.7, 0.1, 0.13, "wood")
    for x in (0.61, 0.87):
        for y in (0.57, 0.67):
            m.box(x, x + 0.02, y, y + 0.02, 0, 0.1, "wood")
    def blade(X, Y, Z):
        d = ((X - 0.75) ** 2 + (Z - 0.16) ** 2) ** 0.5
        return (d <= 0.09) & (Y >= 0.625) & (Y <= 0.645)
    m.custom(blade, "metal")
    log(m, 0.62, 0.9, 0.63, 0.16, 0.03)
    # Stacks of logs and planks.
    for y in (0.66, 0.74, 0.82):
        log(m, 0.12, 0.48, y, 0.035)
    for y in (0.70, 0.78):
        log(m, 0.14, 0.46, y, 0.095)
    log(m, 0.16, 0.44, 0.74, 0.155)
    m.box(0.6, 0.9, 0.8, 0.9, 0, 0.03, "wall2")
    m.box(0.62, 0.88, 0.82, 0.88, 0.03, 0.06, "wall2")
    return m


def m_windmill(race, blades_angle=15):
    m = Model(1.6)
    base_plate(m, 0.14, 0.86, 0.14, 0.86)
    mat = "wall" if race not in (4, 6) else "stone"
    m.cone(0.5, 0.5, 0.22, 0, 0.7, mat, r1=0.14)
    m.ring(0.5, 0.5, 0.2, 0.235, 0.0, 0.05, "stone")
    if race == 1:
        m.dome(0.5, 0.5, 0.7, 0.17, 0.14, "roof")
    elif race == 5:
        m.cone(0.5, 0.5, 0.17, 0.7, 1.0, "roof")
    else:
        m.cone(0.5, 0.5, 0.17, 0.7, 0.86, "roof")
    door(m, 0.5, 0.72, 0.09, 0.16)
    window(m, 0.5, 0.67, 0.38, 0.06)
    # Hub and four sails on the south face.
    m.box(0.47, 0.53, 0.62, 0.72, 0.6, 0.66, "wood")
    for i in range(4):
        a = blades_angle + 90 * i
        m.slab(0.5, 0.63, 0.72, 0.745, 0.42, 0.026, a, "wood")
        m.custom(_sail(0.5, 0.63, 0.725, 0.74, a), "cloth2")
    return m


def _sail(cx, cz, y0, y1, a):
    ca, sa = math.cos(math.radians(a)), math.sin(math.radians(a))

    def f(X, Y, Z):
        dx, dz = X - cx, Z - cz
        u = dx * ca + dz * sa
        v = -dx * sa + dz * ca
        return (u >= 0.08) & (u <= 0.42) & (v >= 0.012) & (v <= 0.1) & (Y >= y0) & (Y <= y1)
    return f


def _mound(m, mat, mat2):
    m.ellipsoid(0.45, 0.42, 0.0, 0.4, 0.32, 0.4, mat)
    m.ellipsoid(0.72, 0.3, 0.0, 0.2, 0.2, 0.26, mat2)
    m.ellipsoid(0.24, 0.62, 0.0, 0.16, 0.14, 0.16, mat2)


def _mine_entrance(m):
    m.box(0.38, 0.56, 0.62, 0.78, 0, 0.2, None)
    m.box(0.38, 0.56, 0.6, 0.74, 0, 0.19, "dark")
    for x in (0.36, 0.54):
        m.box(x, x + 0.025, 0.72, 0.75, 0, 0.22, "wood")
    m.box(0.35, 0.58, 0.72, 0.75, 0.2, 0.24, "wood")
    # Rails out of the tunnel.
    m.box(0.40, 0.42, 0.74, 0.98, 0, 0.015, "iron")
    m.box(0.52, 0.54, 0.74, 0.98, 0, 0.015, "iron")


def _cart(m, x, y, load):
    m.box(x - 0.07, x + 0.07, y - 0.05, y + 0.05, 0.03, 0.1, "iron")
    for cx in (x - 0.05, x + 0.05):
        m.cyl(cx, y + 0.05, 0.025, 0, 0.04, "dark")
    m.ellipsoid(x, y, 0.1, 0.06, 0.04, 0.04, load)


def m_gold_mine(race):
    m = Model(1.1)
    _mound(m, "rock", "rock2")
    _mine_entrance(m)
    for x, y, z in ((0.3, 0.3, 0.3), (0.58, 0.22, 0.34), (0.7, 0.46, 0.2), (0.2, 0.5, 0.18)):
        m.ellipsoid(x, y, z, 0.04, 0.04, 0.035, "gold")
    _cart(m, 0.47, 0.9, "gold")
    m.ellipsoid(0.78, 0.8, 0.0, 0.07, 0.06, 0.06, "gold")
    flag(m, 0.7, 0.3, 0.4, 0.18, "trim")
    return m


def m_iron_mine(race):
    m = Model(1.3)
    _mound(m, "rock2", "iron")
    _mine_entrance(m)
    for x, y, z in ((0.3, 0.3, 0.3), (0.62, 0.24, 0.3), (0.2, 0.52, 0.16)):
        m.ellipsoid(x, y, z, 0.04, 0.04, 0.035, "rust")
    # A winding tower with a wheel over the shaft.
    for x in (0.7, 0.86):
        m.bar((x, 0.56, 0), (0.78, 0.62, 0.52), 0.014, "wood")
    m.bar((0.78, 0.72, 0), (0.78, 0.62, 0.52), 0.014, "wood")
    wheel(m, 0.78, 0.52, 0.64, 0.08, "metal", 3)
    _cart(m, 0.47, 0.9, "iron")
    m.bar((0.2, 0.84, 0.02), (0.3, 0.88, 0.1), 0.01, "wood")
    m.box(0.27, 0.33, 0.86, 0.9, 0.09, 0.11, "metal")
    return m


def m_bunker(race):
    m = Model(1.0)
    base_plate(m, 0.1, 0.9, 0.1, 0.9)
    st = "stone"
    m.cyl(0.5, 0.5, 0.36, 0, 0.26, st)
    m.dome(0.5, 0.5, 0.26, 0.3, 0.12, st)
    m.ring(0.5, 0.5, 0.34, 0.39, 0.22, 0.27, "trim")
    # Dark loopholes all round the front.
    for ang in (200, 240, 280, 320, 360, 160):
        a = math.radians(ang)
        x, y = 0.5 + 0.36 * math.cos(a), 0.5 - 0.36 * math.sin(a)
        m.box(x - 0.04, x + 0.04, y - 0.04, y + 0.04, 0.14, 0.18, "dark")
    # Sandbags or spikes along the foot.
    for i in range(10):
        a = math.radians(180 + i * 20)
        x, y = 0.5 + 0.42 * math.cos(a), 0.5 - 0.42 * math.sin(a)
        if race in (2, 4, 6):
            m.bar((x, y, 0), (x + 0.04 * math.cos(a), y - 0.04 * math.sin(a), 0.12), 0.012, "wood")
        else:
            m.ellipsoid(x, y, 0.02, 0.045, 0.04, 0.035, "sand")
    flag(m, 0.5, 0.5, 0.36, 0.2)
    return m


def m_gate(race):
    m = Model(1.2)
    base_plate(m, 0.08, 0.92, 0.3, 0.74)
    st = "stone" if race != 1 else "wall"
    for x in (0.16, 0.72):
        m.box(x, x + 0.12, 0.4, 0.62, 0, 0.52, st)
        m.box(x - 0.02, x + 0.14, 0.38, 0.64, 0.52, 0.56, "trim")
    def arch(X, Y, Z):
        d = ((X - 0.5) ** 2 + ((Z - 0.5) / 1.0) ** 2) ** 0.5
        return (d <= 0.36) & (d >= 0.24) & (Z >= 0.5) & (Y >= 0.43) & (Y <= 0.59)
    m.custom(arch, st)
    # The glowing portal between the pillars.
    def portal(X, Y, Z):
        d = ((X - 0.5) ** 2 + ((Z - 0.36) / 1.45) ** 2) ** 0.5
        return (d <= 0.22) & (Y >= 0.49) & (Y <= 0.53) & (Z >= 0.0)
    m.custom(portal, "crystal")
    m.box(0.28, 0.72, 0.4, 0.62, 0, 0.03, "stone")
    m.ellipsoid(0.5, 0.5, 0.86, 0.04, 0.04, 0.05, "crystal")
    for x in (0.2, 0.8):
        m.box(x - 0.03, x + 0.03, 0.7, 0.76, 0, 0.08, "stone")
    return m


def m_barn(race):
    m = Model(1.3)
    base_plate(m, 0.08, 0.92, 0.1, 0.92)
    mat = "wall" if race != 3 else "red_wall"
    walls(m, race, 0.14, 0.86, 0.18, 0.72, 0, 0.34, mat)
    # A tall roof running front to back.
    m.gable(0.11, 0.89, 0.16, 0.74, 0.34, 0.62, "roof", "y")
    # Big double doors with cross braces.
    m.box(0.36, 0.64, 0.72, 0.74, 0, 0.26, "wood")
    m.slab(0.37, 0.01, 0.74, 0.75, 0.17, 0.018, 45, "white")
    m.slab(0.51, 0.01, 0.74, 0.75, 0.17, 0.018, 45, "white")
    m.slab(0.63, 0.01, 0.74, 0.75, 0.17, 0.018, 135, "white")
    m.slab(0.49, 0.01, 0.74, 0.75, 0.17, 0.018, 135, "white")
    m.box(0.45, 0.55, 0.735, 0.75, 0.42, 0.5, "dark")
    # Sacks and hay bales out front.
    m.cyl(0.22, 0.84, 0.05, 0, 0.09, "hay", ry=0.04)
    m.cyl(0.32, 0.86, 0.045, 0, 0.08, "hay", ry=0.04)
    m.ellipsoid(0.78, 0.84, 0.04, 0.04, 0.035, 0.05, "cloth2")
    m.ellipsoid(0.84, 0.8, 0.04, 0.035, 0.03, 0.045, "cloth2")
    return m


def m_scout_tower(race):
    m = Model(1.6)
    for x in (0.34, 0.62):
        for y in (0.36, 0.64):
            m.bar((x, y, 0), (0.5 + (x - 0.5) * 0.55, 0.5 + (y - 0.5) * 0.55, 0.9), 0.018, "wood")
    m.bar((0.36, 0.64, 0.3), (0.62, 0.64, 0.5), 0.01, "wood")
    m.bar((0.62, 0.64, 0.3), (0.36, 0.64, 0.5), 0.01, "wood")
    m.box(0.34, 0.66, 0.34, 0.66, 0.9, 0.94, "wood")
    for x0, x1, y0, y1 in ((0.34, 0.66, 0.34, 0.36), (0.34, 0.66, 0.64, 0.66),
                           (0.34, 0.36, 0.34, 0.66), (0.64, 0.66, 0.34, 0.66)):
        m.box(x0, x1, y0, y1, 0.94, 1.02, "wall")
    for x in (0.36, 0.62):
        for y in (0.36, 0.62):
            m.box(x, x + 0.02, y, y + 0.02, 0.94, 1.14, "wood")
    roof(m, race, 0.36, 0.64, 0.36, 0.64, 1.14, 0.12)
    flag(m, 0.63, 0.37, 1.14, 0.24)
    # A ladder on the front.
    m.box(0.47, 0.49, 0.66, 0.68, 0, 0.9, "wood")
    m.box(0.53, 0.55, 0.66, 0.68, 0, 0.9, "wood")
    for i in range(8):
        z = 0.06 + i * 0.11
        m.box(0.47, 0.55, 0.665, 0.68, z, z + 0.015, "wood")
    return m


def m_adventure(race):
    m = Model(1.1)
    base_plate(m, 0.08, 0.92, 0.08, 0.92)
    # A big tent, a signpost and a chest of supplies.
    m.pyramid(0.14, 0.58, 0.16, 0.6, 0, 0.4, "cloth")
    m.box(0.3, 0.42, 0.58, 0.6, 0, 0.16, "dark")
    m.bar((0.36, 0.38, 0.38), (0.36, 0.38, 0.5), 0.01, "wood")
    m.box(0.37, 0.46, 0.37, 0.39, 0.44, 0.5, "flag")
    m.box(0.72, 0.74, 0.5, 0.52, 0, 0.44, "wood")
    m.box(0.66, 0.86, 0.51, 0.53, 0.34, 0.39, "wall2")
    m.box(0.62, 0.8, 0.51, 0.53, 0.26, 0.31, "wall2")
    m.box(0.7, 0.88, 0.51, 0.53, 0.18, 0.23, "wall2")
    m.box(0.62, 0.82, 0.74, 0.86, 0, 0.08, "crate")
    m.box(0.62, 0.82, 0.74, 0.86, 0.08, 0.11, "trim")
    m.box(0.2, 0.3, 0.76, 0.84, 0, 0.1, "leather")
    m.box(0.21, 0.29, 0.75, 0.77, 0.04, 0.08, "wood")
    # A rolled map on a stand.
    m.bar((0.44, 0.8, 0), (0.44, 0.8, 0.16), 0.008, "wood")
    m.box(0.38, 0.52, 0.79, 0.81, 0.16, 0.26, "white")
    return m


BUILDINGS = {
    "house": m_house, "hotel": m_hotel, "castle": m_castle, "barracks": m_barracks,
    "archery": m_archery, "armory": m_armory, "stable": m_stable, "workshop": m_workshop,
    "lab": m_lab, "market": m_market, "sawmill": m_sawmill, "windmill": m_windmill,
    "gold_mine": m_gold_mine, "iron_mine": m_iron_mine, "bunker": m_bunker, "gate": m_gate,
    "barn": m_barn, "scout_tower": m_scout_tower, "adventure_center": m_adventure,
}
