/*
 * Runs and draws the world map window on the one worldMap kept by the play scene. drawWorldMap
 * drives a frame: it asks for the overview when due, lays out the view, takes buttons and wheel,
 * asks for a detailed square, paints, and handles the drag last. wmLayout turns the stored scale
 * and centre into a wmView and has to run again after either changes, or painting and hit tests
 * disagree. Answers replace data or detail through callbacks, and the next frame drawn picks them
 * up. World y grows upwards and screen y downwards, hence the opposite signs in the y formulas.
 */
#include "internal/desk/map/worldmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/areamini.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t wmMaxOwners = 300;

// A sendFn alone counts as a link, so a scene without a connection can ask too. Both are read
// under the scene's mutex.
bool wmLinked(playScene& s) {
  std::lock_guard lk(s.mu);
  return s.conn || s.sendFn;
}

// The two keys of a direction give one yes, so holding both pans no faster than one.
bool wmHeld(engine::Key a, engine::Key b) { return engine::isKeyPressed(a) || engine::isKeyPressed(b); }

// The owners the overview names: every positive owner, by ascending entity id, 300 at most.
std::vector<int64_t> wmOwners(const game::Map& m) {
  // Pairs sort by entity id first, so the list does not depend on the map's iteration order.
  // Entities 3, 7 and 9 with owners 9, 5 and 5 give 9, 5.
  std::vector<std::pair<int64_t, int64_t>> ents;
  m.Each([&](const game::Entity& e) {
    if (e.Owner > 0) ents.emplace_back(e.ID, e.Owner);
  });
  std::sort(ents.begin(), ents.end());
  std::vector<int64_t> out;
  for (auto [id, owner] : ents) {
    // The cut falls on owners first met at the highest ids; it also bounds the linear search below
    // to 300 entries.
    if (out.size() >= wmMaxOwners) break;
    if (std::find(out.begin(), out.end(), owner) == out.end()) out.push_back(owner);
  }
  return out;
}

// The answer to paint this frame, remade only when the overview or the
// detail changes.
std::shared_ptr<const game::Minimap> wmPainted(worldMap& wm, bool useDetail) {
  const auto det = useDetail ? wm.detail : nullptr;
  // Comparing pointers is enough, because an answer is replaced as a whole and never edited in
  // place.
  if (wm.painted && wm.paintedData == wm.data && wm.paintedDetail == det) return wm.painted;
  if (!det) {
    wm.painted = wm.data;
  } else {
    // The overview is shared and const, so the detail goes into a copy. Zones and everything else
    // stay the overview's; needs wm.data to be set, which the caller has checked.
    auto c = std::make_shared<game::Minimap>(*wm.data);
    c->Tiles = det->Tiles;
    c->Visible = det->Visible;
    c->Foggy = det->Foggy;
    wm.painted = std::move(c);
  }
  wm.paintedData = wm.data;
  wm.paintedDetail = det;
  return wm.painted;
}

bool areaKept = true;

// The map area: its ground, tiles, fog, zone lines and numbers, occupants and
// castle dots. The software renderer pays per draw, and 2,000 dots and the
// tiles' scaled copies cost it many times one copy of the area, so a view
// that rests is painted once into a picture (the same draws at the same
// places: the area starts with the window's opaque fill, so every later blend
// lands as it lands on the screen) and copied each frame.
Image wmAreaPicture(const Image& dst, const mmView& view, const engine::IntRect& box) {
  // As large as dst's root: the engine cuts a scaled copy that leaves its
  // target to the target's part, so a smaller target would stretch the
  // tiles from another first pixel.
  const engine::IntRect root = dst.bounds();
  Image into = Image::create(root.x1, root.y1);
  if (!into) return {};
  const rect sq = view.sq;
  // The window's own fill under the area, as on the screen.
  fillRect(into, sq.x, sq.y, sq.w, sq.h, {14, 13, 11, 255});
  mmPaint(into, view, {}, {});
  // Each blend over the opaque area leaves an alpha a level short of 255
  // (SDL's rounding), which a copy would blend again: kept opaque, the copy
  // writes the colours as painted (the screen's alpha is not shown).
  std::vector<uint8_t> px = into.subImage(box).readPixels();
  // Four bytes a pixel: a 1000 × 600 box must yield 2,400,000 bytes. Any other count gives an
  // empty picture, and the caller paints straight instead.
  if (px.size() != size_t(box.width()) * box.height() * 4) return {};
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return Image::fromRGBA(box.width(), box.height(), px);
}

