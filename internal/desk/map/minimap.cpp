/*
 * Paints a scaled overview of the map into a square viewport and finds the castle under the mouse
 * there. mmPaint lays the layers from back to front, takes the ground and occupant pictures from
 * the view's tileState, and ends with the camera frame and the castle lookup. Relation words pass
 * through mmKindOf before a colour, count or hidden flag is looked up, so dots, key and tip agree.
 * The key flips the hidden set and returns the hovered kind, and mmView carries both into the
 * painting. Map y grows upward and screen y downward, hence the subtractions from oy.
 */
#include "internal/desk/map/minimap.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

const mmKind* mmKindRow(std::string_view kind) {
  for (const mmKind& k : mmKinds)
    if (kind == k.key) return &k;
  return nullptr;
}

bool mmHiddenIn(const mmHidden* hide, const std::string& kind) {
  if (!hide) return false;
  auto it = hide->find(kind);
  return it != hide->end() && it->second;
}

// The kind colour at strength m, as the straight colour the engine blends:
// premultiplied it is (R·m/255, G·m/255, B·m/255, m).
RGBA mmAtStrength(RGBA c, int m) { return {c.r, c.g, c.b, static_cast<uint8_t>(m)}; }

// A castle dot's alpha: 0 for a hidden kind, 64 while another kind is hovered in the key.
int mmCastleStrength(const mmView& v, const std::string& kind) {
  // The hidden test comes first, so a hidden kind stays at 0 even while it is the one hovered.
  return mmHiddenIn(v.hide, kind) ? 0 : (!v.hover.empty() && v.hover != kind) ? 64 : 255;
}

// Whether the screen rectangle (x, y, w, h) lies wholly outside sq.
bool mmOutsideSq(rect sq, double x, double y, double w, double h) {
  return x > sq.x + sq.w || y > sq.y + sq.h || x + w < sq.x || y + h < sq.y;
}

}  // namespace

// Takes relation words, not kind keys: "empire" is no relation here, so mapping "member" twice
// would end in "neutral".
std::string mmKindOf(std::string_view rel) {
  if (rel == "admin") return "nature";
  if (rel == "member") return "empire";
  if (rel == "self" || rel == "ally" || rel == "enemy" || rel == "nature" || rel == "ruined") return std::string(rel);
  return "neutral";
}

RGBA mmColour(std::string_view kind) {
  const mmKind* k = mmKindRow(kind);
  // The fallback is dereferenced without a test, so the table must keep its "neutral" row.
  return k ? k->col : mmKindRow("neutral")->col;
}

std::string mmLabel(std::string_view kind) {
  const mmKind* k = mmKindRow(kind);
  return lang::Of(k ? k->label : "Others");
}

// ---- tiles ----

