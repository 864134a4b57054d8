/*
 * Works out which cells the bunkers can hit, paints that area over the map, and shows a bunker's
 * timer in a panel. For the area, a set of cell keys gets its outer sides marked, is projected to
 * screen corners and is then filled and outlined; the cover of the standing bunkers is kept in the
 * scene's build state for a short while. For the timer, each drawing of the row asks for the
 * bunker's clock, which sends a request when one is due and meanwhile returns what it has. Replies
 * fill the clock later, and between them the countdown runs on local time.
 */
#include "internal/desk/buildings/bunker.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// A cell key holds x in its upper 32 bits and y in its lower ones. Going through uint32_t keeps
// the bits, so a lower half of 0xFFFFFFFF comes back as y -1.
int32_t keyX(uint64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k >> 32)); }
int32_t keyY(uint64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k)); }

constexpr RGBA coverFill{194, 42, 42, 128}, coverEdge{255, 216, 216, 216};
constexpr RGBA ghostFill{224, 74, 74, 51}, ghostEdge{255, 255, 255, 85};
constexpr double rangeMinCell = 14;

// The overlay's colour keeps the default's alpha.
RGBA rangeFill(RGBA def) {
  // Standing bunkers and the ghost share one colour setting. Since each keeps its own alpha, 128
  // against 51, the ghost stays the fainter of the two.
  const RGBA c = playHook.overlayColour ? playHook.overlayColour("bunker_range", def) : def;
  return {c.r, c.g, c.b, def.a};
}
bool rangesOff(const playScene& s) {
  return s.cell < rangeMinCell || slot(playHook.overlayOff, std::string("bunker_range"));
}

}  // namespace

// Takes the span between the two server times and subtracts the local time since the reply, so
// server and local clocks are never compared. Part seconds round up: a span of 12500 ms read 2.2 s
// later leaves 10.3, shown as 11. The result can go below zero once the time has passed.
int64_t bunkerClock::left(bldClock::time_point now) const {
  const double since = std::chrono::duration<double>(now - got).count();
  return static_cast<int64_t>(double(nextMS - nowMS) / 1000.0 - since + 0.999);
}

// Gives 0 for whatever does not shoot: other entities, and a bunker whose ReadyAt is still ahead.
// A finished bunker reaches at least 1. nowMs must be on the server's clock, like ReadyAt.
int bunkerReachOf(const playScene& s, int64_t nowMs, const game::Entity& e) {
  if (!s.cat || e.Class != "building" || s.cat->Role(e.Type) != "bunker") return 0;
  if (nowMs < e.ReadyAt) return 0;
  return static_cast<int>(std::max<int64_t>(s.cat->BunkerReach(e.Level), 1));
}

// No value means that there is no catalog or map, or that the bunkers' period is not positive; an
// empty set means that no cell is covered.
std::optional<cellKeys> bunkerCover(const playScene& s, int64_t nowMs) {
  if (!s.cat || !s.m || s.cat->Book.Bunker.PeriodSeconds <= 0) return std::nullopt;
  struct bun {
    int32_t x, y, r;
  };
  std::vector<bun> buns;
  cellKeys water;
  // The catalog's bunker kinds, so that the walk asks only their entities
  // for a reach (the catalog's role of every entity is a look-up each).
  std::vector<int64_t> kinds;
  for (const auto& [id, o] : s.cat->Objects)
    if (o.Role == "bunker") kinds.push_back(id);
  s.m->Each([&](const game::Entity& e) {
    // Water is gathered in the same walk, and cells are tested only after it, because a water
    // entity may come later than the bunker that reaches it.
    if (e.Type == game::WaterType) water.insert(game::cellKey(e.X, e.Y));
    if (std::find(kinds.begin(), kinds.end(), int64_t(e.Type)) == kinds.end()) return;
    if (const int r = bunkerReachOf(s, nowMs, e); r > 0) buns.push_back({e.X, e.Y, r});
  });
  cellKeys out;
  for (const bun& b : buns)
    for (int64_t dy = -b.r; dy <= b.r; ++dy)
      for (int64_t dx = -b.r; dx <= b.r; ++dx) {
        // Leaves out only the bunker's own cell, so a reach of 2 gives 24 cells. A neighbouring
        // bunker may still add this cell to the cover.
        if (dx == 0 && dy == 0) continue;
        // Added in 64 bits, so that a bunker near the edge of the int32 range cannot overflow
        // before the check below.
        const int64_t x = b.x + dx, y = b.y + dy;
        if (x < 0 || y < 0 || x > INT32_MAX || y > INT32_MAX) continue;
        const uint64_t k = game::cellKey(int32_t(x), int32_t(y));
        if (water.contains(k) || out.contains(k) || !s.m->Visible(int32_t(x), int32_t(y))) continue;
        out.insert(k);
      }
  return out;
}

