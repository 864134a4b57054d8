"""The object list: every unit, building and nature type the client knows.

The ids, races, race names, kinds, roles and sprite names are fixed by the
world server and the rules catalog; the English names and descriptions are
the client's own. `objects()` gives the entries in file order (by id).
"""

RACES = {0: "Empire", 1: "Elf", 2: "Goblin", 3: "Human", 4: "Ogre", 5: "NightElf", 6: "Ruined"}
# Race display names for the translation table ("race.<id>").
RACE_LABELS = {0: "Empire", 1: "Elf", 2: "Goblin", 3: "Human", 4: "Ogre", 5: "NightElf", 6: "Ruined"}
PLAYABLE = (1, 2, 3, 4, 5)
RACE_FOLDER = {1: "Elf", 2: "Goblin", 3: "Human", 4: "Ogre", 5: "NightElf"}
RACE_ADJ = {1: "Elf", 2: "Goblin", 3: "Human", 4: "Ogre", 5: "Night Elf"}

# The building roles in their fixed order; each race's block of 17 ids follows it.
BUILDING_ORDER = ["archery", "armory", "barracks", "castle", "gold_mine", "hotel", "house",
                  "iron_mine", "lab", "market", "sawmill", "stable", "bunker", "windmill",
                  "workshop", "barn", "gate"]
BUILDING_FIRST = {1: 22, 2: 59, 3: 96, 4: 133, 5: 169}
SCOUT_TOWER = {1: 189, 2: 190, 3: 191, 4: 192, 5: 193}
ADVENTURE = {1: 350, 2: 351, 3: 352, 4: 353, 5: 354}
POTIONIST = {1: 340, 2: 341, 3: 342, 4: 343, 5: 344}

# Units of each playable race: (first id, last id, role) blocks.
UNIT_BLOCKS = {
    1: [(2, 8, "soldier"), (9, 12, "mounted"), (13, 13, "test_subject"), (14, 14, "scientist"),
        (15, 15, "keeper"), (16, 16, "monster"), (17, 18, "siege"), (19, 19, "transport"),
        (20, 20, "king"), (21, 21, "thief")],
    2: [(39, 45, "soldier"), (46, 49, "mounted"), (50, 50, "test_subject"), (51, 51, "scientist"),
        (52, 52, "keeper"), (53, 53, "monster"), (54, 55, "siege"), (56, 56, "transport"),
        (57, 57, "king"), (58, 58, "thief")],
    3: [(76, 83, "soldier"), (84, 88, "mounted"), (89, 89, "keeper"), (90, 90, "monster"),
        (91, 92, "siege"), (93, 93, "transport"), (94, 94, "king"), (95, 95, "thief")],
    4: [(113, 121, "soldier"), (122, 123, "mounted"), (124, 124, "test_subject"),
        (125, 125, "scientist"), (126, 126, "keeper"), (127, 127, "monster"),
        (128, 129, "siege"), (130, 130, "transport"), (131, 131, "king"), (132, 132, "thief")],
    5: [(150, 157, "soldier"), (158, 160, "mounted"), (161, 161, "test_subject"),
        (162, 162, "scientist"), (163, 163, "keeper"), (164, 164, "monster"),
        (165, 165, "teleporter"), (166, 166, "siege"), (167, 167, "king"), (168, 168, "thief")],
}

EMPIRE_BUILDINGS = {317: "empire_hq", 318: "empire_outpost", 319: "empire_barn", 320: "empire_house",
                    321: "empire_gold_mine", 322: "empire_iron_mine", 323: "empire_sawmill",
                    324: "empire_windmill", 325: "empire_armory", 326: "empire_hall",
                    331: "empire_gate", 332: "empire_tower", 333: "empire_bunker",
                    334: "empire_jammer"}
EMPIRE_HEROES = {327: "empire_hero_attack", 328: "empire_hero_healer",
                 329: "empire_hero_support", 330: "empire_hero_neutralizer"}
NATURE = {1: "tree", 186: "iron_node", 187: "gold_node", 188: "berry_node", 194: "water"}

# ---------------------------------------------------------------------------
# English names and descriptions.

