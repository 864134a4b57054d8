"""Colour palettes: one per race for buildings and units, and the seasons."""

COMMON = {
    "dark": (44, 34, 30), "glass": (58, 78, 104), "metal": (150, 156, 166),
    "gold": (236, 190, 60), "iron": (96, 104, 120), "rust": (170, 96, 52),
    "hay": (222, 190, 92), "water": (60, 120, 190), "fire": {"c": (255, 168, 60), "glow": True},
    "white": (236, 232, 220), "red": (186, 52, 46), "rope": (176, 150, 100),
    "trunk": (112, 78, 48), "leaf": (70, 140, 56), "leaf2": (52, 112, 48),
    "base": (128, 112, 86), "earth": (118, 92, 62), "crate": (168, 120, 70),
    "berry": (200, 40, 70), "rock": (128, 126, 122), "rock2": (102, 100, 98),
    "red_wall": {"c": (168, 58, 46), "pat": "planks"}, "leather": (120, 82, 50), "sand": (184, 168, 132),
}

RACE_BUILD = {
    # Elf: pale birch wood, leaf-green roofs, gold trim.
    1: {"wall": {"c": (222, 204, 160), "pat": "planks"}, "wall2": (188, 168, 120),
        "roof": {"c": (78, 150, 66), "pat": "rows"}, "roof2": (56, 120, 54),
        "wood": (150, 112, 70), "stone": (196, 196, 180), "trim": (226, 200, 96),
        "cloth": (90, 170, 110), "cloth2": (236, 228, 190), "flag": (80, 180, 90),
        "base": (150, 140, 100), "crystal": {"c": (150, 240, 170), "glow": True}},
    # Goblin: scrap planks, rusty metal roofs, hazard yellow.
    2: {"wall": {"c": (134, 96, 58), "pat": "planks"}, "wall2": (104, 74, 46),
        "roof": {"c": (158, 88, 46), "pat": "rows"}, "roof2": (120, 122, 110),
        "wood": (110, 80, 48), "stone": (120, 118, 100), "trim": (230, 196, 40),
        "cloth": (170, 70, 40), "cloth2": (230, 196, 40), "flag": (214, 60, 40),
        "base": (116, 100, 70), "crystal": {"c": (190, 255, 90), "glow": True}},
    # Human: white plaster, red tiles, blue trim, grey stone.
    3: {"wall": (226, 220, 204), "wall2": (176, 150, 116),
        "roof": {"c": (178, 66, 52), "pat": "rows"}, "roof2": (140, 50, 42),
        "wood": (124, 88, 56), "stone": {"c": (160, 160, 164), "pat": "bricks"},
        "trim": (60, 96, 176), "cloth": (60, 96, 176), "cloth2": (236, 230, 210),
        "flag": (52, 90, 180), "base": (140, 128, 108),
        "crystal": {"c": (160, 210, 255), "glow": True}},
    # Ogre: rough brown stone, hide and thatch roofs, bone white.
    4: {"wall": {"c": (142, 118, 92), "pat": "bricks"}, "wall2": (112, 90, 70),
        "roof": {"c": (170, 136, 82), "pat": "rows"}, "roof2": (128, 96, 60),
        "wood": (96, 68, 44), "stone": {"c": (132, 120, 104), "pat": "bricks"},
        "trim": (232, 222, 196), "cloth": (150, 60, 44), "cloth2": (200, 170, 120),
        "flag": (160, 50, 40), "base": (120, 104, 84),
        "crystal": {"c": (255, 130, 80), "glow": True}},
    # Night Elf: violet stone, deep blue roofs, silver trim, cyan glow.
    5: {"wall": {"c": (104, 92, 150), "pat": "bricks"}, "wall2": (78, 68, 118),
        "roof": {"c": (48, 84, 140), "pat": "rows"}, "roof2": (36, 60, 108),
        "wood": (70, 58, 90), "stone": (120, 116, 150), "trim": (200, 214, 236),
        "cloth": (70, 60, 140), "cloth2": (150, 220, 230), "flag": (90, 200, 220),
        "base": (96, 92, 118), "glass": {"c": (110, 230, 236), "glow": True},
        "crystal": {"c": (120, 240, 255), "glow": True}},
    # Empire: marble, gold and crimson.
    0: {"wall": (236, 232, 222), "wall2": (200, 194, 180),
        "roof": {"c": (156, 34, 48), "pat": "rows"}, "roof2": (120, 26, 40),
        "wood": (120, 84, 54), "stone": {"c": (214, 210, 200), "pat": "bricks"},
        "trim": (232, 186, 56), "cloth": (156, 34, 48), "cloth2": (232, 186, 56),
        "flag": (170, 30, 44), "base": (176, 168, 150),
        "crystal": {"c": (255, 220, 120), "glow": True}},
    # Ruined: black stone, bruised purple, sick green glow.
    6: {"wall": {"c": (74, 66, 78), "pat": "bricks"}, "wall2": (56, 50, 60),
        "roof": {"c": (70, 46, 82), "pat": "rows"}, "roof2": (52, 36, 60),
        "wood": (62, 50, 44), "stone": {"c": (88, 82, 92), "pat": "bricks"},
        "trim": (150, 230, 90), "cloth": (90, 50, 100), "cloth2": (150, 230, 90),
        "flag": (120, 200, 70), "base": (70, 66, 64), "glass": {"c": (150, 240, 90), "glow": True},
        "crystal": {"c": (150, 255, 90), "glow": True}},
}