// The cells a bunker placed at x, y would cover. It uses the catalog's base radius, as there is no
// entity with a level yet, and looks for water cell by cell instead of walking the whole map.
std::vector<std::pair<int32_t, int32_t>> bunkerRangeCells(const playScene& s, int32_t x, int32_t y) {
  std::vector<std::pair<int32_t, int32_t>> out;
  if (!s.cat || !s.m || s.cat->Book.Bunker.PeriodSeconds <= 0) return out;
  const int64_t r = std::max<int64_t>(s.cat->Book.Bunker.Radius, 1);
  for (int64_t dy = -r; dy <= r; ++dy)
    for (int64_t dx = -r; dx <= r; ++dx) {
      const int64_t cx = x + dx, cy = y + dy;
      if ((dx == 0 && dy == 0) || cx < 0 || cy < 0 || cx > INT32_MAX || cy > INT32_MAX) continue;
      if (!s.m->Visible(int32_t(cx), int32_t(cy))) continue;
      bool wet = false;
      for (const game::Entity& e : s.m->At(int32_t(cx), int32_t(cy))) wet = wet || e.Type == game::WaterType;
      if (!wet) out.emplace_back(int32_t(cx), int32_t(cy));
    }
  return out;
}

// The pointer leads into the build state, and its contents hold only until a later call refreshes
// them. Null means there is no cover to draw.
const cellKeys* bunkerCoverCached(playScene& s) {
  buildState& b = buildOf(s);
  const bldClock::time_point now = bldNow();
  // Only an existing set is served from the cache. Without one each call tries again, so the cover
  // appears as soon as the map and catalog allow it.
  if (b.bunkerCoverSet && now - b.bunkerCoverAt < std::chrono::milliseconds(200)) return &*b.bunkerCoverSet;
  // The construction test reads the server's clock, as the ready times are the server's.
  b.bunkerCoverSet = s.m ? bunkerCover(s, s.m->ServerNow()) : std::nullopt;
  b.bunkerCoverSides = b.bunkerCoverSet ? rangeCellsOf(*b.bunkerCoverSet) : rangeCells{};
  b.bunkerCoverAt = now;
  return b.bunkerCoverSet ? &*b.bunkerCoverSet : nullptr;
}

// Turns map coordinates into a screen point, with the view centre in the middle of r; a larger y
// lies higher up. In the tilted view a cell is a diamond half as high as wide: with tw 40, one
// step in x moves 20 right and 10 up.
pt rangeCorner(const playScene& s, rect r, double fx, double fy) {
  const double dx = fx - s.cx, dy = fy - s.cy;
  if (!s.iso) return {r.x + r.w / 2 + dx * s.cell, r.y + r.h / 2 - dy * s.cell};
  const double tw = isoScale * s.cell;
  return {r.x + r.w / 2 + (dx - dy) * tw / 2, r.y + r.h / 2 - (dx + dy) * tw / 4};
}

// Marks for each cell the sides without a neighbour in the set: 1 for y - 1, 2 for x + 1, 4 for y
// + 1, 8 for x - 1. A lone cell gets 15; of two cells side by side in x, the left gets 13 and the
// right 7, so no line is drawn between them.
rangeCells rangeCellsOf(const cellKeys& cells) {
  rangeCells out;
  out.cells.reserve(cells.size());
  auto has = [&](int64_t x, int64_t y) {
    return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX &&
           cells.contains(game::cellKey(int32_t(x), int32_t(y)));
  };
  for (uint64_t k : cells) {
    const int64_t x = keyX(k), y = keyY(k);
    const uint8_t open = uint8_t((has(x, y - 1) ? 0 : 1) | (has(x + 1, y) ? 0 : 2) | (has(x, y + 1) ? 0 : 4) |
                                 (has(x - 1, y) ? 0 : 8));
    out.cells.push_back({int32_t(x), int32_t(y), open});
  }
  return out;
}

rangeMeshOut rangeMesh(const playScene& s, const cellKeys& cells, rect r) { return rangeMesh(s, rangeCellsOf(cells), r); }

