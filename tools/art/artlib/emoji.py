"""The built-in emoji, rendered from Debian's Noto Color Emoji font."""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
COPYRIGHT = "/usr/share/doc/fonts-noto-color-emoji/copyright"

STEMS = ["1f33e", "1f355", "1f370", "1f37a", "1f389", "1f3c5", "1f3c6", "1f3f0", "1f3f9", "1f409",
         "1f40e", "1f43a", "1f440", "1f44b", "1f44c", "1f44d", "1f44e", "1f44f", "1f451", "1f47b",
         "1f480", "1f48e", "1f494", "1f4a3", "1f4a4", "1f4a5", "1f4a9", "1f4aa", "1f4af", "1f4b0",
         "1f525", "1f5e1", "1f601", "1f602", "1f604", "1f606", "1f609", "1f60a", "1f60d", "1f60e",
         "1f610", "1f620", "1f621", "1f622", "1f62d", "1f631", "1f634", "1f64f", "1f6a9", "1f6e1",
         "1f914", "1f91d", "1f921", "1f973", "1f9e0", "1fa99", "1fab5", "2615", "261d", "2620",
         "262e", "2692", "2694", "26a0", "26cf", "26fa", "2705", "270a", "270c", "2728", "274c",
         "2753", "2757", "2764", "2b50"]
SIZE = 72


def render(stem, font=None):
    """The emoji of one code point as a 72 x 72 RGBA array (centred, aspect kept)."""
    font = font or ImageFont.truetype(FONT, 109)
    ch = chr(int(stem, 16))
    im = Image.new("RGBA", (180, 180), (0, 0, 0, 0))
    ImageDraw.Draw(im).text((20, 10), ch, font=font, embedded_color=True)
    box = im.getbbox()
    if box is None:
        raise ValueError("the font has no picture for U+%s" % stem.upper())
    g = im.crop(box)
    w, h = g.size
    k = (SIZE - 2) / max(w, h)
    g = g.resize((max(1, round(w * k)), max(1, round(h * k))), Image.Resampling.LANCZOS)
    out = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    out.paste(g, ((SIZE - g.size[0]) // 2, (SIZE - g.size[1]) // 2))
    return np.array(out)


def licence_text():
    """The font's licence (SIL Open Font License 1.1) from the Debian package,
    with a note that says which pictures it covers."""
    with open(COPYRIGHT, encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    out = []
    for st in stanzas:
        lines = st.split("\n")
        if lines[0].startswith("License:") and "SIL" in lines[0] and len(lines) > 2:
            for ln in lines[1:]:
                t = ln[1:] if ln.startswith(" ") else ln
                out.append("" if t == "." else t)
            break
    body = "\n".join(out).strip("\n")
    if "SIL OPEN FONT LICENSE" not in body:
        raise ValueError("the font's licence text was not found in " + COPYRIGHT)
    head = ("The pictures in this folder are rendered from Noto Color Emoji\n"
            "(Copyright 2013-2017 Google Inc.), as shipped by Debian's\n"
            "fonts-noto-color-emoji package. That font is licensed under the\n"
            "SIL Open Font License, Version 1.1, whose text follows.\n\n")
    return head + body + "\n"