// A new key paints straight, the same key in the next frame builds the picture, and later frames
// only copy it. A view that moves every frame therefore never pays for a picture.
void wmPaintArea(worldMap& wm, Image& dst, const mmView& view, wmAreaKey key) {
  const rect sq = view.sq;
  const bool rests = key == wm.lastKey;
  wm.lastKey = key;
  if (!areaKept || !rests) {
    wm.area = {};
    mmPaint(dst, view, {}, {});
    return;
  }
  const engine::IntRect box =
      subImg(dst, {int(sq.x), int(sq.y), int(sq.x + sq.w), int(sq.y + sq.h)}).bounds();
  if (box.empty()) return;
  // The key holds the map area but not how dst clips it, so the size is compared as well.
  if (!wm.area || wm.areaKey != key || wm.area.width() != box.width() || wm.area.height() != box.height()) {
    wm.area = wmAreaPicture(dst, view, box);
    if (!wm.area) {
      mmPaint(dst, view, {}, {});
      return;
    }
    wm.areaKey = std::move(key);
  }
  engine::DrawImageOptions op;
  // Placed at the clipped corner, since the picture was cut to box and not to the whole map area.
  op.geoM.translate(box.x0, box.y0);
  dst.drawImage(wm.area, op);
}

}  // namespace

void setWorldMapAreaKept(bool on) { areaKept = on; }

worldMap& wmOf(playScene& s) {
  if (!s.wm) s.wm = std::make_shared<worldMap>();
  return *s.wm;
}

rect defaultOverlayRect(const Game& g) {
  const rect m = mapRect(g);
  return {m.x + 16, m.y + 12, m.w - 32, m.h - 58};
}

void openWorldMap(playScene& s) {
  worldMap& wm = wmOf(s);
  wm.open = true;
  // The other big windows and the menus close through their own rooms.
  slot(playHook.closeForWorldMap, s);
  // A zero time makes the overview due even if the held one is fresh. busy and notBefore are left
  // alone, so reopening does not get round a refusal's wait.
  wm.at = {};
  // Zero makes the next wmLayout fit the world, and keeps the pan keys idle until then.
  wm.scale = 0;
  wm.drag.on = false;
  refreshWorldMap(s);
}

void closeWorldMap(playScene& s) {
  if (!s.wm) return;
  s.wm->open = false;
  s.wm->drag.on = s.wm->drag.moved = false;
}

void refreshWorldMap(playScene& s) {
  worldMap& wm = wmOf(s);
  // busy ends only in the callback; no time limit clears it.
  if (wm.busy || !wmLinked(s)) return;
  const auto now = overviewClock();
  if (now < wm.notBefore) return;
  // Holds only once an overview is there. After that a refused refresh waits the full 10 s, as
  // this outlasts the 1.5 s of notBefore.
  if (wm.data && wm.at != playClock::time_point{} && now - wm.at < seconds(10)) return;
  wm.busy = true;
  wm.at = now;
  // Held weakly: if the scene drops or replaces its state meanwhile, the answer is ignored.
  std::weak_ptr<worldMap> held = s.wm;
  s.command("minimap", {{"entities", s.m ? wmOwners(*s.m) : std::vector<int64_t>{}}},
            [held, now](const game::Result& r) {
              auto wm = held.lock();
              if (!wm) return;
              wm->busy = false;
              auto m = std::make_shared<game::Minimap>();
              // An answer that does not parse takes the refusal's path, and the overview held so
              // far stays on screen.
              if (r.OK && game::ParseMinimap(r.Data, *m)) {
                wm->data = std::move(m);
                return;
              }
              // Not again on the next frame: the detail's pace, or the
              // overview's when the server asks for patience.
              wm->notBefore = now + (r.Error == "rate_limited" ? milliseconds(10000) : milliseconds(1500));
            });
}

