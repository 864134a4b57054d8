/*
 * Draws the forum's plates, buttons, tags and bead in one of two looks chosen by phoneStyle:
 * textures, or flat fills and outlines. The two forum textures are computed pixel by pixel, kept
 * in one map by kind and device size, and copied to the screen unscaled. The clickable pieces
 * share one course: take a rectangle, stop if it is out of view, note the label, draw, then ask
 * the pane for a click. Content of unknown height is measured by running its own drawing code on a
 * copied pane, so measure and drawing agree as long as both use the same width.
 */
#include "internal/desk/social/forum_look.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

struct forumTexKey {
  forumTexKind kind = forumTexHead;
  int w = 0, h = 0;
  auto operator<=>(const forumTexKey&) const = default;
};

// The textures by kind and device size. A texture keeps the hatch pitch of
// the scale it was made at.
std::map<forumTexKey, Image> forumTexes;

// A premultiplied colour over r: what lies below keeps 1 − alpha of itself
// (black at that alpha) and the colour is added whole (a white pixel tinted
// by it, drawn additively at full strength): source-over of a premultiplied
// colour, which a straight colour cannot give when its channels exceed alpha.
void fillPremulRect(Image& dst, double x, double y, double w, double h, RGBA c) {
  if (w <= 0 || h <= 0 || !dst) return;
  fillRect(dst, x, y, w, h, RGBA{0, 0, 0, c.a});
  // Both edges are rounded, not the size, so rectangles that touch in logical pixels also touch on
  // the device. At uk 1.5 a line at y 0 covers device rows 0 and 1 (0 to 2), and one at y 1 only
  // row 2 (2 to 3).
  const double x0 = std::round(x * uk), y0 = std::round(y * uk);
  const double x1 = std::round((x + w) * uk), y1 = std::round((y + h) * uk);
  if (x1 <= x0 || y1 <= y0) return;
  static const Image white = [] {
    const uint8_t px[4] = {255, 255, 255, 255};
    return Image::fromRGBA(1, 1, px);
  }();
  engine::DrawImageOptions op;
  op.geoM.scale(x1 - x0, y1 - y0);
  op.geoM.translate(x0, y0);
  op.blend = engine::Blend::additive;
  // Alpha is 255 here because c.a has done its work in the black fill; scaling by it again would
  // dim the added light.
  op.colorScale.scaleWithColor(RGBA{c.r, c.g, c.b, 255});
  dst.drawImage(white, op);
}

// The pointer must also be inside the pane, or a piece scrolled partly out would light up where it
// is cut off. This governs the hover look only; clicks go through p.hit.
bool overForumPiece(const pane& p, rect rt) {
  const auto [px, py] = pointer();
  return rt.has(px, py) && p.r.has(px, py) && !kit.modalOn() && !kit.hold;
}

bool forumShown(const pane& p, rect rt) { return paneShowAll || p.vis(rt); }

}  // namespace

// ---- the plates ----

void forumIron(Image& dst, rect r, bool hover) {
  if (phoneStyle) drawForumTex(dst, r, forumTexIron);
  else fillRect(dst, r.x, r.y, r.w, r.h, colPanel2);
  // The edge lines come after the plate in both looks, and the wash after them, so it tints the
  // lines too. A plate too thin for a texture still gets its lines.
  fillPremulRect(dst, r.x, r.y, r.w, 1, forumLit);
  fillRect(dst, r.x, r.y + r.h - 1, r.w, 1, forumDark);
  if (hover) fillRect(dst, r.x, r.y, r.w, r.h, forumHov);
}

void forumHeader(Image& dst, rect r) {
  if (phoneStyle) {
    drawForumTex(dst, r, forumTexHead);
    return;
  }
  fillRect(dst, r.x, r.y, r.w, r.h, colButton);
  fillRect(dst, r.x, r.y + r.h - 1, r.w, 1, colLine);
}

