#!/usr/bin/python3
"""Writes the client's whole embedded art tree (internal/desk/assets) and,
beside this script, the translation entries of the object list
(en_objects.json), the list of the tree's paths (expected_paths.txt) and a
contact sheet of every sprite (contact-sheet.png).

    tools/art/install-deps        # once: the Debian packages this needs
    /usr/bin/python3 tools/art/generate.py [--jobs N] [--only PART ...]

Everything is made from fixed seeds: two runs write the same bytes.
"""
import argparse
import json
import os
import shutil
import sys
from concurrent.futures import ProcessPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402

from artlib import objects as O  # noqa: E402
from artlib import layout, save, vox, models, nature, figures, icons, terrain  # noqa: E402
from artlib.canvas import upscale, place  # noqa: E402
from artlib.palettes import building_palette, town_palette, COMMON  # noqa: E402

REPO = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(REPO, "internal", "desk", "assets")


def out(rel):
    return os.path.join(OUT, rel)


def sprite75(logical):
    """A 37 x 37 drawing doubled and set into the 75 x 75 sprite frame."""
    return place(upscale(logical, 2), 75, 75, 0, 1)


def entry(oid):
    for e in O.objects():
        if e["id"] == oid:
            return e
    raise KeyError(oid)


# ---------------------------------------------------------------------------
# the parts, each run as its own task

def tree_palette(kind, season):
    p = dict(COMMON)
    p.update(nature.leaf_palette(season, evergreen=kind in (2, 5)))
    return p


ORIG_TREES = {"1": 1, "1_1": 8, "1_2": 2, "1_3": 3}


def part_sprites():
    for e in O.objects():
        if not e["sprite"].endswith(".gif"):
            continue
        oid = e["id"]
        if e["kind"] == "unit":
            a = sprite75(figures.draw_unit(e).a)
        elif e["kind"] == "building":
            m = models.BUILDINGS[e["role"]](e["race"])
            a = sprite75(vox.render(m, "orig", building_palette(e["race"])))
        elif e["role"] == "tree":
            a = sprite75(vox.render(nature.tree(1), "orig", tree_palette(1, "summer")))
        elif e["role"] == "berry_node":
            a = sprite75(vox.render(nature.berries(), "orig", dict(COMMON, **nature.berry_palette("summer"))))
        else:
            k = "gold" if e["role"] == "gold_node" else "iron"
            a = sprite75(vox.render(nature.deposit(k), "orig", dict(COMMON, **nature.DEPOSIT_PAL[k])))
        save.save_gif(out("sprites/%d.gif" % oid), a)
    for name, kind in ORIG_TREES.items():
        if name == "1":
            continue
        a = sprite75(vox.render(nature.tree(kind), "orig", tree_palette(kind, "summer")))
        save.save_gif(out("sprites/%s.gif" % name), a)
    save.save_gif(out("sprites/0.gif"), sprite75(figures.unknown_object().a))


def part_strips():
    for oid in layout.moving_ids():
        e = entry(oid)
        frames = [sprite75(figures.draw_unit(e, frame=f).a) for f in range(layout.STRIP_FRAMES)]
        save.save_gif(out("sprites/%d_moving_anim%d.gif" % (oid, layout.STRIP_FRAMES)),
                      np.concatenate(frames, 1))


def part_ui():
    for name, fn in icons.UI.items():
        a = fn().a
        if name.endswith(".gif"):
            save.save_gif(out("ui/" + name), a)
        else:
            save.save_png(out("ui/" + name), a)
    save.save_png(out(layout.QMC_COIN), icons.qmc_coin())
    for name in icons.BETA_ICONS:
        save.save_png(out("beta/icons/" + name), icons.beta_icon(name))
    for name, s in icons.ICON_SIZES:
        save.save_png(out(name), icons.emblem(s))


VIEW = {"2d": "flat", "isometric": "iso"}


def part_beta(view, season):
    v = VIEW[view]
    base = "beta/%s/%s/" % (view, season)
    if season != "fall":
        for race in O.PLAYABLE:
            pal = building_palette(race)
            for role in layout.BETA_BUILDINGS:
                a = vox.render(models.BUILDINGS[role](race), v, pal, season=season)
                save.save_png(out(base + "%s/%s.png" % (O.RACE_FOLDER[race], role)), a)
        for k in ("gold", "iron"):
            a = vox.render(nature.deposit(k), v, dict(COMMON, **nature.DEPOSIT_PAL[k]), season=season)
            save.save_png(out(base + "nodes/%s.png" % k), a)
    a = vox.render(nature.berries(season), v, dict(COMMON, **nature.berry_palette(season)),
                   season=season)
    save.save_png(out(base + "nodes/berries.png"), a)
    for t in range(1, 9):
        a = vox.render(nature.tree(t, season), v, tree_palette(t, season), season=season)
        save.save_png(out(base + "trees/tree%d.png" % t), a)


