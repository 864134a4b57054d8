/*
 * Draws the terrain sections for trees, lake tiles and empty cells of the player's own castle
 * areas, sends the changes chosen there, and tells lakes from rivers. Both section functions get
 * their rules from terrainOf, which keeps one state per castle in the orders state and asks for it
 * as a side effect of drawing, so nothing appears until a first answer has been decoded. A pressed
 * button opens a confirmation, and only its verb sends the order. Success ages the area's state,
 * which makes a later draw read the rules again. The water functions stand apart and use only the
 * map and the held view.
 */
#include "internal/desk/orders/terrain.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/jsonfields.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;
using tclock = std::chrono::steady_clock;
// Counted from the ask and again from its answer, because terrainOf stamps the time at both.
constexpr auto kTerrainEvery = std::chrono::seconds(5);
constexpr int32_t kTreeType = 1, kWaterType = 194;

bool holds(const std::vector<std::pair<int32_t, int32_t>>& cells, int32_t x, int32_t y) {
  return std::find(cells.begin(), cells.end(), std::pair{x, y}) != cells.end();
}

// The cell of the first castle of the player's list whose area holds (x, y).
std::optional<std::pair<int32_t, int32_t>> areaCastle(const playScene& s, const game::Player& me, int32_t x,
                                                      int32_t y) {
  // Without a catalog the radius is unknown, so no area is found and no section is drawn.
  if (!s.cat) return std::nullopt;
  const int64_t r = s.cat->Book.Castle.Radius;
  // The area is a square with its edges included: radius 5 round 10, 10 covers 5 to 15 on both
  // axes. The differences are taken in 64 bits because two 32-bit coordinates can lie further
  // apart than 32 bits hold. Where areas overlap, the earlier castle in the list wins, so the
  // state's key stays stable.
  for (const game::XY& c : me.Castles)
    if (std::llabs(int64_t(x) - c.X) <= r && std::llabs(int64_t(y) - c.Y) <= r) return std::pair{c.X, c.Y};
  return std::nullopt;
}

void terrainOrder(playScene& s, const std::string& op, int32_t x, int32_t y, const std::string& success) {
  // The callback runs after this function has returned, so the cell and the text are captured by
  // value. A refusal leaves the area's state as it is; only a success changed the ground and needs
  // a new read.
  s.command("terrain", {{"text", op}, {"x", x}, {"y", y}}, [&s, x, y, success](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(success);
    terrainAge(s, x, y);
  });
}

void confirmTerrain(playScene& s, const std::string& title, const std::vector<std::string>& lines,
                    const std::string& verb, const std::string& op, int32_t x, int32_t y, const std::string& success) {
  // The second button has no action of its own, so cancelling sends nothing.
  askOrder(s, title, lines, {},
           {{verb, [&s, op, x, y, success] { terrainOrder(s, op, x, y, success); }}, {lang::T("terrain.cancel"), nullptr}});
}

// One button that is its own row; whether it was pressed.
bool oneButton(panel& p, const std::string& label, bool enabled) { return p.buttons({label}, {enabled}) == 0; }

}  // namespace

// All or nothing: one member of the wrong type discards the whole answer, so a half-read set of
// rules is never shown. A member that is absent keeps its default, so an answer with only
// "can_clear" gives no dug tiles and no right to dig.
std::optional<terrainInfo> parseTerrainInfo(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  terrainInfo t;
  const bool ok = readInt(j, "castle", t.castle) && readCells(j, "dug", t.dug) && readCells(j, "cleared", t.cleared) &&
                  readInt(j, "dug_max", t.dugMax) && readFlag(j, "can_clear", t.canClear) &&
                  readFlag(j, "can_dig", t.canDig) && readFlag(j, "can_dig_next_to", t.canDigNextTo) &&
                  readCells(j, "backfilled", t.backfilled) && readFlag(j, "can_backfill", t.canBackfill);
  if (!ok) return std::nullopt;
  return t;
}

terrainState* terrainOf(playScene& s, const game::Player& me, int32_t x, int32_t y) {
  const auto c = areaCastle(s, me, x, y);
  if (!c) return nullptr;
  // Creates the entry on first use. Its time is then zero, which counts as due, so the first draw
  // in an area asks at once.
  terrainState& t = ordersOf(s).terrain[*c];
  const tclock::time_point now = tclock::now();
  // This runs on every draw of a section. The busy flag stops a slow answer from causing a second
  // ask, however long it takes.
  if (!t.busy && (t.at == tclock::time_point{} || now - t.at > kTerrainEvery)) {
    t.busy = true;
    t.at = now;
    const std::pair<int32_t, int32_t> key = *c;
    // The answer looks its entry up again by castle instead of holding on to t, since the states
    // may have been cleared while it was on its way.
    s.command("terrain_info", {{"x", x}, {"y", y}}, [&s, key](const game::Result& r) {
      terrainState& st = ordersOf(s).terrain[key];
      st.busy = false;
      // Stamped before the result is checked, so a refusal also waits out the full interval
      // instead of being repeated on the next draw.
      st.at = tclock::now();
      // A refusal or an unreadable answer keeps the earlier rules on show.
      if (!r.OK) return;
      if (auto info = parseTerrainInfo(r.Data)) st.info = std::move(*info);
    });
  }
  // May still have no info, so callers must check for it as well as for null.
  return &t;
}

