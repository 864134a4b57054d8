"""Deterministic writers: palette PNG and GIF without any time or text chunk."""
import os

import numpy as np
from PIL import Image


def _ensure_dir(path):
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)


def _palettize(rgba):
    """An RGBA array as (index array, palette colours, palette alphas), exactly
    when it has at most 256 colours; fully transparent pixels share index 0."""
    a = np.ascontiguousarray(rgba, dtype=np.uint8).copy()
    a[a[..., 3] == 0] = 0
    flat = a.reshape(-1, 4)
    key = (flat[:, 0].astype(np.uint32) << 24) | (flat[:, 1].astype(np.uint32) << 16) | \
          (flat[:, 2].astype(np.uint32) << 8) | flat[:, 3].astype(np.uint32)
    # Transparent black first so that index 0 is the transparent one.
    uniq, inv = np.unique(key, return_inverse=True)
    if len(uniq) > 256:
        return None
    cols = np.stack([(uniq >> 24) & 255, (uniq >> 16) & 255, (uniq >> 8) & 255, uniq & 255], 1)
    # Put the transparent entry (if any) at index 0, opaque/partial after it.
    order = np.argsort(cols[:, 3] != 0, kind="stable")
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    idx = rank[inv].reshape(a.shape[:2]).astype(np.uint8)
    return idx, cols[order].astype(np.uint8)


def quantize(rgba, colours=256):
    """Reduces an RGBA array to at most `colours` colours (deterministic)."""
    im = Image.fromarray(np.ascontiguousarray(rgba, dtype=np.uint8), "RGBA")
    q = im.quantize(colours, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    return np.array(q.convert("RGBA"))


def save_png(path, rgba, max_colours=256):
    """Writes an RGBA array as an optimised palette PNG (quantised when it has
    more colours than a palette holds)."""
    _ensure_dir(path)
    rgba = np.asarray(rgba, dtype=np.uint8)
    p = _palettize(rgba)
    if p is None or len(p[1]) > max_colours:
        p = _palettize(quantize(rgba, max_colours))
    idx, cols = p
    im = Image.fromarray(idx, "P")
    pal = cols[:, :3].reshape(-1).tolist()
    im.putpalette(pal + [0] * (768 - len(pal)))
    alphas = cols[:, 3].tolist()
    kw = {}
    if any(x != 255 for x in alphas):
        # tRNS only needs the entries up to the last non-opaque one.
        last = max(i for i, x in enumerate(alphas) if x != 255)
        kw["transparency"] = bytes(alphas[: last + 1])
    im.save(path, format="PNG", optimize=True, **kw)


def save_rgb_png(path, rgb):
    """Writes an opaque RGB picture (paletted when it allows)."""
    rgb = np.asarray(rgb, dtype=np.uint8)
    a = np.concatenate([rgb, np.full(rgb.shape[:2] + (1,), 255, np.uint8)], 2)
    save_png(path, a)


def save_gif(path, rgba):
    """Writes an RGBA array as a single-frame GIF: alpha below 128 is
    transparent (index 0), everything else opaque."""
    _ensure_dir(path)
    a = np.asarray(rgba, dtype=np.uint8).copy()
    a[..., 3] = np.where(a[..., 3] >= 128, 255, 0)
    p = _palettize(a)
    if p is None or len(p[1]) > 255:
        q = quantize(a, 255)
        q[..., 3] = a[..., 3]
        q[a[..., 3] == 0] = 0
        p = _palettize(q)
    idx, cols = p
    if cols[0, 3] != 0:
        # No transparent pixel: still reserve index 0 for transparency.
        idx = idx.astype(np.uint16) + 1
        cols = np.concatenate([np.zeros((1, 4), np.uint8), cols], 0)
        idx = idx.astype(np.uint8)
    im = Image.fromarray(idx, "P")
    pal = cols[:, :3].reshape(-1).tolist()
    im.putpalette(pal + [0] * (768 - len(pal)))
    im.save(path, format="GIF", transparency=0, optimize=False)


def write_text(path, text):
    _ensure_dir(path)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def write_bytes(path, data):
    _ensure_dir(path)
    with open(path, "wb") as f:
        f.write(data)
