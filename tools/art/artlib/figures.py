"""Pixel figures of the units, drawn by hand on a 37 x 37 grid.

All units of one role share a silhouette: a standing figure for foot
soldiers, a rider on a four-legged mount for the mounted troops, a wheeled
frame for siege engines and so on.  Tiers add detail in a fixed order
(helmet, better weapon, shield, shoulder plates, cape, crest, gold trim,
aura), so a race's soldiers read as a progression.  The race gives the
colours and a few features (ears, tusks, size).
"""
from .canvas import Canvas, shade, mix
from .palettes import RACE_UNIT

G = 37          # grid size
FOOT = 33       # the row the feet stand on

# Weapons of the soldiers by id; the rest follow the tier.
SOLDIER_WEAPON = {
    2: "dagger", 3: "bow", 4: "spear", 5: "sword", 6: "sword", 7: "bow", 8: "glaive",
    39: "club", 40: "spear", 41: "sling", 42: "sword", 43: "bomb", 44: "axe", 45: "mace",
    76: "club", 77: "spear", 78: "bow", 79: "sword", 80: "crossbow", 81: "halberd", 82: "sword",
    83: "halberd",
    113: "club", 114: "club", 115: "rock", 116: "mace", 117: "axe", 118: "mace", 119: "axe",
    120: "mace", 121: "axe",
    150: "dagger", 151: "bow", 152: "glaive", 153: "sword", 154: "sword", 155: "spear",
    156: "bow", 157: "glaive",
}
RUINED_WEAPONS = ["club", "dagger", "spear", "bow", "spear", "sword", "mace", "claws",
                  "sword", "glaive", "bow", "mace", "halberd", "sword", "glaive", "axe"]
ONE_HANDED = {"dagger", "sword", "club", "mace", "axe", "rock", "bomb", "sling", "claws"}


def bx(c, x0, y0, x1, y1, col, light=True):
    """A filled block with its right column and bottom row in shade and a
    lit top-left corner."""
    c.rect(x0, y0, x1, y1, col)
    if x1 > x0:
        c.rect(x1, y0, x1, y1, shade(col, 0.72))
    if y1 > y0:
        c.rect(x0, y1, x1, y1, shade(col, 0.78))
    if light and x1 - x0 >= 2 and y1 - y0 >= 2:
        c.px(x0, y0, shade(col, 1.25))


def shadow(c, cx, w=9):
    c.ellipse(cx, FOOT + 1.5, w, 2.2, (0, 0, 0, 70))


class Look:
    def __init__(self, race, tier=1, tiers=1, scale=1.0, pal=None):
        self.race, self.tier, self.tiers = race, tier, tiers
        self.p = dict(RACE_UNIT[race])
        if pal:
            self.p.update(pal)
        self.scale = scale


def body_size(race):
    return {2: 0.86, 4: 1.22}.get(race, 1.0)


def draw_head(c, L, x, y, helmet=0, crown=False, hood=None, bandage=False, goggles=False):
    """Head 5 x 5 with its top-left at (x, y)."""
    p = L.p
    skin = p["skin"]
    bx(c, x, y, x + 4, y + 4, skin)
    c.px(x + 1, y + 2, p["eye"] if L.race in (5, 6) else (30, 24, 30))
    c.px(x + 3, y + 2, p["eye"] if L.race in (5, 6) else (30, 24, 30))
    ears = p.get("ears")
    if ears == "long":
        c.px(x - 1, y + 1, skin)
        c.px(x - 2, y, skin)
        c.px(x + 5, y + 1, skin)
        c.px(x + 6, y, skin)
    elif ears == "wide":
        c.rect(x - 2, y + 1, x - 1, y + 2, skin)
        c.rect(x + 5, y + 1, x + 6, y + 2, skin)
    if L.race == 4:
        c.px(x + 1, y + 4, (240, 236, 220))
        c.px(x + 3, y + 4, (240, 236, 220))
    if hood is not None:
        c.rect(x - 1, y - 1, x + 5, y, hood)
        c.rect(x - 1, y, x - 1, y + 4, hood)
        c.rect(x + 5, y, x + 5, y + 4, shade(hood, 0.75))
        if L.race == 0 and False:
            pass
        return
    if not helmet and not crown:
        c.rect(x, y - 1, x + 4, y, p["hair"])
        c.px(x, y + 1, p["hair"])
    if helmet:
        m = p["metal"]
        c.rect(x - 1, y - 1, x + 5, y + 1, m)
        c.rect(x + 5, y - 1, x + 5, y + 1, shade(m, 0.7))
        c.px(x - 1, y - 1, shade(m, 1.3))
        if helmet >= 2:
            c.rect(x + 2, y + 1, x + 2, y + 3, shade(m, 0.8))   # nose guard
        if helmet >= 3:
            c.rect(x + 1, y - 3, x + 3, y - 2, p["trim"])        # crest
            c.px(x + 2, y - 4, p["trim"])
    if crown:
        g = (240, 196, 60)
        c.rect(x, y - 1, x + 4, y, g)
        c.px(x, y - 2, g)
        c.px(x + 2, y - 2, g)
        c.px(x + 4, y - 2, g)
        c.px(x + 2, y - 1, (220, 40, 60))
    if bandage:
        c.rect(x, y, x + 4, y, (236, 232, 220))
        c.px(x + 4, y + 1, (236, 232, 220))
    if goggles:
        c.rect(x, y + 2, x + 4, y + 2, (90, 70, 50))
        c.px(x + 1, y + 2, (150, 220, 240))
        c.px(x + 3, y + 2, (150, 220, 240))