// Looks the entry up without creating one: an area that was never read is due anyway. A zero time
// satisfies the due test in terrainOf.
void terrainAge(playScene& s, int32_t x, int32_t y) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  if (const auto c = areaCastle(s, *me, x, y))
    if (auto it = ordersOf(s).terrain.find(*c); it != ordersOf(s).terrain.end()) it->second.at = {};
}

void natureActions(playScene& s, panel& p, const game::Entity& e) {
  if (!p.me || (e.Type != kTreeType && e.Type != kWaterType)) return;
  terrainState* t = terrainOf(s, *p.me, e.X, e.Y);
  // This call also starts the read, so it has to come before the early return on missing info.
  if (!t || !t->info) return;
  const terrainInfo& in = *t->info;
  const int32_t x = e.X, y = e.Y;
  if (e.Type == kTreeType) {
    p.heading(lang::T("terrain.tree"));
    if (!in.canClear) {
      p.note(lang::T("terrain.research_s_to_clear_trees", techName(s, s.cat ? s.cat->Book.Terrain.ClearTreeTech : 0)),
             colDim);
      return;
    }
    if (oneButton(p, lang::T("terrain.clear_this_tree"), true))
      confirmTerrain(s, lang::T("terrain.clear_this_tree_q"),
                     {lang::T("terrain.the_tree_at_d_d_is_removed", x, y), lang::T("terrain.it_costs_nothing_plant_back")},
                     lang::T("terrain.clear_tree"), "clear_tree", x, y, lang::T("terrain.the_tree_is_cleared"));
    return;
  }
  // Backfilling comes first, so a dug tile in an area with both rights offers only the backfill,
  // not the fill.
  if (in.canBackfill) {
    p.heading(lang::Of("Lake tile"));
    if (oneButton(p, lang::Of("Backfill this tile"), true))
      confirmTerrain(s, lang::Of("Fill in this lake tile?"),
                     {lang::OfF("The lake tile at %d, %d becomes ground.", x, y), lang::T("terrain.it_costs_nothing_dig_again")},
                     lang::Of("Backfill"), "backfill_water", x, y, lang::Of("The lake tile is filled in."));
  } else if (holds(in.dug, x, y)) {
    p.heading(lang::T("terrain.lake_tile_you_dug"));
    // The right to dig also governs filling. Without it the button is drawn but cannot be pressed.
    if (oneButton(p, lang::T("terrain.fill_this_tile"), in.canDig))
      confirmTerrain(s, lang::T("terrain.fill_this_lake_tile"),
                     {lang::T("terrain.the_lake_tile_at_d_d_becomes_ground_again", x, y),
                      lang::T("terrain.it_costs_nothing_dig_again")},
                     lang::T("terrain.fill_tile"), "fill_water", x, y, lang::T("terrain.the_tile_is_filled"));
  } else if (s.cat && s.cat->Book.Terrain.BackfillTech > 0) {
    p.heading(lang::Of("Lake tile"));
    p.note(lang::OfF("Research %s at an armory to fill in lake tiles.", techName(s, s.cat->Book.Terrain.BackfillTech)),
           colDim);
  }
}