bool forumPlateAt(pane& p, rect rt, std::string_view label, bool enabled, bool main) {
  // Leaving before kit.note keeps a plate that is out of view from being noted, drawn or clicked.
  if (!forumShown(p, rt)) return false;
  kit.note(label, rt);
  const bool over = enabled && overForumPiece(p, rt);
  Image& dst = p.dst;
  if (phoneStyle) {
    // Disabled outranks the rest. A main plate has no pressed picture; another plate shows one
    // while the pointer is over it with the button down, and then loses its shadow, so it looks
    // pushed in.
    const texKind k = !enabled ? texBronzeOff
                      : main   ? (over ? texBronzeMainHover : texBronzeMain)
                      : over   ? (inMouseDown(0) ? texBronzePress : texBronzeHover)
                               : texBronze;
    if (k != texBronzePress) drawTex(dst, {rt.x, rt.y + 1.5, rt.w, rt.h}, texShadow);
    drawTex(dst, rt, k);
  } else {
    fillRect(dst, rt.x, rt.y, rt.w, rt.h, main ? colGoodBg : colButton);
    if (!enabled) fillRect(dst, rt.x, rt.y, rt.w, rt.h, colPanel2);
    else if (over) fillRect(dst, rt.x, rt.y, rt.w, rt.h, colButtonH);
    strokeRect(dst, rt.x, rt.y, rt.w, rt.h, 1, colLine);
  }
  const RGBA c = !enabled ? colDim : main ? forumMainLabel : colText;
  forumEngrave(dst, label, rt.x + (rt.w - textWidth(label, 13)) / 2, rt.y + rt.h / 2 - 8, 13, c);
  // Testing enabled first means a disabled plate never asks for the click.
  if (enabled && p.hit(rt)) {
    if (soundHook) soundHook(1);
    return true;
  }
  return false;
}

bool forumPlate(pane& p, std::string_view label, bool enabled, bool main) {
  const rect rt = p.place(textWidth(label, 13) + 24, 24);
  p.lastBtn = rt;
  return forumPlateAt(p, rt, label, enabled, main);
}

bool forumAction(pane& p, std::string_view label, bool danger) {
  const double tw = textWidth(label, 12);
  // The clickable box is 4 wider than the text, while the underline keeps to the text's width.
  const rect rt = p.place(tw + 4, 20);
  if (!forumShown(p, rt)) return false;
  kit.note(label, rt);
  const bool over = overForumPiece(p, rt);
  const RGBA c = danger ? (over ? forumDangerHover : forumDanger) : (over ? colGold : colDim);
  drawText(p.dst, label, rt.x, rt.y + 2, 12, c);
  fillRect(p.dst, rt.x, rt.y + 17, tw, 1, c);
  return p.hit(rt);
}

double forumTag(Image& dst, double x, double y, std::string_view label, bool dark) {
  const double w = textWidth(label, 11) + 12;
  if (phoneStyle) {
    drawTex(dst, {x, y, w, 16}, dark ? texBronzeOff : texBronze);
  } else {
    fillRect(dst, x, y, w, 16, colButton);
    strokeRect(dst, x, y, w, 16, 1, colLine);
  }
  forumEngrave(dst, label, x + 6, y + 1, 11, dark ? colDim : colText);
  return w + 6;
}

void forumBead(Image& dst, double x, double y) {
  fillRect(dst, x - 1, y - 1, 10, 10, RGBA{42, 28, 6, 255});
  fillRect(dst, x, y, 8, 8, RGBA{217, 169, 53, 255});
  fillRect(dst, x + 1, y + 1, 3, 3, RGBA{255, 240, 176, 255});
}

double forumMeasure(const pane& p, double width, const std::function<void(pane&)>& draw) {
  pane q = p;
  scrollState sc;
  // The top lies far above the screen and the height is 0, so visibility tests on the copy fail.
  // It needs its own scrollState because a pane holds that by pointer, and writes through the
  // copied pointer would reach the real pane.
  q.r = {p.r.x, -10000000, p.r.w, 0};
  q.sc = &sc;
  q.cx = q.cy = q.rowH = q.ind = q.dy = 0;
  q.rowBox = false;
  q.autoBox.reset();
  q.w = width;
  draw(q);
  // Closes a row still open, whose height would otherwise be missing. The cursor began at 0, so cy
  // is now the whole height: two 19 px lines, a gap of 2 and a row of 30 plus 6 give 76.
  q.nl();
  return q.cy;
}

// ---- the textures ----