std::pair<rect, rect> worldMapRects(playScene& s, Game& g) {
  rect r = playHook.overlayRect ? playHook.overlayRect(s, g) : rect{};
  // A hook that returns an empty rectangle falls back to the default as well.
  if (r.w <= 0 || r.h <= 0) r = defaultOverlayRect(g);
  // Leaves 62 px above for title and hint and 94 below for the key: a 1028 × 756 window at (0, 0)
  // has its map at (14, 62), 1000 × 600.
  return {r, {r.x + 14, r.y + 62, r.w - 28, r.h - 62 - 94}};
}

wmView wmLayout(worldMap& wm, rect sq) {
  double W = 1, H = 1;
  if (wm.data) {
    int gx = -1, gy = -1;
    // The highest grid index plus one counts the columns and rows, so 8 × 6 zones of 100 cells
    // span 800 × 600. Without zones both spans become 0 and the early return below is taken.
    for (const auto& z : wm.data->Zones) gx = std::max(gx, z.GX), gy = std::max(gy, z.GY);
    W = wm.data->SpanX * double(gx + 1);
    H = wm.data->SpanY * double(gy + 1);
  }
  // Nothing is stored here, so a scale of 0 survives until there is a world to fit.
  if (W <= 1 || H <= 1) return {1, 1, sq.x, sq.y + sq.h};
  wmView v;
  v.fit = std::min(sq.w / W, sq.h / H);
  double sc = wm.scale;
  if (sc <= 0 || sc < v.fit) sc = v.fit;
  // The cap comes last and wins over the fit: a 200 × 100 world in 1000 × 600 would fit at 5 but
  // is shown at 3.
  sc = std::min(sc, 3.0);
  wm.scale = v.scale = sc;
  const double hw = sq.w / 2 / sc, hh = sq.h / 2 / sc;
  // An axis that fits whole is pinned to its middle; this also keeps std::clamp from getting a
  // lower bound above the upper. At scale 2, a width of 800 in 1000 px lets cx run from 250 to
  // 550.
  wm.cx = W <= 2 * hw ? W / 2 : std::clamp(wm.cx, hw, W - hw);
  wm.cy = H <= 2 * hh ? H / 2 : std::clamp(wm.cy, hh, H - hh);
  // The origin is the screen place of cell (0, 0): x = ox + X * scale, y = oy - Y * scale.
  v.ox = sq.x + sq.w / 2 - wm.cx * sc;
  v.oy = sq.y + sq.h / 2 + wm.cy * sc;
  return v;
}

void wmZoomAt(worldMap& wm, rect sq, double factor, double px, double py) {
  const wmView v = wmLayout(wm, sq);
  const double now = std::max(std::min(3.0, v.scale * factor), v.fit);
  wm.scale = now;
  // The cell under the pointer, less its distance from the middle at the new scale. With 800 cells
  // at scale 1 in 1000 px from x 14, ox is 114 and px 300 lies on cell 186; doubling gives cx =
  // 186 + 214 / 2 = 293. The next wmLayout clamps this, so near the world's edge the cell can
  // shift.
  wm.cx = (px - v.ox) / v.scale - (px - (sq.x + sq.w / 2)) / now;
  wm.cy = (v.oy - py) / v.scale + (py - (sq.y + sq.h / 2)) / now;
}

