// The map pass of every frame: the world model's entities near the view
// sorted into lists, handed to the isometric pass or drawn here on the flat
// grid with the ground, outlines, rings, sprites, hit-point bars and fog.
// Device pixels throughout (the frame runs it inside mapSpace).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/drawrecord.h"
#include "engine/keptlayer.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

namespace {

constexpr double hpBarCell = 28;  // hit-point bars show from this cell size on
constexpr int32_t typeIron = 186, typeGold = 187, typeWater = 194, typeSmall = 345;
constexpr RGBA ownerPalette[6] = {{224, 90, 74, 255},  {74, 138, 224, 255}, {224, 194, 58, 255},
                                  {176, 90, 224, 255}, {58, 200, 200, 255}, {224, 138, 58, 255}};

bool beyond(pt p, rect r, double by) {
  return p.x < r.x - by || p.x > r.x + r.w + by || p.y < r.y - by || p.y > r.y + r.h + by;
}

RGBA overlayOr(const std::string& name, RGBA def) {
  return playHook.overlayColour ? playHook.overlayColour(name, def) : def;
}

}  // namespace

void diamondLines(Image& dst, double cx, double cy, double w, double h, double lw, RGBA c) {
  const float l = float(cx - w / 2), r = float(cx + w / 2), t = float(cy - h / 2), b = float(cy + h / 2);
  const float x = float(cx), y = float(cy);
  vecStrokeLine(dst, l, y, x, t, float(lw), c, true);
  vecStrokeLine(dst, x, t, r, y, float(lw), c, true);
  vecStrokeLine(dst, r, y, x, b, float(lw), c, true);
  vecStrokeLine(dst, x, b, l, y, float(lw), c, true);
}

void placeholderTerrain(playScene&, Game&, Image& dst, rect r, const resourceSets&) {
  fillRect(dst, r.x, r.y, r.w, r.h, placeholderGround);
}

void placeholderIso(playScene& s, Game& g, Image& dst, const std::vector<const game::Entity*>&, const resourceSets&,
                    const game::Player* me, int64_t, rect r, const std::vector<const game::Entity*>&) {
  fillRect(dst, r.x, r.y, r.w, r.h, placeholderGround);
  s.drawHover(g, dst, me, r);
}

RGBA plainHP(double) { return colGood; }

enum class entClass : uint8_t { unit, nature, building, reservation, other };

struct flatEntry {
  game::Entity e;
  entClass cls;
  Image spr;
};

// The entities sorted into the view's lists with the resource cells around
// it: kept while the camera, the map rectangle and the entity copies stay the
// same, as they do in every frame of a still map.
struct flatLists {
  bool valid = false;
  uint64_t serial = 0;  // a fresh one each time the lists are made
  double cx = 0, cy = 0, cell = 0;
  bool iso = false;
  rect R{};
  resourceSets res;
  std::vector<const flatEntry*> lists[5];
  std::vector<const game::Entity*> resv, all;
};

// The view's sprites and hit-point bars as the engine last got them, sent
// again as recorded while everything they show is the same: the lists (the
// camera, the map rectangle, the entity copies and their pictures), which
// sprites are dimmed by their ready time, the bars' colours, the UI scale
// and style; the engine checks the target and the pictures' versions.
struct spriteRecord {
  uint64_t lists = 0;
  int64_t from = INT64_MIN, until = INT64_MAX;  // server times between which no sprite's dimming changes
  double uk = 0;
  bool frames = false, phone = false, hpHook = false;
  std::vector<std::pair<double, RGBA>> bars;  // each bar's fraction and the colour it was given
  bool seen = false;                          // the last pass drew with these inputs
  int tries = 0;  // recordings with them that came out unusable (tried again a few times)
  engine::DrawRecording rec;

  // Whether the inputs of the last pass are these again.
  bool same(uint64_t serial, int64_t now) const {
    if (lists != serial || now < from || now >= until || uk != desk::uk || frames != deskFrames ||
        phone != phoneStyle || hpHook != bool(mapDraw.hpColour))
      return false;
    for (const auto& [frac, c] : bars)
      if ((mapDraw.hpColour ? mapDraw.hpColour(frac) : colGood) != c) return false;
    return true;
  }
};