def weapon(c, L, kind, hx, hy, big=False):
    """A weapon held in the right hand at (hx, hy)."""
    p = L.p
    m = p["metal"]
    w = p["leather"]
    glow = L.tier >= 8
    edge = shade(m, 1.3) if not glow else (170, 250, 255) if L.race != 6 else (170, 255, 110)
    if kind == "dagger":
        c.rect(hx, hy - 3, hx, hy - 1, m)
        c.px(hx, hy, w)
    elif kind == "sword":
        L_ = 9 if big else 7
        c.rect(hx, hy - L_, hx, hy - 1, m)
        c.rect(hx + 1, hy - L_, hx + 1, hy - 2, edge)
        c.rect(hx - 1, hy - 1, hx + 2, hy - 1, p["trim"])
        c.px(hx, hy, w)
    elif kind in ("club", "mace"):
        c.rect(hx, hy - 6, hx + 1, hy, p["leather"] if kind == "club" else m)
        top = (150, 110, 70) if kind == "club" else m
        c.rect(hx - 1, hy - 9, hx + 2, hy - 6, top)
        if kind == "mace":
            c.px(hx - 2, hy - 8, m)
            c.px(hx + 3, hy - 8, m)
            c.px(hx, hy - 10, m)
    elif kind == "axe":
        c.rect(hx, hy - 8, hx, hy + 1, p["leather"])
        c.rect(hx + 1, hy - 8, hx + 3, hy - 5, m)
        c.rect(hx + 4, hy - 8, hx + 4, hy - 4, edge)
    elif kind in ("spear", "halberd", "glaive"):
        c.rect(hx, hy - 13, hx, hy + 3, p["leather"])
        c.rect(hx, hy - 16, hx, hy - 14, edge)
        c.px(hx - 1, hy - 14, m)
        c.px(hx + 1, hy - 14, m)
        if kind == "halberd":
            c.rect(hx + 1, hy - 13, hx + 3, hy - 11, m)
        if kind == "glaive":
            c.rect(hx + 1, hy - 16, hx + 1, hy - 13, edge)
            c.rect(hx, hy + 3, hx, hy + 5, edge)
    elif kind in ("bow", "crossbow"):
        if kind == "bow":
            c.line(hx + 1, hy - 8, hx + 3, hy - 4, p["leather"])
            c.line(hx + 3, hy - 4, hx + 3, hy + 1, p["leather"])
            c.line(hx + 3, hy + 1, hx + 1, hy + 5, p["leather"])
            c.line(hx + 1, hy - 8, hx + 1, hy + 5, (230, 226, 210))
        else:
            c.rect(hx - 1, hy - 2, hx + 4, hy - 1, p["leather"])
            c.line(hx + 4, hy - 5, hx + 4, hy + 2, m)
    elif kind == "sling":
        c.line(hx, hy, hx + 3, hy - 5, (180, 150, 100))
        c.rect(hx + 3, hy - 7, hx + 4, hy - 6, (130, 126, 120))
    elif kind == "bomb":
        c.ellipse(hx + 1.5, hy - 1.5, 2.5, 2.5, (50, 50, 56))
        c.px(hx + 2, hy - 5, (255, 200, 60))
        c.px(hx + 3, hy - 6, (255, 120, 40))
    elif kind == "rock":
        c.ellipse(hx + 1, hy - 3, 3, 2.6, (140, 134, 124))
    elif kind == "claws":
        for i in range(3):
            c.px(hx + i, hy + 1, (230, 226, 210))