bool tileState::decode(const std::shared_ptr<const game::Minimap>& m) {
  // Compares the pointer, not the contents: an answer changed in place after its first decode
  // keeps its old pictures.
  if (m && m == ref) return usable;
  // Everything is reset before the first check, so a rejected answer leaves no picture of the
  // previous one behind.
  ref = m;
  raw.clear();
  terr = {};
  occ = {};
  sig.clear();
  usable = false;
  if (!m || !m->Tiles) return false;
  const game::MinimapTiles& t = *m->Tiles;
  auto bytes = t.bytes();  // checks 1..4096 a side, the base64 and the exact length
  if (!bytes) return false;
  raw = std::move(*bytes);
  std::vector<uint8_t> rgba(raw.size() * 4);
  for (int r = 0; r < t.H; ++r)
    for (int k = 0; k < t.W; ++k) {
      RGBA c = groundOf(static_cast<uint8_t>(raw[static_cast<size_t>(r) * t.W + k]));
      // Data row 0 is the bottom of the map and picture row 0 the top: in a grid 3 high, row 0
      // lands on picture row 2.
      uint8_t* p = &rgba[(static_cast<size_t>(t.H - 1 - r) * t.W + k) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  terr = Image::fromRGBA(t.W, t.H, rgba);
  usable = true;
  return true;
}

const Image& tileState::occupants(const mmHidden& hide, std::string_view hover) {
  // "ally" hidden with "enemy" hovered gives "ally=1,|enemy". A flag stored as false differs from
  // a missing one, which costs a remake with the same pixels.
  std::string s;
  for (auto& [k, on] : hide) s += k + (on ? "=1," : "=0,");
  s += "|";
  s += hover;
  if (occ && s == sig) return occ;
  if (!usable || !ref || !ref->Tiles) return occ;
  const int W = ref->Tiles->W, H = ref->Tiles->H;
  // Zeroes the reused buffer, so tiles skipped below stay transparent instead of showing the last
  // picture's occupants.
  px.assign(raw.size() * 4, 0);
  for (int r = 0; r < H; ++r)
    for (int k = 0; k < W; ++k) {
      auto b = static_cast<uint8_t>(raw[static_cast<size_t>(r) * W + k]);
      // For 0x53, 0x53 >> 3 is 10 and 10 & 7 is 2, "ally"; its bit 6 then selects 255 rather than
      // 160.
      int idx = (b >> 3) & 7;
      if (idx == 0) continue;
      std::string kind = tileKinds[idx];
      if (mmHiddenIn(&hide, kind)) continue;
      int a = !hover.empty() && hover != kind ? 64 : (b & 0xC0) ? 255 : 160;
      RGBA c = mmAtStrength(mmColour(kind), a);
      uint8_t* p = &px[(static_cast<size_t>(H - 1 - r) * W + k) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  occ = Image::fromRGBA(W, H, px);
  sig = std::move(s);
  return occ;
}

void drawTilePicture(Image& dst, const Image& img, const game::MinimapTiles& t, const mmView& v, double alpha) {
  if (!img) return;
  engine::DrawImageOptions op;
  op.geoM.scale(t.Block * v.scale, t.Block * v.scale);
  // Puts the picture's top at the upper edge of the highest tile row: Y0 0, H 10, Block 2, scale 5
  // and oy 110 give 110 - 20 * 5 = 10.
  op.geoM.translate(t.X0 * v.scale + v.ox, v.oy - (t.Y0 + static_cast<double>(t.H) * t.Block) * v.scale);
  // Straight colour: scaling the alpha scales all four premultiplied channels.
  op.colorScale.scaleAlpha(static_cast<float>(alpha));
  drawImg(dst, img, &op);
}

// ---- painting ----

std::optional<game::MinimapCastle> mmPaint(Image& dst, const mmView& v, rect mr, const mmCamera& cam) {
  if (!v.m) return std::nullopt;
  const game::Minimap& m = *v.m;
  const int sx0 = static_cast<int>(v.sq.x), sy0 = static_cast<int>(v.sq.y);
  const int sx1 = static_cast<int>(v.sq.x + v.sq.w), sy1 = static_cast<int>(v.sq.y + v.sq.h);
  Image clip = subImg(dst, {sx0, sy0, sx1, sy1});
  const rect sq = v.sq;
  const bool fog = m.Foggy && !v.noFog;
  // decode stands last, so it runs only when tiles are wanted and present; for the answer already
  // held it returns at once.
  const bool tiles = !v.noTiles && m.Tiles && v.tiles && v.tiles->decode(v.m);

  // Zone ground, a chequer of two shades, darker under fog.
  const double zw = m.SpanX * v.scale, zh = m.SpanY * v.scale;
  // The top left corner of a zone on screen. With spans of 10, scale 5 and oy 110, zone row 1
  // starts at 110 - 2 * 10 * 5 = 10.
  auto zoneAt = [&](const game::MinimapZone& z) {
    return std::pair{z.GX * m.SpanX * v.scale + v.ox, v.oy - (z.GY + 1) * m.SpanY * v.scale};
  };
  for (const auto& z : m.Zones) {
    auto [zx, zy] = zoneAt(z);
    if (mmOutsideSq(sq, zx, zy, zw, zh)) continue;
    // Compared with 0, not 1, because a negative odd sum has the remainder -1.
    bool odd = ((z.GX + z.GY) % 2) != 0;
    int s = fog ? (odd ? 23 : 20) : (odd ? 44 : 36);
    fillRect(clip, zx, zy, zw, zh, {uint8_t(s), uint8_t(s - 1), uint8_t(s - 3), 255});
  }
  if (tiles) drawTilePicture(clip, v.tiles->terr, *m.Tiles, v, 0.6);

  // What the player sees now stands out lighter than the foggy zones:
  // (48, 46, 36, 56) premultiplied over the tiles, (52, 49, 38) opaque without.
  if (fog) {
    const RGBA seen = tiles ? RGBA{219, 209, 164, 56} : RGBA{52, 49, 38, 255};
    for (const auto& r : m.Visible) {
      // The corners are inclusive cells, hence the + 1: {0, 0, 3, 1} at scale 5, ox 10 and oy 110
      // covers x 10 to 30 and y 100 to 110.
      double x = r[0] * v.scale + v.ox, y = v.oy - (r[3] + 1) * v.scale;
      double w = std::max((r[2] + 1 - r[0]) * v.scale, 1.0), h = std::max((r[3] + 1 - r[1]) * v.scale, 1.0);
      if (mmOutsideSq(sq, x, y, w, h)) continue;
      fillRect(clip, x, y, w, h, seen);
    }
  }

  // A second pass, since outlines and numbers must lie over the tiles and seen areas painted after
  // the first.
  for (const auto& z : m.Zones) {
    auto [zx, zy] = zoneAt(z);
    if (mmOutsideSq(sq, zx, zy, zw, zh)) continue;
    strokeRect(clip, zx, zy, zw, zh, 1, {58, 53, 42, 255});
    if (!v.noLabels && zw >= 26 && zh >= 20) {
      const asMapContent onTheMap;  // a window over the map covers it like the rest of the map
      drawText(clip, std::to_string(z.Number), zx + 3, zy + 2, 11, {106, 98, 80, 255});
    }
  }
  if (tiles) drawTilePicture(clip, v.tiles->occupants(v.hide ? *v.hide : mmHidden{}, v.hover), *m.Tiles, v, 1);

  // Castles.
  for (const auto& c : m.Castles) {
    std::string kind = mmKindOf(c.Rel);
    int a = mmCastleStrength(v, kind);
    if (a == 0) continue;
    double u = (c.X + 0.5) * v.scale + v.ox, w = v.oy - (c.Y + 0.5) * v.scale;
    RGBA col = mmAtStrength(mmColour(kind), a);
    if (kind == "self") {
      // The black square leaves a rim of one pixel around the dot and shares its alpha, so both
      // dim together.
      fillRect(clip, u - 3.5, w - 3.5, 7, 7, {0, 0, 0, uint8_t(a)});
      fillRect(clip, u - 2.5, w - 2.5, 5, 5, col);
    } else if (kind == "nature") {
      fillRect(clip, u - 0.5, w - 0.5, 1.5, 1.5, col);
    } else {
      fillRect(clip, u - 1.5, w - 1.5, 3, 3, col);
    }
  }
  mmPaintFrame(dst, v, mr, cam);
  const game::MinimapCastle* found = mmCastleAt(v);
  if (!found) return std::nullopt;
  // A copy, whereas mmCastleAt points into the answer and its result lasts no longer than that.
  return *found;
}

const game::MinimapCastle* mmCastleAt(const mmView& v) {
  if (!v.m) return nullptr;
  const rect sq = v.sq;
  auto [mx, my] = pointer();
  if (!(mx >= sq.x && mx < sq.x + sq.w && my >= sq.y && my < sq.y + sq.h)) return nullptr;
  // The nearest shown dot within 8 px of the cursor is the one under it.
  const game::MinimapCastle* found = nullptr;
  double best = 8;
  for (const auto& c : v.m->Castles) {
    // Only hidden kinds are passed over; a dot dimmed to 64 by the hover can still be found.
    if (mmCastleStrength(v, mmKindOf(c.Rel)) == 0) continue;
    double u = (c.X + 0.5) * v.scale + v.ox, w = v.oy - (c.Y + 0.5) * v.scale;
    double d = std::hypot(mx - u, my - w);
    // The strict comparison leaves out a dot exactly 8 px away and lets the first of two equally
    // near castles win.
    if (d < best) best = d, found = &c;
  }
  return found;
}

void mmPaintFrame(Image& dst, const mmView& v, rect mr, const mmCamera& cam) {
  const rect sq = v.sq;
  const double R = sq.x + sq.w, B = sq.y + sq.h;
  Image clip = subImg(dst, {static_cast<int>(sq.x), static_cast<int>(sq.y), static_cast<int>(R), static_cast<int>(B)});
  // The frame of the main view, at least 7 × 7 so that it never vanishes.
  if (!v.noCamera && cam.cell > 0) {
    // Half the main view in cells: 100 px at 20 px a cell gives 2.5 to each side of the centre.
    double hw = mr.w / cam.cell / 2, hh = mr.h / cam.cell / 2;
    double left = std::max((cam.cx - hw) * v.scale + v.ox, sq.x);
    double top = std::max(v.oy - (cam.cy + hh) * v.scale, sq.y);
    double right = std::min((cam.cx + hw) * v.scale + v.ox, R);
    double bottom = std::min(v.oy - (cam.cy - hh) * v.scale, B);
    // A view wholly outside the square fails here after the clamping. The test must precede the
    // minimum size, which would turn it into a visible box.
    if (right > left && bottom > top) {
      double w = std::max(right - left, 7.0), h = std::max(bottom - top, 7.0);
      strokeRect(clip, left - 1, top - 1, w + 2, h + 2, 1, {0, 0, 0, 255});
      strokeRect(clip, left, top, w, h, 1, {255, 255, 255, 255});
    }
  }
  if (!v.noBorder) strokeRect(clip, sq.x, sq.y, sq.w, sq.h, 1, colLine);
}

std::map<std::string, int> mmCounts(const game::Minimap& m, rect sq, double scale, double ox, double oy) {
  std::map<std::string, int> out;
  for (const auto& c : m.Castles) {
    // The cast cuts toward zero, so a dot at -0.5 counts as pixel 0.
    int px = static_cast<int>((c.X + 0.5) * scale + ox), py = static_cast<int>(oy - (c.Y + 0.5) * scale);
    if (px >= sq.x && px < sq.x + sq.w && py >= sq.y && py < sq.y + sq.h) ++out[mmKindOf(c.Rel)];
  }
  return out;
}

// ---- the key and the tip ----

std::string drawMinimapKey(Image& dst, rect r, rect sq, const std::map<std::string, int>* counts, mmHidden* hide,
                           bool dialogOpen) {
  mmHidden frameOnly;
  if (!hide) hide = &frameOnly;
  auto [mx, my] = pointer();
  std::string hover;
  const double cw = (r.w - 12) / 2;
  for (int i = 0; i < static_cast<int>(mmKinds.size()); ++i) {
    const mmKind& k = mmKinds[i];
    // Four rows to a column by integer division. The width holds two columns, so a ninth kind
    // would start beyond them.
    rect box{r.x + 6 + (i / 4) * cw, sq.y + sq.h + 6 + (i % 4) * 18.0, cw, 18};
    if (box.has(mx, my) && !dialogOpen) {
      hover = k.key;
      fillRect(dst, box.x, box.y, cw - 2, 17, {52, 48, 38, 255});
    }
    bool off = mmHiddenIn(hide, k.key);
    fillRect(dst, box.x + 4, box.y + 5, 8, 8, off ? mmAtStrength(k.col, 80) : k.col);
    std::string label = lang::Of(k.label);
    if (counts) {
      auto it = counts->find(k.key);
      label = lang::OfF("%s (%d)", label, it == counts->end() ? 0 : it->second);
    }
    drawText(dst, label, box.x + 18, box.y + 2, 12, off ? colDim : colText);
    // Handled after the row is drawn, so a click shows from the next call on. The first click on a
    // kind without a flag stores true.
    if (clicked(box)) (*hide)[k.key] = !off;
  }
  return hover;
}

std::pair<std::string, std::string> minimapTipText(const game::Minimap& m, const game::MinimapCastle& c) {
  std::string who;
  // Owner 0 is nature; other owners are looked up by their number as decimal text, and one without
  // an entry is shown by that number.
  if (c.Owner == 0) {
    who = lang::T("minimap.nature");
  } else if (auto it = m.Owners.find(std::to_string(c.Owner)); it != m.Owners.end()) {
    who = it->second.Handle;
    if (!it->second.Empire.empty()) who += " [" + it->second.Empire + "]";
  } else {
    who = lang::T("minimap.player_d", c.Owner);
  }
  const std::string kind = mmKindOf(c.Rel);
  std::string zone;
  if (m.SpanX > 0 && m.SpanY > 0) {
    const game::MinimapZone* hit = nullptr;
    // Integer division gives the zone of a cell: (15, 25) with spans of 10 lies in (1, 2). The
    // loop runs on, so the last zone listed at a position wins.
    for (const auto& z : m.Zones)
      if (z.GX == c.X / m.SpanX && z.GY == c.Y / m.SpanY) hit = &z;
    if (hit) zone = lang::T("minimap.zone_d", hit->Number);
  }
  return {who, lang::OfF("%s  (%d, %d)%s", mmLabel(kind), c.X, c.Y, zone)};
}

void drawMinimapTip(Image& dst, rect mr, const game::Minimap& m, const game::MinimapCastle& c, int mx, int my) {
  auto [who, where] = minimapTipText(m, c);
  const std::string kind = mmKindOf(c.Rel);
  std::string one = fit(who, 13, 280);
  std::string two = fit(where, 12, 280);
  double w = 16 + std::max(textWidth(one, 13), textWidth(two, 12)), h = 40;
  double x = mx + 14, y = my - 44;
  // Flips to the other side rather than sliding, which would put the box under the cursor: at mx
  // 290 it ends at 276.
  if (x + w > mr.x + mr.w) x = mx - 14 - w;
  if (y < mr.y) y = my + 14;
  fillRect(dst, x, y, w, h, {0, 0, 0, 224});
  strokeRect(dst, x, y, w, h, 1, mmColour(kind));
  drawText(dst, one, x + 8, y + 4, 13, colText);
  drawText(dst, two, x + 8, y + 21, 12, colDim);
}

}  // namespace qm::desk