struct flatCache {
  uint64_t gen = UINT64_MAX;
  const Assets* assets = nullptr;
  bool beta = false, iso = false;
  std::string season;
  std::vector<flatEntry> all;
  // The entries' indices by the coordinate a screen row follows (x + y in
  // the isometric view, y in the flat one), made with all when first asked:
  // a view's lists look only at the entries of its rows.
  struct byRow {
    bool made = false;
    std::vector<std::pair<int64_t, uint32_t>> order;  // (coordinate, index), ascending
  };
  byRow rows[2];  // flat, isometric
  flatLists view;
  spriteRecord sprites;
};

namespace {

// Each set of resource cells made gets a stamp of its own, and each set of lists a serial.
std::atomic<uint64_t> resourceStamps{0}, listSerials{0};

}  // namespace

void playScene::drawMap(Game& gm, Image& dst, rect R) {
  mapMarks.swap(mapMarksCur);
  mapMarksCur.clear();
  if (!flat) flat = std::make_shared<flatCache>();
  flatCache& fc = *flat;
  const uint64_t gen = m->Generation();
  if (fc.gen != gen || fc.assets != gm.assets.get() || fc.beta != gm.lookBeta || fc.iso != gm.lookIso ||
      fc.season != gm.lookSeason) {
    fc.gen = gen, fc.assets = gm.assets.get(), fc.beta = gm.lookBeta, fc.iso = gm.lookIso;
    fc.season = gm.lookSeason;
    fc.view.valid = false;
    fc.rows[0].made = fc.rows[1].made = false;
    fc.all.clear();
    fc.all.reserve(m->Len());
    m->Each([&](const game::Entity& e) {
      const entClass c = e.Class == "unit"          ? entClass::unit
                         : e.Class == "nature"      ? entClass::nature
                         : e.Class == "building"    ? entClass::building
                         : e.Class == "reservation" ? entClass::reservation
                                                    : entClass::other;
      Image spr = gm.assets ? gm.assets->SpriteAt(e.Type, e.X, e.Y) : Image();
      fc.all.push_back({std::move(e), c, std::move(spr)});
    });
  }

  flatLists& fv = fc.view;
  if (!fv.valid || fv.cx != cx || fv.cy != cy || fv.cell != cell || fv.iso != iso || fv.R.x != R.x ||
      fv.R.y != R.y || fv.R.w != R.w || fv.R.h != R.h) {
    fv.valid = true;
    fv.serial = ++listSerials;
    fv.cx = cx, fv.cy = cy, fv.cell = cell, fv.iso = iso, fv.R = R;
    for (auto& l : fv.lists) l.clear();
    std::vector<uint64_t> iron, gold, water;
    // Only the entries whose row coordinate can reach within three cells of
    // the map's rows are tested (a cell to spare each way), in their order.
    flatCache::byRow& rows = fc.rows[iso ? 1 : 0];
    if (!rows.made) {
      rows.order.clear();
      rows.order.reserve(fc.all.size());
      for (size_t i = 0; i < fc.all.size(); i++) {
        const game::Entity& e = fc.all[i].e;
        rows.order.emplace_back(iso ? int64_t(e.X) + e.Y : int64_t(e.Y), uint32_t(i));
      }
      std::sort(rows.order.begin(), rows.order.end());
      rows.made = true;
    }
    // A screen row's y falls as the coordinate grows: by th / 2 a step
    // isometric, by a cell flat.
    const double step = iso ? isoScale * cell / 4 : cell, centre = iso ? cx + cy : cy;
    const double lo = centre + (R.y + R.h / 2 - (R.y + R.h + 3 * cell)) / step - 2;
    const double hi = centre + (R.y + R.h / 2 - (R.y - 3 * cell)) / step + 2;
    thread_local std::vector<uint32_t> near;
    near.clear();
    if (std::isfinite(lo) && std::isfinite(hi) && lo <= hi) {
      const int64_t a = int64_t(std::max(lo, -9.0e18)), b = int64_t(std::min(hi, 9.0e18));
      auto from = std::lower_bound(rows.order.begin(), rows.order.end(), std::pair<int64_t, uint32_t>{a, 0});
      for (auto it = from; it != rows.order.end() && it->first <= b; ++it) near.push_back(it->second);
      std::sort(near.begin(), near.end());
    } else {
      for (size_t i = 0; i < fc.all.size(); i++) near.push_back(uint32_t(i));
    }
    for (uint32_t at : near) {
      const flatEntry& f = fc.all[at];
      const game::Entity& e = f.e;
      const pt p = screenOf(e.X, e.Y, R);
      if (beyond(p, R, 3 * cell)) continue;
      const uint64_t key = game::cellKey(e.X, e.Y);
      if (e.Type == typeIron) iron.push_back(key);
      if (e.Type == typeGold) gold.push_back(key);
      if (e.Type == typeWater) {
        water.push_back(key);
        continue;
      }
      if (beyond(p, R, cell)) continue;
      fv.lists[size_t(f.cls)].push_back(&f);
    }
    fv.res.iron.assign(std::move(iron));
    fv.res.gold.assign(std::move(gold));
    fv.res.water.assign(std::move(water));
    fv.res.stamp = ++resourceStamps;
    fv.resv.clear();
    for (const flatEntry* f : fv.lists[size_t(entClass::reservation)]) fv.resv.push_back(&f->e);
    fv.all.clear();
    for (entClass c : {entClass::nature, entClass::other, entClass::building, entClass::unit})
      for (const flatEntry* f : fv.lists[size_t(c)]) fv.all.push_back(&f->e);
  }
  const resourceSets& res = fv.res;
  auto& lists = fv.lists;
  auto& units = lists[size_t(entClass::unit)];
  auto& nature = lists[size_t(entClass::nature)];
  auto& buildings = lists[size_t(entClass::building)];
  auto& others = lists[size_t(entClass::other)];
  // Ready times are the server's: compared with its clock, not this computer's.
  const int64_t now =
      m ? m->ServerNow()
        : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
  const std::shared_ptr<game::Player> mine = player();
  const game::Player* me = mine.get();
  const std::vector<const game::Entity*>& resv = fv.resv;

  if (iso) {
    slot(mapDraw.drawMapIso, *this, gm, dst, fv.all, res, me, now, R, resv);
    return;
  }
  // From the ground to the sprites the pass repeats itself while the camera
  // and the world rest: the engine keeps those pixels and copies them back.
  engine::beginKeptLayer(this);
  slot(mapDraw.drawTerrain, *this, gm, dst, R, res);
  for (auto* layer : {&mapDraw.drawTerritory, &mapDraw.drawRelationOutlines, &mapDraw.drawRuinedGuards,
                      &mapDraw.drawAttackRange, &mapDraw.drawReachShade, &mapDraw.drawPlaceShade})
    slot(*layer, *this, gm, dst, R);
  if (auto c = selectedCell(); c && !slot(playHook.overlayOff, std::string("selection"))) {
    const pt p = screenOf(c->first, c->second, R);
    strokeRect(dst, p.x - cell / 2, p.y - cell / 2, cell, cell, 2, overlayOr("selection", colGold));
  }
  drawHover(gm, dst, me, R);
  const double ring = 0.42 * cell;
  if (cell >= 8 && mapDraw.drawUnitRing)
    for (const flatEntry* u : units)
      if (u->e.Move) mapDraw.drawUnitRing(*this, dst, u->e, R, ring, ring);
  for (const game::Entity* r : resv) slot(mapDraw.drawMarkerRing, *this, dst, *r, R, ring, ring);
  slot(mapDraw.drawBuildGlow, *this, gm, dst, R);
  // The timers and castle labels show only from some cell size on; below it
  // the entities' draws are their sprites and bars alone, which are sent as
  // the engine recorded them while the pass repeats (recorded at its second
  // pass with the same inputs, so that a moving camera records nothing).
  const bool marks = (mapDraw.drawTimers && cell >= mapDraw.drawTimersFrom) ||
                     (mapDraw.drawCastleLabel && cell >= mapDraw.drawCastleLabelFrom);
  spriteRecord& sr = fc.sprites;
  if (marks) {
    sr.seen = false;
    sr.rec.clear();
    for (auto* l : {&nature, &others, &buildings, &units})
      for (const flatEntry* f : *l) drawEntityWith(gm, dst, now, R, f->e, f->spr);
  } else if (const bool same = sr.seen && sr.same(fv.serial, now); !(same && sr.rec.replay(dst))) {
    if (!same) sr.tries = 0;
    const bool recording = same && sr.tries < 3 && sr.rec.start(dst);
    if (!recording) sr.rec.clear();
    sr.lists = fv.serial;
    sr.from = INT64_MIN, sr.until = INT64_MAX;
    sr.uk = uk, sr.frames = deskFrames, sr.phone = phoneStyle, sr.hpHook = bool(mapDraw.hpColour);
    sr.bars.clear();
    for (auto* l : {&nature, &others, &buildings, &units})
      for (const flatEntry* f : *l) {
        const game::Entity& e = f->e;
        if (f->spr) {
          if (now < e.ReadyAt) sr.until = std::min(sr.until, e.ReadyAt);
          else sr.from = std::max(sr.from, e.ReadyAt);
        }
        if (e.MaxHP > 0 && e.HP < e.MaxHP && cell >= hpBarCell && e.Class != "nature") {
          const double frac = std::max(0.0, double(e.HP)) / e.MaxHP;
          sr.bars.emplace_back(frac, mapDraw.hpColour ? mapDraw.hpColour(frac) : colGood);
        }
        drawEntityWith(gm, dst, now, R, e, f->spr, false);
      }
    if (recording && !sr.rec.stop()) sr.tries++;
    sr.seen = true;
  }
  engine::endKeptLayer();
  slot(mapDraw.drawBuildGhost, *this, gm, dst, R);
  slot(mapDraw.drawFog, *this, gm, dst, R);
  for (const game::Entity* r : resv) slot(mapDraw.drawMarkerTop, *this, dst, *r, R, ring, ring);
}