def shield(c, L, x, y, big=False):
    p = L.p
    h = 8 if big else 6
    col = p["trim"] if L.tier >= 7 else p["cloth"]
    bx(c, x, y, x + 4, y + h, p["metal"])
    c.rect(x + 1, y + 1, x + 3, y + h - 1, col)
    c.rect(x + 2, y + 2, x + 2, y + h - 2, p["metal"])


def humanoid(c, L, frame=None, wpn=None, robe=False, hood=None, crown=False, cape=None,
             helmet=0, shoulder=False, bulky=False, apron=None, small=False, crouch=0,
             belly=False, held=None):
    """The standing figure; returns the right hand position."""
    p = L.p
    s = body_size(L.race) * (0.7 if small else 1.0)
    cx = 18
    tw = int(round(6 * s)) + (2 if bulky else 0)          # torso width
    th = int(round(9 * s))                                 # torso height
    lh = int(round(7 * s))                                 # leg height
    bob = 1 if frame in (1, 3) else 0
    foot = FOOT
    hip = foot - lh - bob
    top = hip - th + crouch
    x0 = cx - tw // 2
    x1 = x0 + tw
    shadow(c, cx + 0.5, max(6, tw))
    cloth, cloth2 = p["cloth"], p["cloth2"]
    # Cape behind everything.
    if cape is not None:
        c.rect(x0 - 1, top + 1, x1 + 1, foot - 2, shade(cape, 0.7))
        c.rect(x0 - 1, foot - 2, x0 + 1, foot - 2, shade(cape, 0.5))
    # Legs with the walk cycle.
    if robe:
        c.poly([(x0 - 0.5, hip - 2), (x1 + 1.5, hip - 2), (x1 + 2.5, foot + 1), (x0 - 1.5, foot + 1)],
               cloth)
        c.rect(x1 + 1, hip, x1 + 2, foot, shade(cloth, 0.7))
        c.rect(x0 - 1, foot, x1 + 2, foot, shade(cloth, 0.6))
        if frame in (0, 2):
            c.rect(cx - 2 + (2 if frame == 2 else -1), foot, cx + (2 if frame == 2 else -1), foot,
                   p["leather"])
    else:
        lx = [x0 + 1, x1 - 2]
        dl = {None: (0, 0), 0: (-1, 1), 1: (0, 0), 2: (1, -1), 3: (0, 0)}[frame]
        for i, x in enumerate(lx):
            d = dl[i]
            leg = shade(cloth2, 0.8) if not bulky else p["leather"]
            c.rect(x + d, hip, x + d + 1, foot - 1, leg)
            c.rect(x + d + 1, hip, x + d + 1, foot - 1, shade(leg, 0.75))
            c.rect(x + d - (1 if i == 0 else 0), foot - 1, x + d + 1 + (0 if i == 0 else 1), foot,
                   p["leather"])
    # Torso.
    if not robe or True:
        body = cloth
        bx(c, x0, top, x1, hip, body)
        if belly:
            c.ellipse(cx + 0.5, hip - 2.5, tw / 2 + 0.5, 3, shade(body, 1.1))
        if apron is not None:
            c.rect(x0 + 1, top + 3, x1 - 1, hip + (3 if robe else 1), apron)
        if L.tier >= 5 and not robe:
            # Chest plate.
            c.rect(x0 + 1, top + 1, x1 - 1, hip - 3, p["metal"])
            c.rect(x1 - 1, top + 1, x1 - 1, hip - 3, shade(p["metal"], 0.7))
            if L.tier >= 8:
                c.rect(x0 + 1, top + 1, x1 - 1, top + 1, p["trim"])
                c.rect(cx, top + 2, cx, hip - 3, p["trim"])
        c.rect(x0, hip - 1, x1, hip - 1, p["leather"])
        if L.tier >= 6 and not robe:
            c.px(cx, hip - 1, p["trim"])
    # Arms.
    arm = cloth if L.tier < 5 or robe else p["metal"]
    ay = top + 1
    c.rect(x0 - 2, ay, x0 - 1, ay + th - 3, arm)
    c.rect(x1 + 1, ay, x1 + 2, ay + th - 3, shade(arm, 0.8))
    c.rect(x0 - 2, ay + th - 2, x0 - 1, ay + th - 2, p["skin"])
    c.rect(x1 + 1, ay + th - 2, x1 + 2, ay + th - 2, p["skin"])
    if shoulder:
        c.rect(x0 - 3, top, x0, top + 1, p["metal"])
        c.rect(x1, top, x1 + 3, top + 1, shade(p["metal"], 0.85))
        if L.tier >= 8:
            c.px(x0 - 3, top, p["trim"])
            c.px(x1 + 3, top, p["trim"])
    # Head.
    hs = 5
    hx = cx - 2
    hy = top - hs
    draw_head(c, L, hx, hy, helmet=helmet, crown=crown, hood=hood)
    hand = (x1 + 1, ay + th - 2)
    if wpn:
        weapon(c, L, wpn, hand[0], hand[1], big=L.race == 4)
    return hand, (x0 - 2, ay + th - 2), top