UNIT_NAMES = {
    # Elf
    2: "Glade Scout", 3: "Leaf Archer", 4: "Thorn Spear", 5: "Bark Warden", 6: "Grove Blade",
    7: "Moonbow Ranger", 8: "Elder Bladesinger",
    9: "Stag Rider", 10: "Antler Lancer", 11: "Stag Knight", 12: "White Hart Champion",
    13: "Grove Apprentice", 14: "Leaf Sage", 15: "Ancient Keeper", 16: "Elder Treant",
    17: "Vine Catapult", 18: "Heartwood Ballista", 19: "Leaf Wagon", 20: "Elf Sovereign",
    21: "Leafshadow Thief",
    # Goblin
    39: "Scrapper", 40: "Spiker", 41: "Sling Goblin", 42: "Rust Blade", 43: "Boomthrower",
    44: "Iron Gob", 45: "Warboss Guard",
    46: "Wolf Pup Rider", 47: "Wolf Rider", 48: "Wolf Raider", 49: "Warg Marauder",
    50: "Goblin Volunteer", 51: "Tinker Sage", 52: "Ancient Keeper", 53: "Scrap Golem",
    54: "Junk Catapult", 55: "Boom Cannon", 56: "Rattle Cart", 57: "Goblin Chieftain",
    58: "Sneak",
    # Human
    76: "Militia", 77: "Spearman", 78: "Bowman", 79: "Swordsman", 80: "Crossbowman",
    81: "Halberdier", 82: "Man-at-Arms", 83: "Royal Guard",
    84: "Outrider", 85: "Horse Archer", 86: "Lancer", 87: "Knight", 88: "Paladin",
    89: "Ancient Keeper", 90: "Stone Colossus", 91: "Mangonel", 92: "Trebuchet",
    93: "Supply Wagon", 94: "Human King", 95: "Cutpurse",
    # Ogre
    113: "Ogre Whelp", 114: "Club Ogre", 115: "Rock Thrower", 116: "Bonecrusher",
    117: "Ogre Brute", 118: "Ironhide", 119: "Ogre Mauler", 120: "Warlord's Fist",
    121: "Ogre Titan",
    122: "Rhino Rider", 123: "War Rhino Rider",
    124: "Ogre Volunteer", 125: "Ogre Sage", 126: "Ancient Keeper", 127: "Mountain Behemoth",
    128: "Boulder Sling", 129: "Great Crusher", 130: "Ogre Hauler", 131: "Ogre Overlord",
    132: "Ogre Grabber",
    # Night Elf
    150: "Dusk Scout", 151: "Shadow Archer", 152: "Moon Glaive", 153: "Night Warden",
    154: "Starblade", 155: "Umbral Sentinel", 156: "Eclipse Ranger", 157: "Twilight Avenger",
    158: "Nightsaber Rider", 159: "Nightsaber Knight", 160: "Nightsaber Champion",
    161: "Moon Acolyte", 162: "Star Sage", 163: "Ancient Keeper", 164: "Void Horror",
    165: "Moon Gate Weaver", 166: "Moon Ballista", 167: "Night Elf Sovereign",
    168: "Night Thief",
    # Potionists
    340: "Elf Herbalist", 341: "Goblin Brewer", 342: "Apothecary", 343: "Ogre Brewmaster",
    344: "Night Elf Alchemist",
}

SOLDIER_DESC = [
    "A lightly armed recruit, quick to train and cheap to keep.",
    "A trained fighter with better arms than a recruit.",
    "A seasoned fighter who holds the line against most foes.",
    "A hardened veteran in sturdy armour.",
    "An elite fighter, strong in attack and defence.",
    "A champion of the line, feared on every field.",
    "One of the finest fighters of the race.",
    "A legendary fighter; few can stand against it.",
    "The mightiest fighter the race can field.",
]
MOUNTED_DESC = [
    "A fast rider for scouting and quick raids.",
    "A mounted fighter that strikes hard and moves on.",
    "A heavy rider that breaks enemy lines.",
    "An armoured champion on a great mount.",
    "The finest rider of the race, swift and deadly.",
]
ROLE_DESC = {
    "test_subject": "Volunteers for the laboratory's trials so that new ideas can be tried out.",
    "scientist": "Works in the laboratory and speeds up research.",
    "keeper": "Leads the rituals at a gate: six sacrifices summon a monster in its place.",
    "monster": "A huge creature called up by a keeper's ritual; it crushes what stands in its way.",
    "transport": "Carries troops across the map in one trip.",
    "king": "The ruler of the race; it can only attack castles and lowers their loyalty.",
    "thief": "Sneaks into enemy barns and steals resources.",
    "potionist": "Brews potions that strengthen the troops around it.",
    "teleporter": "Opens a moonlit path so that troops can travel far in an instant.",
}
SIEGE_DESC = ["A siege engine that batters walls and buildings from afar.",
              "A heavy siege engine with a long reach and a crushing blow."]