def part_ruined_empire():
    for view in layout.VIEWS:
        v = VIEW[view]
        for oid in layout.RUINED_IDS:
            e = entry(oid)
            if e["kind"] == "unit":
                a = sprite75(figures.draw_unit(e).a)
            else:
                a = vox.render(nature.ruined_castle(), v, building_palette(6))
            save.save_png(out("ruined/%s/%d.png" % (view, oid)), a)
        save.save_png(out("ruined/%s/marker.png" % view), icons.ruined_marker(view == "isometric"))
        for oid in layout.EMPIRE_IDS:
            e = entry(333 if oid == 347 else oid)
            if e["kind"] == "unit":
                a = sprite75(figures.draw_unit(e).a)
            else:
                a = vox.render(nature.empire(e["role"]), v, building_palette(0))
            save.save_png(out("empire/%s/%d.png" % (view, oid)), a)


def part_void():
    pal = town_palette()
    for name in layout.VOID:
        stem = name[:-4]
        scale = 1.34 if stem == "town_center" else 1.0
        a = vox.render(nature.town(stem), "iso", pal, scale=scale)
        save.save_png(out("void/isometric/" + name), a)


def part_ground():
    for season in layout.SEASONS:
        for g in layout.GROUND:
            kind = g[len("ground_"):-4]
            save.save_rgb_png(out("beta/terrain/%s/%s" % (season, g)), terrain.ground_strip(season, kind))
    for g in layout.GROUND:
        kind = g[len("ground_"):-4]
        save.save_rgb_png(out("terrain/" + g), terrain.ground_strip("original", kind))


def part_water(folder, look, name):
    view = "iso" if "iso" in name else "flat"
    frame = 0 if name.endswith("_a.png") else 1
    a = terrain.water_atlas(view, frame, terrain.WATER[look])
    save.save_png(out(folder + name), a)


def part_emoji():
    from PIL import ImageFont
    from artlib import emoji
    font = ImageFont.truetype(emoji.FONT, 109)
    for s in emoji.STEMS:
        save.save_png(out("emoji/%s.png" % s), emoji.render(s, font))
    save.write_text(out("emoji/LICENSE-GRAPHICS.txt"), emoji.licence_text())


def part_brand():
    save.save_png(out("brand/google/signin-light@2x.png"), icons.signin_button(2))
    save.save_png(out("brand/google/signin-light@4x.png"), icons.signin_button(4))
    save.write_text(out("brand/google/README.txt"), icons.SIGNIN_README)


def part_music(name):
    from artlib import music
    music.write_mp3(out("music/%s.mp3" % name), music.synth(name))


def part_objects():
    text = json.dumps(O.json_entries(), indent=1, ensure_ascii=False) + "\n"
    save.write_text(out("objects.json"), text)
    save.write_text(os.path.join(HERE, "en_objects.json"),
                    json.dumps(O.translations(), indent=2, ensure_ascii=False) + "\n")
    save.write_text(os.path.join(HERE, "expected_paths.txt"), layout.expected_text())


def tasks():
    t = [("objects", part_objects, ()), ("sprites", part_sprites, ()), ("strips", part_strips, ()),
         ("ui", part_ui, ()), ("ruined_empire", part_ruined_empire, ()), ("void", part_void, ()),
         ("ground", part_ground, ()), ("emoji", part_emoji, ()), ("brand", part_brand, ())]
    for view in layout.VIEWS:
        for season in layout.SEASONS:
            t.append(("beta", part_beta, (view, season)))
    for name, _, _ in layout.WATER:
        t.append(("water", part_water, ("terrain/", "standard", name)))
        t.append(("water", part_water, ("beta/terrain/winter/", "winter", name)))
    t.append(("music", part_music, ("QMT1",)))
    t.append(("music", part_music, ("QMT2",)))
    return t


def _run(fn, args):
    fn(*args)
    return fn.__name__, args


def prune():
    """Removes files of the tree that the layout does not list."""
    want = {p for p, _, _ in layout.expected()}
    for root, dirs, files in os.walk(OUT, topdown=False):
        for f in files:
            rel = os.path.relpath(os.path.join(root, f), OUT).replace(os.sep, "/")
            if rel not in want:
                os.remove(os.path.join(root, f))
        if root != OUT and not os.listdir(root):
            os.rmdir(root)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--only", nargs="*", help="parts to make (default: all)")
    ap.add_argument("--no-sheet", action="store_true", help="skip the contact sheet")
    args = ap.parse_args()
    todo = [t for t in tasks() if not args.only or t[0] in args.only]
    os.makedirs(OUT, exist_ok=True)
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as ex:
        futs = [ex.submit(_run, fn, a) for _, fn, a in todo]
        for f in futs:
            name, a = f.result()
            print("made", name[len("part_"):], *a, flush=True)
    if not args.only:
        prune()
    if not args.no_sheet and (not args.only or "sheet" in args.only or True):
        from artlib import sheet
        sheet.write(OUT, os.path.join(HERE, "contact-sheet.png"))
        print("made contact sheet", flush=True)


if __name__ == "__main__":
    main()