def soldier(c, L, oid, frame=None, idx=0):
    w = SOLDIER_WEAPON.get(oid) or RUINED_WEAPONS[idx % len(RUINED_WEAPONS)]
    t = L.tier
    helmet = 0 if t < 2 else (1 if t < 4 else (2 if t < 7 else 3))
    cape = L.p["cloth2"] if t >= 6 else None
    if t >= 8:
        cape = L.p["trim"]
    hand, lhand, top = humanoid(c, L, frame, wpn=w, helmet=helmet, shoulder=t >= 5, cape=cape,
                                bulky=L.race == 4)
    if t >= 4 and w in ONE_HANDED:
        shield(c, L, lhand[0] - 3, lhand[1] - 4, big=t >= 7)
    if t >= 9:
        for x, y in ((6, 12), (30, 10), (8, 26), (29, 24), (18, 3)):
            c.px(x, y, L.p["trim"])
    if L.race == 0 and False:
        pass
    return c


def beast(c, L, kind, frame=None, barding=0):
    """A four-legged mount, head to the right."""
    col = {"stag": (178, 130, 80), "wolf": (130, 126, 120), "horse": (128, 84, 50),
           "rhino": (150, 150, 156), "cat": (70, 58, 100), "bone": (200, 198, 176)}[kind]
    big = kind == "rhino"
    y0, y1 = (19, 27) if not big else (17, 28)
    x0, x1 = 7, 27
    shadow(c, 18, 12)
    # Legs.
    legs = [x0 + 1, x0 + 5, x1 - 6, x1 - 2]
    ph = {None: [0, 0, 0, 0], 0: [-1, 1, 1, -1], 1: [0, 0, 0, 0], 2: [1, -1, -1, 1], 3: [0, 0, 0, 0]}[frame]
    for i, x in enumerate(legs):
        lc = col if i % 2 == 0 else shade(col, 0.75)
        c.rect(x + ph[i], y1, x + ph[i] + (2 if big else 1), FOOT, lc)
        c.rect(x + ph[i], FOOT, x + ph[i] + (2 if big else 1), FOOT, (40, 30, 26))
    # Body.
    c.ellipse((x0 + x1) / 2, (y0 + y1) / 2 + 0.5, (x1 - x0) / 2 + 1, (y1 - y0) / 2 + 1, col)
    c.rect(x0 + 2, y1 - 1, x1 - 2, y1, shade(col, 0.75))
    # Neck and head.
    if kind == "rhino":
        c.rect(x1, y0 + 2, x1 + 6, y0 + 8, col)
        c.rect(x1 + 5, y0 + 6, x1 + 7, y0 + 8, shade(col, 0.8))
        c.line(x1 + 6, y0 + 5, x1 + 8, y0 + 1, (236, 232, 214))
        c.px(x1 + 3, y0 + 4, (20, 16, 20))
    elif kind in ("wolf", "cat"):
        c.rect(x1 - 1, y0 - 3, x1 + 5, y0 + 2, col)
        c.rect(x1 + 4, y0, x1 + 7, y0 + 2, shade(col, 0.85))
        c.px(x1, y0 - 4, col)
        c.px(x1 + 2, y0 - 4, col)
        c.px(x1 + 3, y0 - 2, (250, 220, 60) if kind == "cat" else (30, 24, 20))
        c.rect(x0 - 4, y0 + 1, x0, y0 + 2, col)
    else:
        c.poly([(x1 - 3, y0 + 2), (x1 + 1, y0 - 6), (x1 + 4, y0 - 6), (x1 + 1, y0 + 3)], col)
        c.rect(x1 + 1, y0 - 7, x1 + 6, y0 - 4, col)
        c.rect(x1 + 5, y0 - 5, x1 + 7, y0 - 3, shade(col, 0.8))
        c.px(x1 + 3, y0 - 6, (20, 16, 20))
        c.px(x1 + 1, y0 - 8, shade(col, 0.8))
        if kind == "horse":
            c.rect(x1 - 1, y0 - 7, x1, y0 + 1, (60, 40, 26))
            c.rect(x0 - 3, y0 + 1, x0, y0 + 6, (60, 40, 26))
        if kind == "stag":
            a = (226, 214, 180)
            c.line(x1 + 1, y0 - 8, x1 - 1, y0 - 12, a)
            c.line(x1 + 3, y0 - 8, x1 + 5, y0 - 12, a)
            c.px(x1 - 2, y0 - 10, a)
            c.px(x1 + 6, y0 - 10, a)
            c.rect(x0 - 1, y0, x0, y0 + 2, (236, 230, 210))
    if barding:
        p = L.p
        c.rect(x0 + 3, y0 + 1, x1 - 3, y0 + 5, p["cloth"])
        c.rect(x0 + 3, y0 + 5, x1 - 3, y0 + 5, p["trim"])
        if barding >= 2:
            c.rect(x1 - 2, y0 - 1, x1 + 1, y0 + 4, p["metal"])
    return y0