BUILDING_NAMES = {
    "archery": "Archery Range", "armory": "Armory", "barracks": "Barracks", "castle": "Castle",
    "gold_mine": "Gold Mine", "hotel": "Hotel", "house": "House", "iron_mine": "Iron Mine",
    "lab": "Laboratory", "market": "Market", "sawmill": "Sawmill", "stable": "Stable",
    "bunker": "Bunker", "windmill": "Windmill", "workshop": "Workshop", "barn": "Barn",
    "gate": "Gate", "scout_tower": "Scout Tower", "adventure_center": "Excursion Post",
}
BUILDING_DESC = {
    "archery": "Trains archers and other ranged troops.",
    "armory": "Forges better weapons and armour for the troops.",
    "barracks": "Trains foot soldiers.",
    "castle": "The heart of a realm: it claims the land around it and trains kings and thieves.",
    "gold_mine": "Workers dig gold here; it yields more beside gold deposits.",
    "hotel": "Gives room to more people and takes on extra workers.",
    "house": "Gives room to more people.",
    "iron_mine": "Workers dig iron here; it yields more beside iron deposits.",
    "lab": "Researches new technologies.",
    "market": "Trades resources with other players.",
    "sawmill": "Workers cut wood here; it yields more beside trees.",
    "stable": "Trains mounted troops.",
    "bunker": "A fortified post that shoots at enemies within its reach.",
    "windmill": "Workers grind food here; it yields more beside berry bushes and water.",
    "workshop": "Builds siege engines and transports.",
    "barn": "Stores resources and keeps them safe.",
    "gate": "A portal whose energy carries nearby troops to the end of their trip.",
    "scout_tower": "Watches over the land and widens the view around it.",
    "adventure_center": "Sends parties out to the Vodu Zivaruruv and keeps their village record.",
}

RUINED_NAMES = {
    300: "Ruined Husk", 301: "Bone Walker", 302: "Grave Digger", 303: "Rot Archer",
    304: "Ruined Spearman", 305: "Ashen Blade", 306: "Crypt Guard", 307: "Blight Hound",
    308: "Ruined Knight", 309: "Wailing Shade", 310: "Bone Archer", 311: "Plague Bearer",
    312: "Dread Warden", 313: "Ruined Champion", 314: "Grave Lord", 315: "Doom Reaver",
    316: "Ruined Castle", 345: "Kobold", 346: "Ruined Overlord", 347: "Ruined Relic",
}
RUINED_DESC = {
    316: "The crumbling stronghold from which the Ruined raid the land.",
    345: "A small, sly creature that serves the Ruined and guards their borders.",
    346: "The master of the Ruined, a terror that few armies survive.",
    347: "An old relic of the Ruined, humming with a dark power.",
}
EMPIRE_NAMES = {
    317: "Empire Headquarters", 318: "Empire Outpost", 319: "Empire Barn", 320: "Empire House",
    321: "Empire Gold Mine", 322: "Empire Iron Mine", 323: "Empire Sawmill",
    324: "Empire Windmill", 325: "Empire Armory", 326: "Empire Hall",
    327: "Champion of Arms", 328: "Champion of Mercy", 329: "Champion of Banners",
    330: "Champion of Silence",
    331: "Empire Gate", 332: "Empire Tower", 333: "Empire Bunker", 334: "Empire Jammer",
}
EMPIRE_DESC = {
    317: "The seat of the empire; every member realm works towards it.",
    318: "A forward post that extends the empire's reach.",
    319: "Stores the resources that the empire's members give.",
    320: "Houses the people who serve the empire.",
    321: "Digs gold for the empire's treasury.",
    322: "Digs iron for the empire's forges.",
    323: "Cuts wood for the empire's works.",
    324: "Grinds food for the empire's people.",
    325: "Arms the empire's champions.",
    326: "Where the empire's members meet and decide.",
    327: "A hero of the empire who leads the attack.",
    328: "A hero of the empire who heals the troops around it.",
    329: "A hero of the empire who strengthens the troops around it.",
    330: "A hero of the empire who silences enemy powers nearby.",
    331: "A portal of the empire that speeds its troops on their way.",
    332: "A tall tower that watches the empire's borders.",
    333: "A fortified post that shoots at the empire's enemies.",
    334: "A tower that jams enemy powers within its reach.",
}
NATURE_NAMES = {1: "Tree", 186: "Iron Deposit", 187: "Gold Deposit", 188: "Berry Bush", 194: "Water"}
NATURE_DESC = {
    1: "A tree. A sawmill beside it cuts more wood.",
    186: "Iron in the ground. An iron mine beside it digs more iron.",
    187: "Gold in the ground. A gold mine beside it digs more gold.",
    188: "A bush full of berries. A windmill beside it makes more food.",
    194: "Open water. Some buildings work better beside it.",
}