TOWN = {"wall": {"c": (214, 196, 160), "pat": "planks"}, "wall2": (170, 140, 104),
        "roof": {"c": (150, 84, 56), "pat": "rows"}, "roof2": (116, 66, 46),
        "wood": (122, 86, 54), "stone": {"c": (164, 158, 146), "pat": "bricks"},
        "trim": (214, 170, 80), "cloth": (176, 70, 56), "cloth2": (232, 214, 170),
        "flag": (190, 60, 50), "base": (140, 120, 90), "crop": (196, 178, 70),
        "crop2": (120, 150, 60), "crystal": {"c": (255, 210, 120), "glow": True}}

# Unit colours by race: skin, cloth, cloth shade, trim, metal, hair, eyes.
RACE_UNIT = {
    1: dict(skin=(240, 208, 170), cloth=(66, 146, 72), cloth2=(140, 196, 96), trim=(230, 204, 100),
            metal=(200, 210, 196), hair=(236, 214, 120), leather=(136, 98, 58), eye=(40, 90, 40),
            ears="long"),
    2: dict(skin=(124, 174, 64), cloth=(134, 82, 42), cloth2=(176, 120, 64), trim=(230, 196, 40),
            metal=(150, 126, 110), hair=(60, 44, 30), leather=(100, 70, 40), eye=(220, 40, 30),
            ears="wide"),
    3: dict(skin=(232, 184, 146), cloth=(54, 86, 170), cloth2=(96, 130, 206), trim=(210, 56, 48),
            metal=(178, 184, 196), hair=(110, 70, 40), leather=(120, 82, 50), eye=(40, 40, 60),
            ears="round"),
    4: dict(skin=(186, 132, 100), cloth=(126, 54, 42), cloth2=(170, 86, 60), trim=(232, 222, 196),
            metal=(130, 128, 132), hair=(50, 36, 30), leather=(96, 66, 44), eye=(250, 220, 60),
            ears="round"),
    5: dict(skin=(154, 126, 206), cloth=(44, 52, 112), cloth2=(76, 90, 160), trim=(196, 212, 236),
            metal=(190, 200, 226), hair=(210, 236, 244), leather=(70, 56, 96), eye=(130, 250, 255),
            ears="long"),
    6: dict(skin=(206, 204, 182), cloth=(64, 44, 70), cloth2=(96, 70, 104), trim=(150, 232, 90),
            metal=(112, 108, 104), hair=(60, 56, 52), leather=(70, 58, 50), eye=(160, 255, 90),
            ears="round"),
    0: dict(skin=(232, 188, 150), cloth=(160, 34, 48), cloth2=(200, 70, 76), trim=(236, 190, 60),
            metal=(214, 218, 226), hair=(80, 56, 40), leather=(110, 74, 46), eye=(40, 40, 60),
            ears="round"),
}

SEASON_LEAF = {
    "summer": [(70, 146, 56), (52, 118, 48), (94, 168, 66)],
    "fall": [(214, 120, 40), (190, 70, 40), (230, 180, 60)],
    "winter": [(60, 110, 70), (48, 90, 60), (80, 130, 84)],
}


def building_palette(race, extra=None):
    p = dict(COMMON)
    p.update(RACE_BUILD[race])
    if extra:
        p.update(extra)
    return p


def town_palette():
    p = dict(COMMON)
    p.update(TOWN)
    return p