void playScene::drawEntity(Game& gm, Image& dst, const game::Player*, int64_t nowMs, rect R, const game::Entity& e) {
  drawEntityWith(gm, dst, nowMs, R, e, gm.assets ? gm.assets->SpriteAt(e.Type, e.X, e.Y) : Image());
}

void playScene::drawEntityWith(Game& gm, Image& dst, int64_t nowMs, rect R, const game::Entity& e, const Image& spr,
                               bool marks) {
  const pt p = screenOf(e.X, e.Y, R);
  const double x0 = p.x - cell / 2, y0 = p.y - cell / 2;
  if (spr) {
    placed at = placeFlat(spr.width(), p.x, p.y, cell);
    if (e.Type == typeSmall) {
      at = {p.x - (p.x - at.x) * 0.55, p.y - (p.y - at.y) * 0.55, at.scale * 0.55};
    }
    engine::DrawImageOptions op;
    op.geoM.scale(at.scale, at.scale);
    op.geoM.translate(at.x, at.y);
    op.filter = engine::Filter::linear;
    if (nowMs < e.ReadyAt) op.colorScale.scale(0.45f, 0.45f, 0.45f, 0.45f);
    dst.drawImage(spr, op);
  } else {
    fillRect(dst, x0 + 2, y0 + 2, cell - 4, cell - 4, colPanel2);
  }
  if (marks && mapDraw.drawTimers) mapDraw.drawTimers(*this, gm, dst, e, x0 + cell / 2, y0, cell);
  if (marks && mapDraw.drawCastleLabel) {
    const rect mark = mapDraw.drawCastleLabel(*this, gm, dst, e, x0 + cell / 2, y0, cell);
    if (mark.w > 0 && mark.h > 0) mapMarksCur.push_back(mark);
  }
  if (e.MaxHP > 0 && e.HP < e.MaxHP && cell >= hpBarCell && e.Class != "nature") {
    const double w = cell - 6, frac = std::max(0.0, double(e.HP)) / e.MaxHP;
    fillRect(dst, x0 + 3, y0 + 3, w, 4, RGBA{0, 0, 0, 192});
    fillRect(dst, x0 + 3, y0 + 3, w * frac, 4, mapDraw.hpColour ? mapDraw.hpColour(frac) : colGood);
  }
}

void playScene::drawHover(Game& gm, Image& dst, const game::Player* me, rect R) {
  if (dlg || cell < 10 || (touchMode && !touch.down) || slot(playHook.overlayOff, std::string("hover"))) return;
  const auto [px, py] = cursorPos();
  if (!mouseOnMap(gm, px, py, R)) return;
  const auto [x, y] = cellAt(px, py, R);
  if (x < 0 || y < 0 || !m->Visible(x, y)) return;
  RGBA c = colHoverFree;
  for (const auto& e : m->At(x, y)) {
    if (e.Class == "reservation" || e.Owner == 0) continue;
    c = me && e.Owner == me->ID ? colMine : ownerPalette[((e.Owner % 6) + 6) % 6];
    break;
  }
  c = overlayOr("hover", c);
  const pt p = screenOf(x, y, R);
  if (!iso) {
    strokeRect(dst, p.x - cell / 2, p.y - cell / 2, cell, cell, 2, c);
  } else {
    const double tw = isoScale * cell;
    slot(mapDraw.strokeDiamond, dst, p.x, p.y, tw, tw / 2, 2.0, c);
  }
}

}  // namespace qm::desk