def mounted(c, L, frame=None):
    kind = {1: "stag", 2: "wolf", 3: "horse", 4: "rhino", 5: "cat", 6: "bone", 0: "horse"}[L.race]
    t = L.tier
    y0 = beast(c, L, kind, frame, barding=0 if t < 2 else (1 if t < 3 else 2))
    # The rider sits on the back.
    p = L.p
    cx = 15
    bob = 1 if frame in (1, 3) else 0
    top = y0 - 8 - bob
    body = p["cloth"] if t < 3 else p["metal"]
    bx(c, cx - 2, top, cx + 2, y0 + 1, body)
    c.rect(cx - 1, y0 + 1, cx + 1, y0 + 4, shade(p["cloth2"], 0.8))
    draw_head(c, L, cx - 2, top - 5, helmet=0 if t < 2 else (1 if t < 4 else 3))
    if t >= 4:
        c.rect(cx - 4, top - 1, cx - 3, y0 + 1, p["trim"])     # cape
    if t >= 5:
        # The finest rider: a crest on the helmet and a gold-trimmed saddle.
        c.rect(cx - 1, top - 9, cx + 1, top - 8, p["flag"] if "flag" in p else p["trim"])
        c.rect(8, y0 + 6, 26, y0 + 6, (240, 196, 60))
    # Lance, bow or sword.
    if t == 2 and L.race in (3,):
        weapon(c, L, "bow", cx + 3, top + 5)
    elif t >= 3:
        c.line(cx + 2, top + 5, cx + 17, top - 4, p["leather"])
        c.line(cx + 15, top - 3, cx + 19, top - 5, p["metal"])
        if t >= 4:
            c.rect(cx + 10, top - 2, cx + 13, top, p["flag"] if "flag" in p else p["trim"])
    else:
        weapon(c, L, "sword", cx + 3, top + 6)