picture makeForumHead(int w, int h) {
  picture p{w, h, std::vector<uint8_t>(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4)};
  const int pitch = std::max(3, int(std::round(4 * uk)));
  const rgb light{255, 235, 170}, black{0, 0, 0}, side{58, 42, 12};
  for (int y = 0; y < h; ++y) {
    // The max keeps a picture one pixel high from dividing by zero; its t is 0. The two gradients
    // below meet at t = 0.55 in (92, 74, 36), so no seam shows.
    const double t = double(y) / std::max(1, h - 1);
    rgb row;
    if (t < 0.55) {
      const double u = t / 0.55;
      row = {122 - 30 * u, 101 - 27 * u, 54 - 18 * u};
    } else {
      const double u = (t - 0.55) / 0.45;
      row = {92 - 26 * u, 74 - 21 * u, 36 - 10 * u};
    }
    for (int x = 0; x < w; ++x) {
      rgb c = row;
      if ((x + y) % pitch == 0) c = mix(c, light, 0.09);
      if ((x - y) % pitch == 0) c = mix(c, black, 0.14);  // 0 for negative multiples too
      // The order settles the corners: the first and last rows win over the side columns, and the
      // first row wins when h is 1. Pixel (0, 0) goes from red 122 to 134 by the light hatch, 115
      // by the dark one and 192 by this line.
      if (y == 0) c = mix(c, light, 0.55);
      else if (y == h - 1) c = mix(c, black, 0.6);
      else if (x == 0 || x == w - 1) c = side;
      const RGBA o = rgba(c, 1);
      uint8_t* px = &p.px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      px[0] = o.r, px[1] = o.g, px[2] = o.b, px[3] = 255;
    }
  }
  return p;
}

// Nothing here reads uk, so an iron plate of a given device size is the same at any scale. The two
// halves of its gradient meet in (44, 41, 36).
picture makeForumIron(int w, int h) {
  picture p{w, h, std::vector<uint8_t>(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4)};
  const rgb white{255, 255, 255}, black{0, 0, 0};
  for (int y = 0; y < h; ++y) {
    const double t = double(y) / std::max(1, h - 1);
    rgb row;
    if (t < 0.5) {
      const double u = 2 * t;
      row = {59 - 15 * u, 55 - 14 * u, 48 - 12 * u};
    } else {
      const double u = 2 * (t - 0.5);
      row = {44 - 11 * u, 41 - 11 * u, 36 - 10 * u};
    }
    switch (y % 4) {
      case 0: row = mix(row, white, 0.05); break;
      case 1: row = mix(row, black, 0.07); break;
      default: row = mix(row, white, 0.02); break;
    }
    for (int x = 0; x < w; ++x) {
      // 64-bit products, so that wide textures speckle the same everywhere.
      const int64_t n = ((int64_t(y) * 19349663) ^ (int64_t(x) * 73856093)) % 100;
      // This works out to n / 100 × 0.025, from 0 to just under 0.025, so a speckle never darkens.
      // In row 0 red is 69 after the banding, and n = 93 lifts it to 73.
      const rgb c = mix(row, white, (double(n) / 100 - 0.5) * 0.025 + 0.0125);
      const RGBA o = rgba(c, 1);
      uint8_t* px = &p.px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      px[0] = o.r, px[1] = o.g, px[2] = o.b, px[3] = 255;
    }
  }
  return p;
}

// The size is tested before the insert, so the map can hold 121 textures; the 122nd clears it and
// is then alone.
Image forumTexture(forumTexKind kind, int w, int h) {
  const forumTexKey key{kind, w, h};
  if (auto it = forumTexes.find(key); it != forumTexes.end()) return it->second;
  // Emptied whole, its images let go of at once; draws already queued with
  // one of them keep it alive until they are done.
  if (forumTexes.size() > forumTexCacheMax) forumTexes.clear();
  const picture pic = kind == forumTexIron ? makeForumIron(w, h) : makeForumHead(w, h);
  Image img = Image::fromRGBA(pic.w, pic.h, pic.px);
  forumTexes.emplace(key, img);
  return img;
}

void drawForumTex(Image& dst, rect r, forumTexKind kind) {
  const double w = std::round(r.w * uk), h = std::round(r.h * uk);
  // Written as a negation so that a NaN size is turned away too. A height of 2.4 at scale 1 rounds
  // to 2 and draws nothing, 2.6 rounds to 3 and draws.
  if (!(w >= 3 && h >= 3)) return;
  const Image t = forumTexture(kind, int(w), int(h));
  engine::DrawImageOptions op;
  op.geoM.translate(std::round(r.x * uk), std::round(r.y * uk));
  dst.drawImage(t, op);
}

size_t forumTexCacheSize() { return forumTexes.size(); }

}  // namespace qm::desk
