#!/usr/bin/python3
"""Tests of the art generator and of check_tree.py.

    /usr/bin/python3 -m unittest discover -s tools/art -p 'test_*.py'
"""
import hashlib
import io
import os
import shutil
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

from artlib import objects as O, terrain as T, vox, models, figures, save, layout  # noqa: E402
from artlib.palettes import building_palette  # noqa: E402
import check_tree  # noqa: E402


def png_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    i, out = 8, []
    while i < len(data):
        n, = struct.unpack(">I", data[i:i + 4])
        out.append(data[i + 4:i + 8].decode())
        i += 12 + n
    return out


class ObjectList(unittest.TestCase):
    def test_layout_of_the_list(self):
        es = {e["id"]: e for e in O.objects()}
        # (id, race, race name, kind, role, sprite)
        cases = [
            (1, 0, "", "nature", "tree", "1.gif"),
            (2, 1, "Elf", "unit", "soldier", "2.gif"),
            (12, 1, "Elf", "unit", "mounted", "12.gif"),
            (22, 1, "Elf", "building", "archery", "22.gif"),
            (38, 1, "Elf", "building", "gate", "38.gif"),
            (59, 2, "Goblin", "building", "archery", "59.gif"),
            (75, 2, "Goblin", "building", "gate", "75.gif"),
            (89, 3, "Human", "unit", "keeper", "89.gif"),
            (112, 3, "Human", "building", "gate", "112.gif"),
            (133, 4, "Ogre", "building", "archery", "133.gif"),
            (165, 5, "NightElf", "unit", "teleporter", "165.gif"),
            (185, 5, "NightElf", "building", "gate", "185.gif"),
            (193, 5, "NightElf", "building", "scout_tower", "193.gif"),
            (194, 0, "", "nature", "water", ""),
            (300, 6, "Ruined", "unit", "soldier", "ruined"),
            (316, 6, "Ruined", "building", "ruined_castle", "ruined"),
            (327, 0, "Empire", "unit", "empire_hero_attack", "empire"),
            (334, 0, "Empire", "building", "empire_jammer", "empire"),
            (344, 5, "Night Elf", "unit", "potionist", "344.gif"),
            (345, 6, "Ruined", "unit", "kobold", "ruined"),
            (346, 6, "Ruined", "unit", "soldier", "ruined"),
            (347, 6, "Ruined", "building", "relic", "empire"),
            (354, 5, "NightElf", "building", "adventure_center", "354.gif"),
        ]
        for oid, race, rname, kind, role, sprite in cases:
            with self.subTest(id=oid):
                e = es[oid]
                self.assertEqual((e["race"], e["race_name"], e["kind"], e["role"], e["sprite"]),
                                 (race, rname, kind, role, sprite))

    def test_race_names_as_the_loader_files_them(self):
        races = {}
        for e in O.json_entries():
            if e["race_name"]:
                races[e["race"]] = e["race_name"]
        self.assertEqual(races, {0: "Empire", 1: "Elf", 2: "Goblin", 3: "Human", 4: "Ogre",
                                 5: "NightElf", 6: "Ruined"})

    def test_translations_match_the_list(self):
        t = O.translations()
        self.assertEqual(list(t), sorted(t))
        for e in O.json_entries():
            self.assertEqual(t["obj.%d.name" % e["id"]], e["name"])
            self.assertEqual(t["obj.%d.desc" % e["id"]], e["description"])
        self.assertEqual(len(t), 2 * 242 + 7)

    def test_every_building_block_follows_the_role_order(self):
        es = {e["id"]: e for e in O.objects()}
        for race, first in O.BUILDING_FIRST.items():
            roles = [es[first + i]["role"] for i in range(17)]
            self.assertEqual(roles, O.BUILDING_ORDER)
            self.assertTrue(all(es[first + i]["race"] == race for i in range(17)))