def cart(c, L, frame=None, siege_kind=None, tier=1):
    """A wheeled frame; wagons carry a canopy, siege engines their machine."""
    p = L.p
    wood = (138, 98, 60) if L.race not in (5, 6) else shade(p["leather"], 1.3)
    shadow(c, 18, 14)
    c.rect(5, 21, 31, 26, wood)
    c.rect(5, 26, 31, 27, shade(wood, 0.65))
    c.rect(5, 21, 31, 21, shade(wood, 1.2))
    for x in (9, 27):
        c.ellipse(x + 0.5, 29.5, 4.5, 4.5, (74, 56, 40))
        c.ellipse(x + 0.5, 29.5, 2.5, 2.5, wood)
        c.px(x, 29, (60, 44, 30))
        ph = 0 if frame is None else frame
        sp = [(0, -3), (2, -2), (3, 0), (2, 2)][ph % 4]
        c.px(x + sp[0], 29 + sp[1], (60, 44, 30))
        c.px(x - sp[0], 29 - sp[1], (60, 44, 30))
    if siege_kind is None:
        # A covered wagon.
        cov = p["cloth2"]
        c.poly([(6, 21), (8, 11), (28, 11), (30, 21)], cov)
        c.rect(6, 12, 30, 13, shade(cov, 1.15))
        for x in (10, 18, 26):
            c.rect(x, 11, x, 21, shade(cov, 0.75))
        c.rect(31, 20, 35, 21, wood)
        if L.race == 1:
            c.rect(12, 9, 24, 10, (80, 160, 70))
        return
    m = p["metal"]
    if siege_kind == "catapult":
        c.rect(14, 14, 16, 21, wood)
        c.rect(20, 14, 22, 21, wood)
        c.rect(14, 14, 22, 15, shade(wood, 0.8))
        c.line(18, 19, 8, 6, shade(wood, 1.1), 2)
        c.ellipse(7, 5.5, 3, 2.5, (128, 124, 118))
        c.rect(24, 18, 27, 20, (74, 64, 56))
    elif siege_kind == "ballista":
        c.rect(15, 16, 21, 21, wood)
        c.line(8, 12, 18, 16, wood, 2)
        c.line(28, 12, 18, 16, wood, 2)
        c.line(8, 12, 18, 19, (230, 226, 210))
        c.line(28, 12, 18, 19, (230, 226, 210))
        c.line(18, 19, 18, 6, m, 2)
        c.px(18, 5, shade(m, 1.3))
    elif siege_kind == "trebuchet":
        c.poly([(10, 21), (18, 7), (26, 21)], wood)
        c.poly([(13, 21), (18, 12), (23, 21)], (0, 0, 0, 0))
        c.line(18, 8, 31, 3, shade(wood, 1.15), 2)
        c.line(18, 8, 10, 12, shade(wood, 1.15), 2)
        c.rect(8, 12, 12, 16, m)
        c.line(31, 3, 32, 9, (200, 190, 150))
    elif siege_kind == "cannon":
        c.rect(12, 15, 30, 19, (58, 58, 64))
        c.rect(28, 14, 31, 20, (40, 40, 46))
        c.rect(12, 15, 30, 15, (100, 100, 108))
        c.px(11, 14, (255, 190, 60))
        c.px(10, 13, (255, 110, 40))
    if tier >= 2:
        c.rect(5, 23, 31, 23, m)
        for x in (7, 17, 29):
            c.px(x, 23, shade(m, 1.3))


def robed(c, L, frame=None, staff=None, orb=None, hood=None, hat=None, crown=False,
          flask=None, book=False, ring=None, goggles=False, cape=None, fur=False, apron=None,
          small=False):
    p = L.p
    hand, lhand, top = humanoid(c, L, frame, robe=True, hood=hood, crown=crown, cape=cape,
                                apron=apron, small=small)
    if fur:
        c.rect(12, top, 24, top + 1, (240, 236, 226))
        c.px(13, top + 1, (40, 36, 40))
        c.px(20, top + 1, (40, 36, 40))
    if goggles:
        draw_head(c, L, 16, top - 5, goggles=True)
    if hat is not None:
        c.rect(14, top - 7, 22, top - 6, hat)
        c.rect(16, top - 10, 20, top - 7, hat)
    if staff is not None:
        x = hand[0]
        c.rect(x, top - 8, x, 33, staff)
        if orb is not None:
            c.ellipse(x + 0.5, top - 9.5, 2.2, 2.2, orb)
            c.px(x, top - 10, (255, 255, 255))
    if flask is not None:
        x, y = lhand
        c.rect(x - 2, y - 4, x, y, (220, 236, 240))
        c.rect(x - 2, y - 2, x, y, flask)
        c.px(x - 1, y - 5, (200, 180, 140))
        c.px(x - 3, y - 7, flask)
    if book:
        x, y = hand
        c.rect(x - 1, y - 3, x + 2, y, (150, 40, 40))
        c.rect(x - 1, y - 3, x - 1, y, (236, 230, 210))
    if ring is not None:
        c.ellipse(18.5, 8.5, 9, 4, ring)
        c.ellipse(18.5, 8.5, 7, 2.6, (0, 0, 0, 0))
        c.ellipse(18.5, 8.5, 6, 2, mix(ring, (255, 255, 255), 0.5) + (110,))
    return hand, lhand, top