void terrainCellActions(playScene& s, panel& p, int32_t x, int32_t y) {
  if (!p.me) return;
  terrainState* t = terrainOf(s, *p.me, x, y);
  if (!t || !t->info) return;
  const terrainInfo& in = *t->info;
  // Needs both the area's right and a record that a tree was cleared on this very cell; the water
  // test below works the same way.
  const bool plant = in.canClear && holds(in.cleared, x, y);
  const bool water = in.canBackfill && holds(in.backfilled, x, y);
  // Leaves before the heading, so a cell with nothing to offer shows no empty section.
  if (!in.canDig && !plant && !water) return;
  p.heading(lang::T("terrain.terrain"));
  if (in.canDig) {
    const int64_t dug = int64_t(in.dug.size());
    p.note(lang::T("terrain.lake_tiles_you_dug_here_d_of_d", dug, in.dugMax), colDim);
    // With 2 of 2 dug the button stays visible but disabled, next to the count that explains why.
    if (oneButton(p, lang::T("terrain.dig_a_lake_tile"), dug < in.dugMax)) {
      std::vector<std::string> lines{lang::T("terrain.dig_a_lake_tile_at_d_d", x, y),
                                     lang::T("terrain.it_costs_nothing_fill_again")};
      if (!in.canDigNextTo)
        lines.push_back(lang::T("terrain.without_s_a_tile_may_not_touch",
                                techName(s, s.cat ? s.cat->Book.Terrain.DigConnectedTech : 0)));
      confirmTerrain(s, lang::T("terrain.dig_a_lake_tile_q"), lines, lang::T("terrain.dig"), "dig_water", x, y,
                     lang::T("terrain.the_lake_tile_is_dug"));
    }
  }
  // The order of the condition matters: oneButton draws as it tests, so the right must be checked
  // first to keep the button off other cells.
  if (water && oneButton(p, lang::Of("Put the water back"), true))
    confirmTerrain(s, lang::Of("Put the water back?"), {lang::OfF("The lake tile at %d, %d comes back.", x, y)},
                   lang::Of("Restore"), "restore_water", x, y, lang::Of("The water is back."));
  if (plant && oneButton(p, lang::T("terrain.plant_a_tree_back"), true))
    confirmTerrain(s, lang::T("terrain.plant_a_tree"), {lang::T("terrain.plant_a_tree_at_d_d_where", x, y)},
                   lang::T("terrain.plant"), "plant_tree", x, y, lang::T("terrain.the_tree_is_planted"));
}

// Floods outward from the cell over touching water tiles, tracking their bounding box, then judges
// the body by its size and shape.
waterKind waterKindOf(const game::Map& m, int32_t x, int32_t y, bool viewKnown, const std::array<int32_t, 4>& view) {
  std::vector<std::pair<int32_t, int32_t>> water;
  m.Each([&](const game::Entity& e) {
    if (e.Class == "nature" && e.Type == kWaterType) water.emplace_back(e.X, e.Y);
  });
  // The binary search in isWater depends on this order.
  std::sort(water.begin(), water.end());
  // Takes 64-bit coordinates so that a neighbour past the edge of the 32-bit range counts as no
  // water instead of wrapping round.
  auto isWater = [&](int64_t cx, int64_t cy) {
    return cx >= INT32_MIN && cx <= INT32_MAX && cy >= INT32_MIN && cy <= INT32_MAX &&
           std::binary_search(water.begin(), water.end(), std::pair{int32_t(cx), int32_t(cy)});
  };
  if (!isWater(x, y)) return {};
  std::vector<std::pair<int32_t, int32_t>> reached{{x, y}}, todo{{x, y}};
  int64_t x0 = x, x1 = x, y0 = y, y1 = y;
  while (!todo.empty()) {
    const auto [cx, cy] = todo.back();
    todo.pop_back();
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int64_t nx = int64_t(cx) + dx, ny = int64_t(cy) + dy;
        // Diagonal neighbours count, so tiles that touch only at a corner form one body.
        if ((!dx && !dy) || !isWater(nx, ny)) continue;
        const std::pair<int32_t, int32_t> c{int32_t(nx), int32_t(ny)};
        // A linear search is enough: the flood stops as soon as a tenth tile is reached.
        if (std::find(reached.begin(), reached.end(), c) != reached.end()) continue;
        reached.push_back(c);
        // Past nine cells it is no lake of at most 3 × 3, wherever it goes.
        if (reached.size() > 9) return {"river", 0};
        todo.push_back(c);
        x0 = std::min(x0, nx), x1 = std::max(x1, nx), y0 = std::min(y0, ny), y1 = std::max(y1, ny);
      }
  }
  // The body needs a full ring of held cells round its box, or unseen water might extend it. Tiles
  // from x 40 with a view starting at 40 fail, since 39 is not held. This comes after the flood
  // because ten tiles are already a river, wherever the view ends.
  if (viewKnown && (x0 - 1 < view[0] || y0 - 1 < view[1] || x1 + 1 > view[2] || y1 + 1 > view[3])) return {};
  const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
  // The count must fill the square. A 3 × 3 ring without its middle has 8 tiles, not 9, and is a
  // river; so is a 2 × 3 block.
  if (w == h && w <= 3 && int64_t(reached.size()) == w * h) return {"lake", int(w)};
  return {"river", 0};
}

std::pair<std::string, std::string> waterText(playScene& s, const std::string& name, const std::string& desc,
                                              const game::Entity& e) {
  // Without a map the given texts are kept, the same result as for water of no known kind.
  if (!s.m) return {name, desc};
  const waterKind k = waterKindOf(*s.m, e.X, e.Y, s.haveView, s.lastView);
  const std::string tail = lang::Of(" Nothing can be built on water and no troop can cross it.");
  if (k.kind == "lake") return {lang::T("terrain.lake_d_x_d", k.size, k.size), lang::T("terrain.a_lake_s", tail)};
  if (k.kind == "river") return {lang::T("terrain.river"), lang::T("terrain.a_river_s", tail)};
  return {name, desc};
}

}  // namespace qm::desk