class WaterPieces(unittest.TestCase):
    def test_piece_order_and_names(self):
        masks = T.canon_masks()
        self.assertEqual(len(masks), 161)
        cases = {0: "000_alone", 1: "001_N", 2: "002_E", 3: "003_N-E", 4: "004_S",
                 15: "015_N-E-S-W", 16: "016_N-NE", 17: "017_E-NE", 18: "018_N-E-NE",
                 159: "159_E-S-W-NE-SE-SW-NW", 160: "160_all"}
        for i, name in cases.items():
            self.assertEqual(T.piece_name(i), name)
        # A corner without water on either side is dropped.
        self.assertEqual(T.canonical(T.NE), 0)
        self.assertEqual(masks.index(T.canonical(T.N | T.NE)), 16)

    def test_pieces_agree_wherever_they_overlap(self):
        """Lays out water maps and checks that every pixel painted by more
        than one piece gets the same colour from each (no seams), for maps
        without water cells that touch only at a corner."""
        atlas = T.water_atlas("flat", 0, T.WATER["standard"])
        index = {m: T.canon_masks().index(T.canonical(m)) for m in range(256)}
        rng = np.random.default_rng(4)
        for trial in range(6):
            W = H = 9
            wet = rng.random((H, W)) < 0.55
            changed = True
            while changed:
                changed = False
                for y in range(H - 1):
                    for x in range(W - 1):
                        a, b, c, d = wet[y, x], wet[y, x + 1], wet[y + 1, x], wet[y + 1, x + 1]
                        if (a and d and not b and not c) or (b and c and not a and not d):
                            # Join the two corners through one side.
                            wet[y, x + 1] = True
                            wet[y, x] = True
                            changed = True
            isw = lambda x, y: 0 <= x < W and 0 <= y < H and wet[y, x]  # noqa: E731
            col = np.full((H * 75 + 32, W * 75 + 32, 4), -1, np.int32)
            bad = 0
            for y in range(H):
                for x in range(W):
                    if not wet[y, x]:
                        continue
                    m = 0
                    for bit, (dx, dy) in T.BIT_OFF.items():
                        if isw(x + dx, y + dy):
                            m |= bit
                    p = index[m]
                    v = (x + 2 * y) % 3
                    pc = atlas[(21 * v + p // 8) * 107:(21 * v + p // 8 + 1) * 107,
                               (p % 8) * 107:(p % 8 + 1) * 107].astype(np.int32)
                    reg = col[y * 75:y * 75 + 107, x * 75:x * 75 + 107]
                    painted = pc[..., 3] > 0
                    prev = reg[..., 3] >= 0
                    both = painted & prev
                    bad += int((reg[both] != pc[both]).any(axis=1).sum())
                    reg[painted] = pc[painted]
            self.assertEqual(bad, 0, "trial %d: %d pixels disagree" % (trial, bad))

    def test_atlas_sizes_and_margins(self):
        for view, size in (("flat", (6741, 856)), ("iso", (5040, 1280))):
            a = T.water_atlas(view, 1, T.WATER["winter"])
            self.assertEqual(a.shape[:2], size)
        # The lone pond stays inside its margin; the full piece covers its body.
        flat = T.water_atlas("flat", 0, T.WATER["standard"])
        alone = flat[:107, :107, 3]
        self.assertEqual(alone[0].max(), 0)
        self.assertEqual(alone[:, 0].max(), 0)
        p = 160
        full = flat[(p // 8) * 107:(p // 8 + 1) * 107, (p % 8) * 107:(p % 8 + 1) * 107, 3]
        self.assertTrue((full[16:91, 16:91] == 255).all())


class Ground(unittest.TestCase):
    def test_strips_meet_without_seams(self):
        """The four variants laid out in the map's 2 x 2 pattern change no
        more across a tile border than inside a tile."""
        for look in ("summer", "winter", "original"):
            for kind in T.KINDS:
                s = T.ground_strip(look, kind).astype(int)
                v = [s[:, 75 * i:75 * i + 75] for i in range(4)]
                # North above south: variants 2|3 over 0|1.
                big = np.concatenate([np.concatenate([v[2], v[3]], 1),
                                      np.concatenate([v[0], v[1]], 1)], 0)
                big = np.concatenate([big, big], 1)
                big = np.concatenate([big, big], 0)
                inner = np.abs(np.diff(big[:, 10:70], axis=1)).mean()
                for x in (74, 149, 224):
                    seam = np.abs(big[:, x + 1] - big[:, x]).mean()
                    self.assertLess(seam, inner * 1.8 + 2, (look, kind, x))
                for y in (74, 149, 224):
                    seam = np.abs(big[y + 1] - big[y]).mean()
                    self.assertLess(seam, inner * 1.8 + 2, (look, kind, y))


class Projection(unittest.TestCase):
    def test_the_footprint_lies_on_the_map_cell(self):
        """A slab over the whole footprint covers the 144 x 72 ground diamond
        of a 150 px isometric picture and the 132 px cell square of a 2D one,
        where the map's placement puts the cell."""
        m = vox.Model(0.2).box(0, 1, 0, 1, 0, 0.02, "wall")
        pal = {"wall": (200, 200, 200)}
        iso = vox.render(m, "iso", pal, shadow=False, outline=None, contour=False)
        ys, xs = np.nonzero(iso[..., 3])
        self.assertLessEqual(abs(xs.min() - 3), 1)
        self.assertLessEqual(abs(xs.max() - 146), 1)
        self.assertLessEqual(abs(ys.max() - 147), 2)
        self.assertLessEqual(abs(ys.min() - 74), 2)
        flat = vox.render(m, "flat", pal, shadow=False, outline=None, contour=False)
        ys, xs = np.nonzero(flat[..., 3])
        self.assertEqual((xs.min(), xs.max()), (9, 140))
        self.assertLessEqual(abs(ys.max() - 163), 1)

    def test_rendering_is_repeatable(self):
        pal = building_palette(3)
        a = vox.render(models.m_castle(3), "iso", pal, season="winter")
        b = vox.render(models.m_castle(3), "iso", pal, season="winter")
        self.assertTrue((a == b).all())


class Pictures(unittest.TestCase):
    def test_roles_of_one_race_look_different(self):
        """No two roles of a race share a picture, in either pack, and each
        soldier tier differs from the one before it."""
        for race in O.PLAYABLE:
            pal = building_palette(race)
            seen = {}
            for role, fn in models.BUILDINGS.items():
                for view in ("orig", "iso"):
                    key = hashlib.sha1(vox.render(fn(race), view, pal).tobytes()).hexdigest()
                    self.assertNotIn((view, key), seen, (race, role, seen.get((view, key))))
                    seen[(view, key)] = role
            units = [e for e in O.objects() if e["race"] == race and e["kind"] == "unit"]
            pics = {}
            for e in units:
                k = hashlib.sha1(figures.draw_unit(e).a.tobytes()).hexdigest()
                self.assertNotIn(k, pics, (e["id"], pics.get(k)))
                pics[k] = e["id"]

    def test_walk_frames_move(self):
        e = [x for x in O.objects() if x["id"] == 79][0]
        frames = [figures.draw_unit(e, frame=f).a for f in range(4)]
        self.assertFalse((frames[0] == frames[2]).all())
        self.assertFalse((frames[0] == frames[1]).all())


class Writers(unittest.TestCase):
    def test_png_has_no_time_or_text_and_round_trips(self):
        rng = np.random.default_rng(1)
        a = np.zeros((20, 30, 4), np.uint8)
        a[5:15, 5:25] = (10, 200, 30, 255)
        a[8:10, 8:12] = (250, 10, 10, 128)
        a[0, 0] = (1, 2, 3, 0)
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "x.png")
            save.save_png(p, a)
            self.assertEqual(set(png_chunks(p)) - {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}, set())
            with Image.open(p) as im:
                b = np.array(im.convert("RGBA"))
            a[a[..., 3] == 0] = 0
            b[b[..., 3] == 0] = 0
            self.assertTrue((a == b).all())
            # Many colours are quantised, not refused.
            noisy = rng.integers(0, 256, (40, 40, 4), dtype=np.uint8)
            noisy[..., 3] = 255
            save.save_png(p, noisy)
            with Image.open(p) as im:
                self.assertEqual(im.mode, "P")

    def test_gif_keeps_hard_transparency(self):
        a = np.zeros((8, 8, 4), np.uint8)
        a[2:6, 2:6] = (90, 80, 70, 255)
        a[0, 7] = (255, 255, 255, 100)      # half transparent: becomes transparent
        with tempfile.TemporaryDirectory() as d:
            p = os.path.join(d, "x.gif")
            save.save_gif(p, a)
            with Image.open(p) as im:
                b = np.array(im.convert("RGBA"))
            self.assertEqual(b[0, 7, 3], 0)
            self.assertEqual(tuple(b[3, 3]), (90, 80, 70, 255))
            self.assertEqual(b[0, 0, 3], 0)


class CheckTree(unittest.TestCase):
    """check_tree.py must notice a broken tree."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.root = os.path.join(cls.tmp, "assets")
        shutil.copytree(check_tree.ROOT, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def run_check(self):
        old = sys.argv
        out = io.StringIO()
        sys.argv = ["check_tree.py", self.root]
        try:
            saved, sys.stdout = sys.stdout, out
            rc = check_tree.main()
        finally:
            sys.stdout = saved
            sys.argv = old
        return rc, out.getvalue()

    def test_the_tree_as_generated_passes(self):
        rc, text = self.run_check()
        self.assertEqual(rc, 0, text)

    def test_faults_are_reported(self):
        cases = [
            ("missing", "ui/heart.png", lambda p: os.remove(p), "missing"),
            ("wrong size", "beta/terrain/fall/ground_lush.png",
             lambda p: Image.new("RGB", (150, 75)).save(p), "must be 300x75"),
            ("not decodable", "emoji/1f525.png", lambda p: open(p, "wb").write(b"nope"),
             "does not decode"),
            ("broken mp3", "music/QMT2.mp3",
             lambda p: open(p, "r+b").write(b"\0" * 5000), "does not decode"),
            ("stray file", "sprites/999.gif", lambda p: open(p, "wb").write(b"GIF89a"), "not in the list"),
        ]
        for name, rel, spoil, msg in cases:
            with self.subTest(name):
                p = os.path.join(self.root, rel)
                keep = open(p, "rb").read() if os.path.exists(p) else None
                spoil(p)
                try:
                    rc, text = self.run_check()
                    self.assertEqual(rc, 1)
                    self.assertIn(rel, text)
                    self.assertIn(msg, text)
                finally:
                    if keep is None:
                        os.remove(p)
                    else:
                        open(p, "wb").write(keep)

    def test_mp3_walker(self):
        with open(os.path.join(self.root, "music/QMT1.mp3"), "rb") as f:
            secs, ch, frames = check_tree.mp3_info(f.read())
        self.assertTrue(30 <= secs <= 180)
        self.assertEqual(ch, 1)
        with self.assertRaises(ValueError):
            check_tree.mp3_info(b"\xff\xfb" + b"\0" * 10)


if __name__ == "__main__":
    unittest.main()