def monster(c, L, frame=None):
    p = L.p
    r = L.race
    bob = 1 if frame in (1, 3) else 0
    shadow(c, 18, 15)
    col = {1: (116, 84, 52), 2: (132, 128, 120), 3: (146, 142, 134), 4: (150, 104, 78),
           5: (60, 40, 96), 6: (90, 96, 70), 0: (150, 120, 90)}[r]
    legs_ph = {None: (0, 0), 0: (-1, 1), 1: (0, 0), 2: (1, -1), 3: (0, 0)}[frame]
    c.rect(9 + legs_ph[0], 25, 14 + legs_ph[0], 33, shade(col, 0.8))
    c.rect(22 + legs_ph[1], 25, 27 + legs_ph[1], 33, shade(col, 0.7))
    c.ellipse(18, 18 - bob, 12, 10, col)
    c.ellipse(16, 15 - bob, 7, 5, shade(col, 1.15))
    # Arms with claws.
    c.rect(3, 14 - bob, 7, 27 - bob, shade(col, 0.85))
    c.rect(29, 14 - bob, 33, 27 - bob, shade(col, 0.7))
    for x in (3, 5, 7):
        c.px(x, 28 - bob, (236, 230, 210))
    for x in (29, 31, 33):
        c.px(x, 28 - bob, (236, 230, 210))
    eye = (255, 220, 60) if r not in (5, 6) else (120, 250, 255) if r == 5 else (160, 255, 90)
    c.rect(13, 13 - bob, 14, 14 - bob, eye)
    c.rect(21, 13 - bob, 22, 14 - bob, eye)
    c.rect(14, 19 - bob, 22, 20 - bob, (40, 24, 24))
    for x in (15, 17, 19, 21):
        c.px(x, 19 - bob, (240, 236, 220))
    if r == 1:          # leafy crown of a tree giant
        c.ellipse(18, 7 - bob, 11, 5, (70, 146, 56))
        c.ellipse(14, 6 - bob, 5, 3, (94, 168, 66))
    elif r == 2:        # bolted plates
        for x, y in ((10, 12), (26, 12), (18, 24)):
            c.rect(x - 1, y - 1 - bob, x + 1, y + 1 - bob, (90, 86, 80))
            c.px(x, y - bob, (230, 196, 40))
    elif r == 3:        # cracked stone with a glowing rune
        c.line(10, 10 - bob, 14, 16 - bob, shade(col, 0.7))
        c.rect(17, 23 - bob, 19, 25 - bob, (120, 200, 255))
    elif r == 4:        # horns
        c.line(9, 10 - bob, 6, 4 - bob, (236, 226, 196), 2)
        c.line(27, 10 - bob, 30, 4 - bob, (236, 226, 196), 2)
    elif r == 5:        # tentacles
        for x in (8, 14, 22, 28):
            c.line(x, 26 - bob, x - 2, 33, (90, 60, 140), 2)
        c.rect(17, 6 - bob, 19, 8 - bob, (120, 250, 255))


def kobold(c, L, frame=None):
    L.p = dict(L.p, skin=(170, 90, 60), cloth=(110, 80, 50), cloth2=(150, 110, 70),
               hair=(120, 60, 40))
    hand, lhand, top = humanoid(c, L, frame, wpn="spear", small=True)
    # Snout and a little tail.
    c.rect(20, top - 3, 22, top - 2, (170, 90, 60))
    c.px(22, top - 3, (40, 20, 20))
    c.rect(12, 29, 14, 30, (170, 90, 60))