rangeMeshOut rangeMesh(const playScene& s, const rangeCells& cells, rect r) {
  rangeMeshOut out;
  if (cells.cells.empty()) return out;
  // Cells wholly outside r by more than two cell sizes are skipped, which keeps the mesh small
  // when the set is much larger than the view.
  const double m = 2 * s.cell;
  const double l = r.x - m, t = r.y - m, rt = r.x + r.w + m, b = r.y + r.h + m;
  for (const rangeCells::cell& c : cells.cells) {
    const int64_t x = c.x, y = c.y;
    const pt c0 = rangeCorner(s, r, x - 0.5, y - 0.5), c1 = rangeCorner(s, r, x + 0.5, y - 0.5),
             c2 = rangeCorner(s, r, x + 0.5, y + 0.5), c3 = rangeCorner(s, r, x - 0.5, y + 0.5);
    const double x0 = std::min({c0.x, c1.x, c2.x, c3.x}), x1 = std::max({c0.x, c1.x, c2.x, c3.x});
    const double y0 = std::min({c0.y, c1.y, c2.y, c3.y}), y1 = std::max({c0.y, c1.y, c2.y, c3.y});
    if (x1 < l || x0 > rt || y1 < t || y0 > b) continue;
    // Four corners per cell, always in this order: drawRangeArea builds its triangles from groups
    // of four, and the side bits below match the corner pairs.
    out.verts.insert(out.verts.end(), {c0, c1, c2, c3});
    if (c.open & 1) out.edges.emplace_back(c0, c1);
    if (c.open & 2) out.edges.emplace_back(c1, c2);
    if (c.open & 4) out.edges.emplace_back(c2, c3);
    if (c.open & 8) out.edges.emplace_back(c3, c0);
  }
  return out;
}

void drawRangeArea(const playScene& s, Image& dst, const cellKeys& cells, RGBA fill, RGBA edge, rect r) {
  drawRangeArea(s, dst, rangeCellsOf(cells), fill, edge, r);
}

void drawRangeArea(const playScene& s, Image& dst, const rangeCells& cells, RGBA fill, RGBA edge, rect r) {
  const rangeMeshOut mesh = rangeMesh(s, cells, r);
  if (mesh.verts.empty()) return;
  const float cr = fill.r / 255.f, cg = fill.g / 255.f, cb = fill.b / 255.f, ca = fill.a / 255.f;
  std::vector<engine::Vertex> vs;
  std::vector<uint32_t> idx;
  // Each batch must hold whole cells, so rangeBatch has to be a multiple of four; the index loop
  // passes over an incomplete group. Indices start at 0 again in each batch.
  for (size_t start = 0; start < mesh.verts.size(); start += rangeBatch) {
    const size_t n = std::min(rangeBatch, mesh.verts.size() - start);
    vs.clear();
    idx.clear();
    for (size_t i = 0; i < n; ++i) {
      const pt& p = mesh.verts[start + i];
      vs.push_back({float(p.x * uk), float(p.y * uk), 0.5f, 0.5f, cr, cg, cb, ca});
    }
    for (uint32_t q = 0; q + 3 < n; q += 4) idx.insert(idx.end(), {q, q + 1, q + 2, q, q + 2, q + 3});
    dst.drawTriangles(vs, idx, nullptr);
  }
  // The outline comes after all the fills, so that no later batch paints over it.
  for (const auto& [a, b] : mesh.edges)
    vecStrokeLine(dst, float(a.x), float(a.y), float(b.x), float(b.y), 1.6f, edge, true);
}

void drawBunkerRanges(playScene& s, Image& dst, rect r) {
  if (rangesOff(s)) return;
  const cellKeys* c = bunkerCoverCached(s);
  if (!c) return;
  // Read only after bunkerCoverCached, which refreshes the sides together with the set.
  const rangeCells& sides = buildOf(s).bunkerCoverSides;
  if (sides.cells.size() == c->size())
    drawRangeArea(s, dst, sides, rangeFill(coverFill), coverEdge, r);
  else  // the set was changed by hand
    drawRangeArea(s, dst, *c, rangeFill(coverFill), coverEdge, r);
}

void drawBunkerGhostRange(playScene& s, Image& dst, int32_t x, int32_t y, rect r) {
  if (rangesOff(s)) return;
  cellKeys cells;
  // Collected into a set because the outer sides are found by looking up neighbours.
  for (const auto& [cx, cy] : bunkerRangeCells(s, x, y)) cells.insert(game::cellKey(cx, cy));
  drawRangeArea(s, dst, cells, rangeFill(ghostFill), ghostEdge, r);
}