bool updateWorldMap(playScene& s) {
  if (!s.wm || !s.wm->open) return false;
  worldMap& wm = *s.wm;
  // The press that closes the window still returns true, so it is reported as taken.
  if (keyJust(engine::Key::Escape) || keyJust(engine::Key::M)) {
    wm.open = false;
    return true;
  }
  // No layout has run yet, and the step below would divide by zero.
  if (wm.scale == 0) return true;
  // 12 px a tick whatever the zoom, 4 cells at scale 3. The centre may leave the world here;
  // wmLayout brings it back.
  const double step = 12 / wm.scale;
  using engine::Key;
  if (wmHeld(Key::Left, Key::A)) wm.cx -= step;
  if (wmHeld(Key::Right, Key::D)) wm.cx += step;
  if (wmHeld(Key::Up, Key::W)) wm.cy += step;
  if (wmHeld(Key::Down, Key::S)) wm.cy -= step;
  return true;
}

bool wmDetailCovers(const worldMap& wm, rect sq, const wmView& v) {
  if (!wm.detail || !wm.detail->Tiles || wm.dBlock == 0) return false;
  // Truncated just as wmRefreshDetail does, so a box asked for this view covers it, and still does
  // after a move of up to 64 cells.
  const int hw = int(sq.w / 2 / v.scale), hh = int(sq.h / 2 / v.scale);
  const int icx = int(wm.cx), icy = int(wm.cy);
  const auto& b = wm.dBox;
  return icx - hw >= b[0] && icx + hw <= b[2] && icy - hh >= b[1] && icy + hh <= b[3];
}

int wmBlock(double scale) { return scale >= 2 ? 1 : 2; }

void wmRefreshDetail(playScene& s, rect sq, const wmView& v) {
  if (v.scale < 1) return;
  worldMap& wm = wmOf(s);
  const int block = wmBlock(v.scale);
  const int hw = int(sq.w / 2 / v.scale), hh = int(sq.h / 2 / v.scale);
  const int icx = int(wm.cx), icy = int(wm.cy);
  // Half the view plus 64 cells each way: at scale 2 a 1000 × 600 area gives half sides of 314 and
  // 214.
  const std::array<int, 4> box{icx - hw - 64, icy - hh - 64, icx + hw + 64, icy + hh + 64};
  if (wm.dBusy || !wmLinked(s)) return;
  const auto now = overviewClock();
  const bool asked = wm.dAt != playClock::time_point{};
  // This pace holds even when the view has left the held square; the 15 s below apply only while
  // it is covered at the same block.
  if (asked && now - wm.dAt < milliseconds(1500)) return;
  if (asked && wmDetailCovers(wm, sq, v) && block == wm.dBlock && now - wm.dAt < seconds(15)) return;
  wm.dBusy = true;
  wm.dAt = now;
  std::weak_ptr<worldMap> held = s.wm;
  s.command("minimap",
            {{"detail", true},
             {"x", box[0] + (box[2] - box[0]) / 2},
             {"y", box[1] + (box[3] - box[1]) / 2},
             {"n", (box[2] - box[0]) / 2},
             {"half_h", (box[3] - box[1]) / 2},
             {"block", block}},
            [held, box, block](const game::Result& r) {
              auto wm = held.lock();
              if (!wm) return;
              wm->dBusy = false;
              auto m = std::make_shared<game::Minimap>();
              // A failed answer keeps the old detail, and the next try is paced from dAt.
              if (!r.OK || !game::ParseMinimap(r.Data, *m) || !m->Tiles) return;
              wm->detail = std::move(m);
              // The box as asked, since the view may have moved before the answer came.
              wm->dBox = box;
              wm->dBlock = block;
            });
}