def draw_unit(e, frame=None):
    """One unit picture on the 37 x 37 grid."""
    c = Canvas(G, G)
    race, role, tier, tiers = e["race"], e["role"], e["tier"], e["tiers"]
    L = Look(race, tier, tiers)
    p = L.p
    oid = e["id"]
    if role == "soldier":
        if oid == 346:
            L.tier = 9
            soldier(c, L, oid, frame, idx=14)
            # The Ruined boss: horns and a glowing aura.
            c.line(14, 8, 11, 3, (220, 214, 190), 2)
            c.line(22, 8, 25, 3, (220, 214, 190), 2)
        else:
            idx = oid - 300 if race == 6 else 0
            if race == 6:
                # Sixteen Ruined raiders climb eight looks twice: the bony
                # first eight, then the rotting, red-clad second eight.
                L.tier = 1 + (idx % 8)
                if idx >= 8:
                    L.p = dict(p, skin=(150, 172, 116), cloth=(110, 34, 40), cloth2=(150, 60, 60))
            soldier(c, L, oid, frame, idx)
    elif role == "mounted":
        mounted(c, L, frame)
    elif role == "siege":
        kind = {1: ["catapult", "ballista"], 2: ["catapult", "cannon"], 3: ["catapult", "trebuchet"],
                4: ["catapult", "trebuchet"], 5: ["ballista"]}[race][tier - 1]
        cart(c, L, frame, kind, tier if race != 5 else 2)
    elif role == "transport":
        cart(c, L, frame)
    elif role == "test_subject":
        L.p = dict(p, cloth=(226, 222, 206), cloth2=(200, 196, 180))
        humanoid(c, L, frame, crouch=1)
        s_ = body_size(race)
        top = FOOT - int(round(7 * s_)) - (1 if frame in (1, 3) else 0) - int(round(9 * s_)) + 1
        draw_head(c, L, 16, top - 5, bandage=True)
        c.rect(25, 22, 26, 25, (140, 240, 110))
        c.px(25, 20, (140, 240, 110))
    elif role == "scientist":
        robed(c, L, frame, flask=(120, 230, 255), book=True, goggles=True,
              apron=(226, 222, 206))
    elif role == "keeper":
        L.p = dict(p, cloth=shade(p["cloth"], 0.7))
        orb = {1: (150, 250, 170), 2: (200, 255, 90), 3: (160, 210, 255), 4: (255, 140, 80),
               5: (120, 240, 255)}.get(race, (255, 220, 120))
        robed(c, L, frame, staff=(120, 90, 60), orb=orb, hood=shade(p["cloth"], 0.55))
    elif role == "monster":
        monster(c, L, frame)
    elif role == "king":
        robed(c, L, frame, crown=True, cape=(170, 30, 40), fur=True, staff=(236, 190, 60),
              orb=(236, 190, 60))
    elif role == "thief":
        dark = mix(p["cloth"], (40, 36, 40), 0.6)
        L.p = dict(p, cloth=dark, cloth2=shade(dark, 1.3))
        hand, lhand, top = humanoid(c, L, frame, wpn="dagger", hood=shade(dark, 0.8), crouch=1)
        c.ellipse(11, top + 4, 3.5, 4, (176, 150, 100))
        c.px(11, top, (120, 96, 60))
        c.rect(16, top - 3, 20, top - 3, (30, 26, 30))
    elif role == "potionist":
        hand, lhand, top = robed(c, L, frame, flask=(230, 90, 200), apron=(150, 110, 70))
        for x in (14, 17, 20):
            c.px(x, top + 7, (120, 230, 120))
        c.rect(hand[0], hand[1] - 4, hand[0] + 2, hand[1], (220, 236, 240))
        c.rect(hand[0], hand[1] - 2, hand[0] + 2, hand[1], (250, 190, 60))
    elif role == "teleporter":
        robed(c, L, frame, ring=(120, 240, 255), staff=(190, 200, 226), orb=(120, 240, 255))
    elif role == "kobold":
        kobold(c, L, frame)
    elif role.startswith("empire_hero"):
        kind = role[len("empire_hero_"):]
        L.tier = 7
        if kind == "attack":
            hand, lhand, top = humanoid(c, L, frame, wpn="sword", helmet=3, shoulder=True,
                                        cape=(236, 190, 60))
            shield(c, L, lhand[0] - 3, lhand[1] - 4, big=True)
        elif kind == "healer":
            L.p = dict(p, cloth=(236, 232, 222))
            hand, lhand, top = robed(c, L, frame, staff=(236, 190, 60), orb=(255, 250, 200),
                                     cape=(160, 34, 48))
            c.rect(16, top + 2, 20, top + 2, (200, 30, 40))
            c.rect(18, top, 18, top + 4, (200, 30, 40))
        elif kind == "support":
            hand, lhand, top = humanoid(c, L, frame, helmet=1, shoulder=True)
            x = hand[0]
            c.rect(x, 3, x, 33, (120, 84, 54))
            c.rect(x + 1, 3, x + 8, 11, (160, 34, 48))
            c.rect(x + 3, 5, x + 6, 8, (236, 190, 60))
        else:
            hand, lhand, top = robed(c, L, frame, hood=(40, 36, 60), orb=(170, 120, 255),
                                     staff=(60, 56, 70))
            c.ellipse(lhand[0] - 1, lhand[1] - 2, 2.5, 2.5, (170, 120, 255))
    else:
        raise ValueError("no figure for role " + role)
    c.outline()
    return c


def unknown_object():
    """The picture of an object type the list does not know: a crate with a
    question mark."""
    c = Canvas(G, G)
    shadow(c, 18, 12)
    wood = (168, 120, 70)
    bx(c, 8, 12, 28, 32, wood)
    for y in (12, 22, 32):
        c.rect(8, y, 28, y, (110, 76, 44))
    q = (250, 236, 180)
    c.rect(16, 15, 20, 16, q)
    c.rect(20, 16, 21, 19, q)
    c.rect(18, 19, 19, 22, q)
    c.rect(18, 25, 19, 26, q)
    c.outline()
    return c