// Returns the bunker's clock, creating it on first use, and asks the server when due: at once the
// first time, then every 5 s until an answer comes, after 1 s if the level changed, every 10 s
// while charged, and every 2 s once the countdown has run out. A running countdown asks nothing,
// and a clock with a message no longer asks.
bunkerClock& bunkerClockOf(playScene& s, int64_t id, int level) {
  bunkerClock& c = buildOf(s).bunkerClocks[id];
  const bldClock::time_point now = bldNow();
  const auto since = now - c.asked;
  using std::chrono::seconds;
  bool due = false;
  if (c.message.empty()) {
    if (!c.ok)
      due = c.asked == bldClock::time_point{} || since > seconds(5);
    else if (c.level != level)
      due = since > seconds(1);
    else if (c.ready)
      due = since > seconds(10);
    else if (c.left(now) <= 0)
      due = since > seconds(2);
  }
  if (!due || c.busy) return c;
  c.busy = true;
  c.asked = now;
  // The reply is filed under the level it was asked for. If the bunker rises from 2 to 3
  // meanwhile, the levels differ and another request follows.
  c.askLevel = level;
  s.command("bunker_info", nlohmann::json{{"entity", id}}, [&s, id](const game::Result& r) {
    // Looked up again by id, since fireBunker may have erased the clock while the request was
    // under way; the reply is then dropped.
    auto it = buildOf(s).bunkerClocks.find(id);
    if (it == buildOf(s).bunkerClocks.end()) return;
    bunkerClock& k = it->second;
    // Cleared before any of the returns below, or a failed reply would block all later requests.
    k.busy = false;
    if (!r.OK) {
      // Only the world's own word turns the timer off; any other refusal or
      // a lost link keeps the last good answer, and the cadence asks again.
      if (r.Error == "bunkers_off") {
        k.message = lang::T("bunkertimer.bunkers_do_not_shoot_in_this");
        k.ok = false;
      }
      return;
    }
    const nlohmann::json d = jsontext::Parse(r.Data);
    if (!d.is_object()) return;
    // A missing or non-numeric field counts as 0. Values too large for int64_t are held within its
    // range, so the conversion from a double stays defined.
    auto num = [&](const char* key) -> int64_t {
      auto f = d.find(key);
      if (f == d.end() || !f->is_number()) return 0;
      if (f->is_number_integer()) return f->is_number_unsigned() && f->get<uint64_t>() > uint64_t(INT64_MAX)
                                             ? INT64_MAX
                                             : f->get<int64_t>();
      const double v = f->get<double>();
      return std::isfinite(v) ? static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18)) : 0;
    };
    const int64_t next = num("next_ms");
    // Without a next time there is nothing to count down to, so the earlier answer stays as it
    // was.
    if (next == 0) return;
    auto ready = d.find("ready");
    k.ready = ready != d.end() && ready->is_boolean() && ready->get<bool>();
    k.ok = true;
    k.got = bldNow();
    k.nextMS = next;
    k.nowMS = num("now_ms");
    k.period = num("period_s");
    k.radius = num("radius");
    k.damage = num("damage");
    k.message.clear();
    k.level = k.askLevel;
  });
  return c;
}

void bunkerRow(playScene& s, panel& p, bool staff, const game::Entity& e) {
  // A bunker under construction has no timer yet (the world refuses to read it).
  if (s.m && e.ReadyAt > s.m->ServerNow()) return;
  p.heading(lang::T("bunkertimer.bunker"));
  const bunkerClock& c = bunkerClockOf(s, e.ID, e.Level);
  if (!c.message.empty()) {
    p.note(c.message, colDim);
    return;
  }
  if (!c.ok) {
    p.note(lang::T("bunkertimer.reading_the_bunker_s_timer"), colDim);
    return;
  }
  const int64_t left = c.left(bldNow());
  // A countdown at zero already reads as charged, without waiting for the next reply to say so.
  const std::string status = c.ready || left <= 0 ? lang::T("bunkertimer.charged_and_ready")
                                                  : lang::T("bunkertimer.next_attack_in_s", fmtDur(left));
  if (staff) {
    if (noteBtn(p, status, colText, lang::T("bunkertimer.fire_now"))) fireBunker(s, e);
  } else {
    p.note(status, colText);
  }
  p.note(lang::N("bunkertimer.it_fires_when_a_troop_comes", c.radius, fmtDur(c.period), c.radius, c.damage), colDim);
}

void fireBunker(playScene& s, const game::Entity& e) {
  // Only the id goes into the callback, as the entity may be gone when the reply arrives.
  const int64_t id = e.ID;
  s.command("admin_finish", nlohmann::json{{"entity", id}, {"text", "bunker"}}, [&s, id](const game::Result& r) {
    if (!r.OK) {
      s.sayBad(game::Sentence(r));
      return;
    }
    // The old countdown no longer holds after the shot. With the clock erased, the next drawing of
    // the row starts a new one and asks at once.
    buildOf(s).bunkerClocks.erase(id);
    s.say(lang::T("bunkertimer.the_bunker_fired"));
  });
}

}  // namespace qm::desk