void wmMouse(playScene& s, rect sq, const wmView& v) {
  worldMap& wm = wmOf(s);
  if (clicked(sq) && !s.dlg) wm.drag = {true, false, pendingClick.x, pendingClick.y, wm.cx, wm.cy};
  wmDrag& d = wm.drag;
  if (!d.on) return;
  const auto [mx, my] = pointer();
  if (inMouseDown(0)) {
    // The distance is the sum of both axes: 3 + 1 is still a click, 3 + 2 a drag. Once set, moved
    // stays until release, even if the pointer returns.
    if (std::abs(mx - d.sx) + std::abs(my - d.sy) > 4) d.moved = true;
    if (d.moved) {
      // Reckoned from the centre at the press, so steps do not add up errors. At scale 3, dragging
      // 30 px right moves the centre 10 cells left.
      wm.cx = d.cx - (mx - d.sx) / v.scale;
      wm.cy = d.cy + (my - d.sy) / v.scale;
    }
    return;
  }
  if (!d.moved) {
    // The cell comes from where the press began, not from where the button was let go.
    s.cx = (d.sx - v.ox) / v.scale;
    s.cy = (v.oy - d.sy) / v.scale;
    wm.open = false;
  }
  d.on = d.moved = false;
}

std::string zoomText(double scale) {
  return scale >= 1 ? lang::T("worldmap.1f_px_a_tile", scale) : lang::T("worldmap.2f_px_a_tile", scale);
}