def _unit_entries():
    out = []
    for race, blocks in UNIT_BLOCKS.items():
        for first, last, role in blocks:
            for i, oid in enumerate(range(first, last + 1)):
                tier = i + 1
                if role == "soldier":
                    desc = SOLDIER_DESC[i]
                elif role == "mounted":
                    desc = MOUNTED_DESC[i]
                elif role == "siege":
                    desc = SIEGE_DESC[i]
                else:
                    desc = ROLE_DESC[role]
                out.append(dict(id=oid, race=race, kind="unit", role=role, tier=tier,
                                tiers=last - first + 1, name=UNIT_NAMES[oid], description=desc))
        pid = POTIONIST[race]
        out.append(dict(id=pid, race=race, kind="unit", role="potionist", tier=1, tiers=1,
                        name=UNIT_NAMES[pid], description=ROLE_DESC["potionist"]))
    return out


def _building_entries():
    out = []
    for race in PLAYABLE:
        ids = [(BUILDING_FIRST[race] + i, role) for i, role in enumerate(BUILDING_ORDER)]
        ids += [(SCOUT_TOWER[race], "scout_tower"), (ADVENTURE[race], "adventure_center")]
        for oid, role in ids:
            out.append(dict(id=oid, race=race, kind="building", role=role, tier=1, tiers=1,
                            name=RACE_ADJ[race] + " " + BUILDING_NAMES[role],
                            description=BUILDING_DESC[role]))
    return out


def objects():
    """All 242 entries, sorted by id, each a dict with the JSON fields and the
    generator's own "tier"/"tiers" (not written to the JSON)."""
    ents = _unit_entries() + _building_entries()
    for oid, role in NATURE.items():
        ents.append(dict(id=oid, race=0, kind="nature", role=role, tier=1, tiers=1,
                         name=NATURE_NAMES[oid], description=NATURE_DESC[oid]))
    for oid, role in EMPIRE_BUILDINGS.items():
        ents.append(dict(id=oid, race=0, kind="building", role=role, tier=1, tiers=1,
                         name=EMPIRE_NAMES[oid], description=EMPIRE_DESC[oid]))
    for oid, role in EMPIRE_HEROES.items():
        ents.append(dict(id=oid, race=0, kind="unit", role=role, tier=1, tiers=1,
                         name=EMPIRE_NAMES[oid], description=EMPIRE_DESC[oid]))
    ruined_soldiers = list(range(300, 316))
    for i, oid in enumerate(ruined_soldiers):
        ents.append(dict(id=oid, race=6, kind="unit", role="soldier", tier=i + 1, tiers=16,
                         name=RUINED_NAMES[oid],
                         description="A raider of the Ruined" + (
                             "." if i < 8 else ", among the strongest of its kind.")))
    ents.append(dict(id=345, race=6, kind="unit", role="kobold", tier=1, tiers=1,
                     name=RUINED_NAMES[345], description=RUINED_DESC[345]))
    ents.append(dict(id=346, race=6, kind="unit", role="soldier", tier=17, tiers=17,
                     name=RUINED_NAMES[346], description=RUINED_DESC[346]))
    ents.append(dict(id=316, race=6, kind="building", role="ruined_castle", tier=1, tiers=1,
                     name=RUINED_NAMES[316], description=RUINED_DESC[316]))
    ents.append(dict(id=347, race=6, kind="building", role="relic", tier=1, tiers=1,
                     name=RUINED_NAMES[347], description=RUINED_DESC[347]))
    ents.sort(key=lambda e: e["id"])
    for e in ents:
        oid = e["id"]
        if e["kind"] == "nature":
            e["race_name"] = ""
        elif oid == 344:
            e["race_name"] = "Night Elf"
        else:
            e["race_name"] = RACES[e["race"]]
        if oid == 194:
            e["sprite"] = ""
        elif 300 <= oid <= 316 or oid in (345, 346):
            e["sprite"] = "ruined"
        elif 317 <= oid <= 334 or oid == 347:
            e["sprite"] = "empire"
        else:
            e["sprite"] = "%d.gif" % oid
    return ents


def json_entries():
    """The entries as written to objects.json: only the list's own keys."""
    keys = ["id", "name", "sprite", "description", "race", "race_name", "kind", "role"]
    return [{k: e[k] for k in keys} for e in objects()]


def translations():
    """The translation entries of the object list, sorted by key."""
    t = {}
    for e in objects():
        t["obj.%d.name" % e["id"]] = e["name"]
        t["obj.%d.desc" % e["id"]] = e["description"]
    for rid, label in RACE_LABELS.items():
        t["race.%d" % rid] = label
    return dict(sorted(t.items()))
