#!/usr/bin/python3
"""Checks the embedded art tree against the list of paths the client reads.

Walks every path of tools/art/expected_paths.txt (which must match what the
generator's layout gives), and for each file: it exists, it decodes (PNG,
GIF, MP3, JSON, text), and it has the size the client requires where the
client fixes one.  Then the object list, the placement sizes, transparent
backgrounds, the ground strips and the animation strips.  Exits non-zero on
any failure.

    /usr/bin/python3 tools/art/check_tree.py [ASSET_DIR]
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from PIL import Image  # noqa: E402

from artlib import layout  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "internal", "desk", "assets")

MP3_BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0]
MP3_RATES = [44100, 48000, 32000, 0]


def mp3_info(data):
    """Walks the MPEG-1 Layer III frames; returns (seconds, channels, frames).
    Raises ValueError on a broken stream."""
    i = 0
    if data[:3] == b"ID3":
        size = ((data[6] & 127) << 21) | ((data[7] & 127) << 14) | ((data[8] & 127) << 7) | (data[9] & 127)
        i = 10 + size
    frames, channels = 0, None
    while i + 4 <= len(data):
        h = int.from_bytes(data[i:i + 4], "big")
        if (h >> 21) & 0x7FF != 0x7FF:
            if frames and len(data) - i < 128:
                break
            raise ValueError("lost frame sync at byte %d" % i)
        version, layer = (h >> 19) & 3, (h >> 17) & 3
        if version != 3 or layer != 1:
            raise ValueError("frame at byte %d is not MPEG-1 Layer III" % i)
        br = MP3_BITRATES[(h >> 12) & 15]
        sr = MP3_RATES[(h >> 10) & 3]
        if not br or not sr:
            raise ValueError("bad bit rate or sample rate at byte %d" % i)
        if sr != 44100:
            raise ValueError("sample rate %d, not 44100" % sr)
        pad = (h >> 9) & 1
        ch = 1 if ((h >> 6) & 3) == 3 else 2
        channels = ch if channels is None else channels
        i += 144000 * br // sr + pad
        frames += 1
    if not frames:
        raise ValueError("no MPEG frames")
    return frames * 1152 / 44100.0, channels, frames


class Report:
    def __init__(self):
        self.passed, self.failed = 0, 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL", what)
        return ok


def read_list():
    path = os.path.join(HERE, "expected_paths.txt")
    out = []
    with open(path, encoding="utf-8") as f:
        for ln in f:
            ln = ln.strip()
            if not ln or ln.startswith("#"):
                continue
            parts = ln.split()
            w = h = None
            if len(parts) > 1:
                w, h = (int(v) for v in parts[1].split("x"))
            out.append((parts[0], w, h))
    return out


def check_file(r, root, rel, w, h):
    path = os.path.join(root, rel)
    if not r.check(os.path.isfile(path), "%s: missing" % rel):
        return None
    ext = rel.rsplit(".", 1)[-1]
    try:
        if ext in ("png", "gif"):
            with Image.open(path) as f:
                fmt = f.format
                frames = getattr(f, "n_frames", 1)
                f.load()
                im = f.copy()
            r.check(fmt == ext.upper(), "%s: is %s, not %s" % (rel, fmt, ext.upper()))
            if w is not None:
                r.check(im.size == (w, h), "%s: is %dx%d, must be %dx%d" % (rel, im.size[0], im.size[1], w, h))
            if ext == "gif":
                r.check(frames == 1, "%s: more than one frame" % rel)
            return im
        if ext == "mp3":
            with open(path, "rb") as f:
                secs, ch, _ = mp3_info(f.read())
            r.check(30 <= secs <= 180, "%s: %.1f s long, not half a minute to 3 minutes" % (rel, secs))
            r.check(ch == 1, "%s: not mono" % rel)
            return None
        if ext == "json":
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        with open(path, encoding="utf-8") as f:
            r.check(len(f.read().strip()) > 0, "%s: empty" % rel)
    except Exception as e:  # noqa: BLE001
        r.check(False, "%s: does not decode: %s" % (rel, e))
    return None


def check_objects(r, objs):
    ids = [o.get("id") for o in objs]
    want = list(range(1, 195)) + list(range(300, 335)) + list(range(340, 348)) + list(range(350, 355))
    r.check(sorted(ids) == want, "objects.json: the ids are not 1-194, 300-334, 340-347, 350-354")
    kinds = [o.get("kind") for o in objs]
    r.check((kinds.count("unit"), kinds.count("building"), kinds.count("nature")) == (126, 111, 5),
            "objects.json: not 126 units, 111 buildings and 5 nature types")
    keys = {"id", "name", "sprite", "description", "race", "race_name", "kind", "role"}
    for o in objs:
        r.check(set(o) == keys, "objects.json: entry %s has keys %s" % (o.get("id"), sorted(o)))
        r.check(bool(o.get("name")) and bool(o.get("description")),
                "objects.json: entry %s has no name or description" % o.get("id"))
    races = {}
    for o in objs:
        if o.get("race_name"):
            races[o["race"]] = o["race_name"]
    r.check(races == {0: "Empire", 1: "Elf", 2: "Goblin", 3: "Human", 4: "Ogre", 5: "NightElf", 6: "Ruined"},
            "objects.json: the race names come out as %s" % races)
    by = {o["id"]: o for o in objs}
    r.check(by.get(344, {}).get("race_name") == "Night Elf", "objects.json: 344 must say Night Elf")
    r.check(by.get(194, {}).get("sprite") == "", "objects.json: water must have no sprite")
    for i, o in by.items():
        if 300 <= i <= 316 or i in (345, 346):
            s = "ruined"
        elif 317 <= i <= 334 or i == 347:
            s = "empire"
        elif i == 194:
            s = ""
        else:
            s = "%d.gif" % i
        r.check(o["sprite"] == s, "objects.json: %d has sprite %r, not %r" % (i, o["sprite"], s))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    r = Report()
    listed = read_list()
    r.check(listed == layout.expected(), "expected_paths.txt differs from the generator's layout: "
            "run tools/art/generate.py")
    pics = {}
    for rel, w, h in listed:
        got = check_file(r, root, rel, w, h)
        if isinstance(got, Image.Image):
            pics[rel] = got
        if rel == "objects.json" and isinstance(got, list):
            check_objects(r, got)
    # Nothing in the tree beyond the list.
    want = {p for p, _, _ in listed}
    for dp, _, files in os.walk(root):
        for f in files:
            rel = os.path.relpath(os.path.join(dp, f), root).replace(os.sep, "/")
            r.check(rel in want, "%s: not in the list of paths" % rel)

    def rgba(rel):
        return pics[rel].convert("RGBA")

    for rel, im in pics.items():
        a = rgba(rel)
        w, h = a.size
        if rel.startswith(("sprites/", "beta/2d/", "beta/isometric/", "ruined/", "empire/", "void/")):
            corners = [a.getpixel(p)[3] for p in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1))]
            r.check(max(corners) == 0, "%s: background not transparent" % rel)
        if rel.startswith("sprites/") and "_anim" not in rel:
            # A classic sprite fills exactly one cell: narrower than 76 px.
            r.check(w < 76, "%s: %d px wide; a classic sprite must be narrower than 76" % (rel, w))
        if rel.startswith(("beta/2d/", "beta/isometric/")):
            r.check(w >= 76, "%s: %d px wide; a pack picture must be 76 or wider" % (rel, w))
        if rel.startswith(("ruined/", "empire/")) and not rel.endswith("marker.png"):
            oid = int(rel.rsplit("/", 1)[1][:-4])
            building = oid in (316, 347) or (317 <= oid <= 334 and oid not in (327, 328, 329, 330))
            r.check((w >= 76) == building,
                    "%s: %d px wide; buildings stand above their cell, units fill it" % (rel, w))
        if "_anim" in rel:
            n = int(rel.rsplit("_anim", 1)[1].split("_")[0].split(".")[0])
            r.check(w % n == 0 and w // n < 76, "%s: %d px do not split into %d sprite frames" % (rel, w, n))
        if "/ground_" in rel:
            r.check(a.getextrema()[3][0] == 255, "%s: ground strip has transparent pixels" % rel)
        if rel.startswith("emoji/"):
            r.check(im.mode == "P", "%s: not a paletted PNG" % rel)
    print("%d passed, %d failed" % (r.passed, r.failed))
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
