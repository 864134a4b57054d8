"""Every path of the embedded art tree, with the size the client requires
where it requires one.  The generator writes exactly these files, and
check_tree.py verifies them."""
from . import objects as O
from .emoji import STEMS
from .icons import UI, BETA_ICONS, ICON_SIZES

SEASONS = ["summer", "fall", "winter"]
VIEWS = ["2d", "isometric"]
BETA_BUILDINGS = ["archery", "armory", "barn", "barracks", "bunker", "castle", "gate", "gold_mine",
                  "hotel", "house", "iron_mine", "lab", "market", "sawmill", "scout_tower",
                  "stable", "windmill", "workshop"]
GROUND = ["ground_gold.png", "ground_grass.png", "ground_iron.png", "ground_lush.png"]
WATER = [("water_a.png", 856, 6741), ("water_b.png", 856, 6741),
         ("water_iso_a.png", 1280, 5040), ("water_iso_b.png", 1280, 5040)]
RUINED_IDS = list(range(300, 317)) + [345, 346]
EMPIRE_IDS = list(range(317, 335)) + [347]
VOID = ["farm.png", "house.png", "lumberyard.png", "metal_mine.png", "storage.png",
        "town_center.png", "well.png"]
STRIP_FRAMES = 4
# The premium currency's coin of the reward icons.
QMC_COIN = "ui/qmc-coin.png"


def sprite_ids():
    return [e["id"] for e in O.objects() if e["sprite"].endswith(".gif")]


def moving_ids():
    """Units of the playable races, which get a walking strip."""
    return [e["id"] for e in O.objects() if e["sprite"].endswith(".gif") and e["kind"] == "unit"]


def beta_paths():
    out = []
    for view in VIEWS:
        for season in SEASONS:
            base = "beta/%s/%s/" % (view, season)
            if season != "fall":
                for race in O.PLAYABLE:
                    for b in BETA_BUILDINGS:
                        out.append(base + "%s/%s.png" % (O.RACE_FOLDER[race], b))
                for n in ("berries", "gold", "iron"):
                    out.append(base + "nodes/%s.png" % n)
            else:
                out.append(base + "nodes/berries.png")
            for t in range(1, 9):
                out.append(base + "trees/tree%d.png" % t)
    return out


def expected():
    """(path, width, height): width and height are None where the client
    does not fix the size."""
    P = []

    def add(p, w=None, h=None):
        P.append((p, w, h))
    add("objects.json")
    for name, s in ICON_SIZES:
        add(name, s if s <= 48 else None, s if s <= 48 else None)
    for i in sprite_ids():
        add("sprites/%d.gif" % i)
    add("sprites/0.gif")
    for v in (1, 2, 3):
        add("sprites/1_%d.gif" % v)
    for i in moving_ids():
        add("sprites/%d_moving_anim%d.gif" % (i, STRIP_FRAMES))
    for name in sorted(UI):
        add("ui/" + name)
    add(QMC_COIN, 128, 128)
    for p in beta_paths():
        add(p)
    for name in BETA_ICONS:
        add("beta/icons/" + name)
    for season in SEASONS:
        for g in GROUND:
            add("beta/terrain/%s/%s" % (season, g), 300, 75)
    for name, w, h in WATER:
        add("beta/terrain/winter/" + name, w, h)
    for g in GROUND:
        add("terrain/" + g, 300, 75)
    for name, w, h in WATER:
        add("terrain/" + name, w, h)
    for view in VIEWS:
        for i in RUINED_IDS:
            add("ruined/%s/%d.png" % (view, i))
        add("ruined/%s/marker.png" % view)
    for view in VIEWS:
        for i in EMPIRE_IDS:
            add("empire/%s/%d.png" % (view, i))
    for name in VOID:
        add("void/isometric/" + name)
    for s in STEMS:
        add("emoji/%s.png" % s, 72, 72)
    add("emoji/LICENSE-GRAPHICS.txt")
    add("brand/google/signin-light@2x.png", 360, 80)
    add("brand/google/signin-light@4x.png", 720, 160)
    add("brand/google/README.txt")
    add("music/QMT1.mp3")
    add("music/QMT2.mp3")
    return P


def expected_text():
    lines = ["# The files of the embedded art tree, relative to internal/desk/assets.",
             "# One path a line; a size WIDTHxHEIGHT follows where the client fixes it.",
             "# Written by tools/art/generate.py."]
    for p, w, h in expected():
        lines.append(p if w is None else "%s %dx%d" % (p, w, h))
    return "\n".join(lines) + "\n"