void drawWorldMap(playScene& s, Game& g, Image& dst) {
  if (!s.wm) return;
  if (!s.wm->open) {
    // Only the picture and its key go; answers and view stay for the next opening.
    s.wm->area = {};
    s.wm->lastKey = {};
    return;
  }
  worldMap& wm = *s.wm;
  refreshWorldMap(s);
  const auto [r, sq] = worldMapRects(s, g);
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  windowEdge(dst, r.x, r.y, r.w, r.h);
  const double right = r.x + r.w;
  const bool zones = wm.data && !wm.data->Zones.empty();
  const double left = zones ? right - 254 : right - 96;

  const std::string title = lang::T("worldmap.map_of_the_world");
  double size = 24;
  while (size > 14 && r.x + 16 + textWidth(title, size) > left - 8) size -= 1;
  drawText(dst, title, r.x + 16, r.y + 12 + (24 - size) / 2, size, colGold);
  const double titleEnd = r.x + 16 + textWidth(title, size);

  wmView v = wmLayout(wm, sq);
  const std::string hint = lang::T(wm.data && v.scale >= 1 ? "worldmap.tiles_troops_and_fog_wheel_zooms"
                                                            : "worldmap.castle_locations_wheel_zooms_drag_moves");
  drawText(dst, fit(hint, 13, r.w - 32), r.x + 18, r.y + 43, 13, colDim);

  const bool dlgOpen = s.dlg != nullptr;
  if (button(dst, {right - 96, r.y + 10, 84, 32}, lang::T("worldmap.close"), !dlgOpen)) {
    wm.open = false;
    return;
  }
  if (zones) {
    const rect mid{sq.x + sq.w / 2, sq.y + sq.h / 2, 0, 0};
    // The margin absorbs rounding. A small world capped at 3 lies below its fit, so Fit and - are
    // off there too.
    const bool zoomedIn = v.scale > 1.001 * v.fit;
    bool changed = false;
    if (button(dst, {right - 150, r.y + 10, 46, 32}, lang::T("worldmap.fit"), zoomedIn)) wm.scale = 0, changed = true;
    if (button(dst, {right - 202, r.y + 10, 44, 32}, "+", v.scale < 3))
      wmZoomAt(wm, sq, 1.5, mid.x, mid.y), changed = true;
    if (button(dst, {right - 254, r.y + 10, 44, 32}, "-", zoomedIn))
      wmZoomAt(wm, sq, 2.0 / 3, mid.x, mid.y), changed = true;
    // The wheel, the detail request and the painting below must see the new view in this same
    // frame.
    if (changed) v = wmLayout(wm, sq);
    const std::string zt = zoomText(v.scale);
    const double zx = left - 12 - textWidth(zt, 14);
    if (zx >= titleEnd + 12) drawText(dst, zt, zx, r.y + 19, 14, colDim);
  }

  fillRect(dst, sq.x, sq.y, sq.w, sq.h, {14, 13, 11, 255});
  minimapState& mm = mmOf(s);
  if (!zones) {
    drawText(dst, lang::T(wm.data ? "worldmap.this_world_has_no_zones_to" : "worldmap.asking_the_world"), sq.x + 14,
             sq.y + 14, 15, colDim);
    drawMinimapKey(dst, r, sq, nullptr, &mm.hide, dlgOpen);
    return;
  }

  const auto [mx, my] = pointer();
  if (const double d = inWheel().second; d != 0 && sq.has(mx, my) && !dlgOpen) {
    // One notch is 1.25, and one back is 0.8, which undoes it unless a limit was met.
    wmZoomAt(wm, sq, std::pow(1.25, d), mx, my);
    v = wmLayout(wm, sq);
  }
  wmRefreshDetail(s, sq, v);
  // A detail that covers only part of the view is not used; the frame then shows the overview
  // without tiles and fog.
  const bool useDetail = v.scale >= 1 && wmDetailCovers(wm, sq, v);
  const auto painted = wmPainted(wm, useDetail);

  const auto counts = mmCounts(*wm.data, sq, v.scale, v.ox, v.oy);
  const std::string hover = drawMinimapKey(dst, r, sq, &counts, &mm.hide, dlgOpen);
  mmView view;
  view.m = painted;
  view.sq = sq;
  view.scale = v.scale;
  view.ox = v.ox;
  view.oy = v.oy;
  view.hide = &mm.hide;
  view.hover = hover;
  view.noFog = view.noTiles = !useDetail;
  view.tiles = &mm.tiles;
  view.noCamera = view.noBorder = true;
  // The key must name everything the area's painting depends on; an input left out would leave a
  // stale picture on screen. The camera is not in it, so it is kept out of the picture and handed
  // to mmPaintFrame each frame.
  wmPaintArea(wm, dst, view, {painted, useDetail, v.scale, v.ox, v.oy, uk, sq.x, sq.y, sq.w, sq.h, mm.hide, hover});
  view.noCamera = view.noBorder = false;
  mmPaintFrame(dst, view, mapRectN(g), {s.cx, s.cy, s.cell});
  const game::MinimapCastle* castle = mmCastleAt(view);

  const game::Minimap& m = *wm.data;
  if (sq.has(mx, my) && m.SpanX > 0 && m.SpanY > 0 && !wm.drag.moved) {
    const double cx = (mx - v.ox) / v.scale, cy = (v.oy - my) / v.scale;
    // Floor, not a cast: a pointer just left of the world, at cell -0.5, gives zone column -1,
    // where a cast would give 0. With zones of 100, cell 129.4 is in column 1.
    const int gx = int(std::floor(std::floor(cx) / m.SpanX)), gy = int(std::floor(std::floor(cy) / m.SpanY));
    for (const auto& z : m.Zones) {
      if (z.GX != gx || z.GY != gy) continue;
      Image clip = subImg(dst, {int(sq.x), int(sq.y), int(sq.x + sq.w), int(sq.y + sq.h)});
      // The top edge is that of the next row up, hence GY + 1; the clip cuts a zone that reaches
      // beyond the map area.
      strokeRect(clip, z.GX * m.SpanX * v.scale + v.ox, v.oy - (z.GY + 1) * m.SpanY * v.scale, m.SpanX * v.scale,
                 m.SpanY * v.scale, 2, colGold);
      drawText(dst, lang::T("worldmap.zone_d_d_d", z.Number, int(cx), int(cy)), right - 500, r.y + 19, 14, colGold);
      break;
    }
  }
  if (castle && !wm.drag.moved) drawMinimapTip(dst, mapRect(g), *painted, *castle, mx, my);
  // Last, because it may close the window or move the centre; this frame is already drawn with v,
  // and a drag shows in the next.
  wmMouse(s, sq, v);
}

}  // namespace qm::desk
