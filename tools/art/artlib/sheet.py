"""The contact sheet: every sprite of both packs in a grid, with its name."""
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

from . import layout
from . import objects as O
from .save import save_png

CELL_W, CELL_H, PIC = 84, 102, 80
COLS = 30
BG = (74, 112, 62)
BG2 = (68, 104, 58)
INK = (250, 246, 230)


def _sections():
    roles = {e["id"]: e["role"] for e in O.objects()}
    orig = [("sprites/%d.gif" % i, "%d" % i, roles[i]) for i in layout.sprite_ids()]
    orig += [("sprites/0.gif", "0", "unknown")]
    orig += [("sprites/1_%d.gif" % v, "1_%d" % v, "tree") for v in (1, 2, 3)]
    secs = [("Original pack: sprites/ (object id, role)", orig)]
    for view in layout.VIEWS:
        for season in layout.SEASONS:
            pre = "beta/%s/%s/" % (view, season)
            items = []
            for p in layout.beta_paths():
                if p.startswith(pre):
                    rel = p[len(pre):-4]
                    a, _, b = rel.rpartition("/")
                    items.append((p, a, b))
            secs.append(("Beta pack: %s" % pre, items))
    for view in layout.VIEWS:
        secs.append(("Ruined: ruined/%s/" % view,
                     [("ruined/%s/%d.png" % (view, i), "%d" % i, roles[i]) for i in layout.RUINED_IDS] +
                     [("ruined/%s/marker.png" % view, "marker", "")]))
        secs.append(("Empire: empire/%s/" % view,
                     [("empire/%s/%d.png" % (view, i), "%d" % i, roles[i].replace("empire_", ""))
                      for i in layout.EMPIRE_IDS]))
    secs.append(("Town: void/isometric/", [("void/isometric/" + n, n[:-4], "") for n in layout.VOID]))
    return secs


def write(root, path):
    font = ImageFont.load_default()
    secs = _sections()
    rows = sum(1 + (len(items) + COLS - 1) // COLS for _, items in secs)
    W = COLS * CELL_W
    H = rows * CELL_H // 1 + 10
    sheet = Image.new("RGBA", (W, H), BG + (255,))
    d = ImageDraw.Draw(sheet)
    y = 0
    for title, items in secs:
        d.rectangle([0, y, W, y + CELL_H - 1], fill=(40, 52, 36, 255))
        d.text((10, y + CELL_H // 2 - 6), title, fill=INK + (255,), font=font)
        y += CELL_H
        for i, (rel, a, b) in enumerate(items):
            cx, cy = (i % COLS) * CELL_W, y + (i // COLS) * CELL_H
            if (i // COLS + i % COLS) % 2:
                d.rectangle([cx, cy, cx + CELL_W - 1, cy + CELL_H - 1], fill=BG2 + (255,))
            im = Image.open(os.path.join(root, rel)).convert("RGBA")
            w, h = im.size
            k = min(1.0, PIC / w, PIC / h)
            if k < 1:
                im = im.resize((max(1, round(w * k)), max(1, round(h * k))), Image.Resampling.BOX)
            sheet.alpha_composite(im, (cx + (CELL_W - im.size[0]) // 2, cy + 2 + (PIC - im.size[1])))
            d.text((cx + 3, cy + PIC + 3), a[:13], fill=INK + (255,), font=font)
            if b:
                d.text((cx + 3, cy + PIC + 11), b[:13], fill=(220, 230, 200, 255), font=font)
        y += ((len(items) + COLS - 1) // COLS) * CELL_H
    save_png(path, np.array(sheet))
