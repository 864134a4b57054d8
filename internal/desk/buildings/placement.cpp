/*
 * Decides where the chosen building may stand, draws the help around it and sends the order. The
 * choice lives in buildOf(s).buildSel. On the desktop a click runs through tryPlace, which checks
 * the cell and the price, then askBuildHere, whose Build button calls sendBuild. On the phone
 * tryPlace just stores the cell in buildPick; drawBuildGhost then shows a tick and a cross there,
 * and the tick goes through confirmPick, which checks again before asking. The bonus functions
 * find and mark the cells where nearby nature helps a production building.
 */
#include "internal/desk/buildings/placement.h"

#include <fmt/core.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/bunker.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/editor.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/ringblock.h"
#include "internal/desk/play/bannerroom.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/banner.h"
#include "internal/desk/shell/sound.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA bonusGreen{63, 184, 79, 224};
constexpr RGBA nodeEdge{200, 255, 200, 255};
constexpr RGBA waterFill{42, 111, 196, 224}, waterEdge{189, 220, 255, 255};
constexpr RGBA tickCol{43, 138, 62, 240}, crossCol{179, 45, 45, 240};
// Below this cell size no bonus markers are drawn, since a marker is at least 22 pixels wide and
// would hide its neighbours.
constexpr double markerMinCell = 14;

// The larger of the two axis distances, so a radius describes a square: (3, 1) to (5, 6) is 5.
// Taking 64-bit values keeps the difference of two 32-bit cells from overflowing.
int64_t cheb(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return std::max(std::llabs(ax - bx), std::llabs(ay - by)); }

// The water reach of role, 0 when it earns no water bonus.
int64_t waterReach(const playScene& s, std::string_view role) {
  return s.cat && s.cat->HasWaterBonus(role) ? s.cat->Book.Economy.Collection.WaterBonusRadius : 0;
}

bool bigWindow(playScene& s) { return slot(playHook.bigWindowOpen, s); }

}  // namespace

bool shiftHeldNow() { return shiftDown(); }

// Takes the castle that castleFor gives for the cell and looks for the player's own building of
// that role within the castle radius. Without a catalog, a map or such a castle the answer is
// false.
bool townHasRole(const playScene& s, const game::Player& me, int32_t x, int32_t y, std::string_view role) {
  if (!s.cat || !s.m) return false;
  const std::optional<game::Entity> c = castleFor(s, me, x, y);
  if (!c) return false;
  const int64_t R = s.cat->Book.Castle.Radius;
  bool found = false;
  s.m->Each([&](const game::Entity& e) {
    // The callback cannot stop the walk, so the flag skips the work for the remaining entities.
    if (!found && e.Class == "building" && e.Owner == me.ID && cheb(e.X, e.Y, c->X, c->Y) <= R &&
        s.cat->Role(e.Type) == role)
      found = true;
  });
  return found;
}

// Gives the verdict and, on refusal, the reason to show. The first failing test decides the
// reason, so the order runs from the position itself to the rules of the town. Placing, the ghost
// and the phone's tick all ask here, which keeps their answers the same.
std::pair<bool, std::string> canBuildKindAt(const playScene& s, const game::Player& me, const game::CatObject& o,
                                            int32_t x, int32_t y) {
  if (x < 0 || y < 0) return {false, lang::T("buildmenu.off_the_map")};
  // Sight is tested before emptiness, so an unseen cell is refused for that reason and never
  // reported as free or taken.
  if (!s.m || !s.m->Visible(x, y)) return {false, lang::T("buildmenu.you_cannot_see_it")};
  const int64_t R = s.cat ? s.cat->Book.Castle.Radius : 0;
  // Being within the radius of one castle is enough, measured as a square around it.
  const bool inside = std::any_of(me.Castles.begin(), me.Castles.end(),
                                  [&](const game::XY& c) { return cheb(c.X, c.Y, x, y) <= R; });
  if (!inside) return {false, lang::T("buildmenu.outside_the_green_outline_around_your")};
  if (!s.m->At(x, y).empty()) return {false, lang::T("buildmenu.something_is_there")};
  // The limit is per town: a tower near another of the player's castles does not block this one.
  if (o.Role == "scout_tower" && townHasRole(s, me, x, y, "scout_tower"))
    return {false, lang::T("buildmenu.this_town_already_has_a_scout")};
  if (o.Role == "adventure_center" && townHasRole(s, me, x, y, "adventure_center"))
    return {false, lang::Of("This village already has an Excursion Post")};
  // An empty text from ringBlock means it has no objection.
  if (std::string why = ringBlock(s, me, x, y, std::nullopt); !why.empty()) return {false, why};
  return {true, ""};
}

// With no building chosen the refusal carries no reason, so callers must be ready for an empty
// text.
std::pair<bool, std::string> canBuildAt(playScene& s, const game::Player& me, int32_t x, int32_t y) {
  const buildState& b = buildOf(s);
  if (!b.buildSel) return {false, ""};
  return canBuildKindAt(s, me, *b.buildSel, x, y);
}

// Returns whether the click was used. With a building chosen and a player record present that is
// so even for a refusal, so the same click does not also select something on the map.
bool tryPlace(playScene& s, int px, int py, rect mapN) {
  buildState& b = buildOf(s);
  const std::shared_ptr<game::Player> me = s.player();
  if (!b.buildSel || !me) return false;
  // A copy, so the rest of the function does not depend on buildSel staying set.
  const game::CatObject o = *b.buildSel;
  const auto [x, y] = s.cellAt(px, py, mapN);
  if (auto [ok, why] = canBuildKindAt(s, *me, o, x, y); !ok) {
    s.sayBad(lang::T("buildmenu.a_s_cannot_go_there_s", o.Name, why));
    return true;
  }
  const auto [price, free] = buildPrice(s, o, *me);
  // A free building skips the resource check.
  if (!free && anyOf(missingOf(me.get(), price))) {
    notEnough(s, missingOf(me.get(), price), 0);
    return true;
  }
  // On the phone a tap just marks the cell and nothing is asked yet. The kind is stored with it,
  // so the mark does not carry over to another building chosen later.
  if (s.g && s.g->cfg.Mobile) {
    b.buildPick = {true, x, y, o.ID};
    return true;
  }
  askBuildHere(s, o, x, y, price, free);
  return true;
}

// Replaces the scene's dialog with the question for this cell. Price and free come from the
// caller, which has checked them already; nothing is sent until the Build button is pressed.
void askBuildHere(playScene& s, const game::CatObject& o, int32_t x, int32_t y, const game::Resources& price,
                  bool free) {
  auto d = std::make_shared<dialog>();
  d->title = lang::T("buildmenu.build_2");
  d->lines.push_back(lang::T("buildmenu.build_a_s_at_d_d", o.Name, int64_t(x), int64_t(y)));
  d->lines.push_back(
      lang::T("buildmenu.cost_s", free ? lang::T("buildmenu.free_you_have_none_of_this") : costText(price)));
  const std::shared_ptr<game::Player> me = s.player();
  d->lines.push_back(lang::T("buildmenu.time_2") + buildTime(s, o.Role, me.get(), free));
  // A line without a value is shown as its label alone, without a trailing colon.
  for (const tipLine& l : confirmBenefits(s, o, x, y)) d->lines.push_back(l.r.empty() ? l.l : l.l + ": " + l.r);
  if (std::string icons = siteBonusIcons(s, o.Role, x, y); !icons.empty()) d->lines.push_back(icons);
  const bool phone = s.g && s.g->cfg.Mobile;
  // The hint needs a keyboard, and it is pointless once Repeat is on.
  if (!phone && !buildOf(s).buildRepeat)
    d->lines.push_back(lang::Of("Hold Shift while you press Build to keep building the same one, or tick Repeat in the Build menu."));
  // The button runs after this function has returned, so the callback needs its own copy of the
  // building. The scene is held by reference and must outlive the dialog.
  const game::CatObject kind = o;
  d->buttons.push_back({lang::T("buildmenu.build_4"), [&s, kind, x, y] { sendBuild(s, kind, x, y); }});
  d->buttons.push_back({lang::T("buildmenu.cancel"), nullptr});
  s.dlg = d;
}

// Sends the order and either leaves build mode at once or keeps it for the next building. o must
// not refer to the object in buildSel: the reset below may end that object, and o is still read
// afterwards.
void sendBuild(playScene& s, const game::CatObject& o, int32_t x, int32_t y) {
  buildState& b = buildOf(s);
  const bool phone = s.g && s.g->cfg.Mobile;
  // Shift is read at the moment of the press, and not on the phone. Repeat works on both.
  const bool keep = b.buildRepeat || (!phone && shiftHeldHook && shiftHeldHook());
  if (keep) {
    // The run counts orders of one kind in a row: two sawmills followed by a gate leave it at 1.
    // It rises on sending, before the answer is known.
    if (o.ID != b.buildRunItem) b.buildRun = 0, b.buildRunItem = o.ID;
    ++b.buildRun;
  } else {
    b.buildSel.reset();
    b.buildRun = 0;
  }
  // The answer arrives later, so the callback takes the name by value.
  const std::string name = o.Name;
  s.command("build", nlohmann::json{{"type", o.ID}, {"x", x}, {"y", y}}, [&s, keep, name](const game::Result& r) {
    buildState& st = buildOf(s);
    if (!r.OK) {
      s.sayBad(game::Sentence(r));
      // A refusal ends build mode even with Repeat on, so the same failing order is not offered
      // again, and the count starts over.
      st.buildSel.reset();
      st.buildRun = 0;
      return;
    }
    // Stays 0 unless the answer is an object with a whole number under "entity", and then nothing
    // gets selected.
    int64_t id = 0;
    const nlohmann::json d = jsontext::Parse(r.Data);
    if (d.is_object())
      if (auto e = d.find("entity"); e != d.end() && e->is_number_integer()) id = e->get<int64_t>();
    s.say(lang::T("buildmenu.building_a_s", name));
    playSound(soundPlace);
    // The new building is selected only when build mode is over; during a run the selection is
    // left alone.
    if (!keep && id > 0) {
      s.sel = id;
      s.selCell.ok = false;
    }
    // The cell is taken now, so the phone's mark goes. Outside a run drawBuildGhost clears it,
    // because buildSel is empty.
    if (keep) st.buildPick = {};
    s.refreshMe();
  });
}

// Returns true only when it has just ended build mode. Escape works wherever the cursor is, the
// mouse button only over the map, so a press on a panel does not cancel.
bool updateBuildMode(playScene& s, bool onMap) {
  buildState& b = buildOf(s);
  if (!b.buildSel) return false;
  if (keyJust(engine::Key::Escape) || (onMap && inMouseJustPressed(2))) {
    b.buildSel.reset();
    return true;
  }
  return false;
}

std::string buildBanner(playScene& s, const Game& g, const game::CatObject& o) {
  const buildState& b = buildOf(s);
  const lang::Arg args[] = {lang::Arg(o.Name)};
  std::string t = modeText(g, "buildmenu.building_a_s_click_a_free", "buildmenu.building_a_s_tap_a_free", args);
  // The count appears only while the run belongs to the building shown, so a newly chosen kind
  // does not inherit it.
  if (b.buildRun > 0 && b.buildRunItem == o.ID) t += "  -  " + lang::OfF("%d placed", int64_t(b.buildRun));
  return t;
}

// Draws build mode for one frame: the banner, the bonus cells, then the building on the cursor's
// cell or, on the phone, on the picked one. It also drops state that no longer fits, so it has to
// run even when no building is chosen. Empire placing takes the whole drawing over.
void drawBuildGhost(playScene& s, Game& g, Image& dst, rect mapN) {
  if (slot(playHook.empirePlacing, s)) return slot(playHook.drawEmpireGhost, s, g, dst, mapN);
  buildState& b = buildOf(s);
  // Leaving build mode by whatever way ends up here, so the mark and the count need no clearing at
  // each exit.
  if (!b.buildSel) {
    b.buildPick = {};
    b.buildRun = 0;
  }
  const std::shared_ptr<game::Player> me = s.player();
  if (!b.buildSel || !me || s.dlg || bigWindow(s)) return;
  const game::CatObject o = *b.buildSel;
  const bool phone = g.cfg.Mobile;

  mapBannerBtn(g, dst, bannerMapRect(s, g), slot(playHook.alertBottom, s, g), buildBanner(s, g, o),
               [&s] {
                 // The banner's button switches Repeat off too, which Escape in updateBuildMode
                 // does not.
                 buildState& st = buildOf(s);
                 st.buildSel.reset();
                 st.buildRun = 0;
                 st.buildRepeat = false;
               },
               lang::Of("Exit"), true);
  drawBonusCells(s, g, dst, *me, o, mapN);
  drawPlaceHint(s, g, dst, mapN);
  if (o.Role == "bunker") drawBunkerRanges(s, dst, mapN);

  int32_t x = 0, y = 0;
  if (phone) {
    // A mark made for another kind is ignored, and below 10 pixels a cell is too small for a
    // ghost.
    if (!b.buildPick.on || b.buildPick.typ != o.ID || s.cell < 10) return;
    x = b.buildPick.x, y = b.buildPick.y;
  } else {
    const auto [lx, ly] = buildCursor(s);
    // The cursor comes in interface units and the map works in pixels, so it is scaled by k, never
    // by less than 1.
    const double k = std::max(1.0, g.k);
    const int dx = int(lx * k), dy = int(ly * k);
    if (!s.mouseOnMap(g, dx, dy, mapN) || s.cell < 10) return;
    std::tie(x, y) = s.cellAt(dx, dy, mapN);
  }
  // Asked afresh in every frame, because the map can change under a resting cursor or a waiting
  // mark.
  const bool ok = canBuildKindAt(s, *me, o, x, y).first;
  // On the phone a mark whose cell has become unusable is removed at once, together with its tick.
  if (phone && !ok) {
    b.buildPick = {};
    return;
  }
  // A refused cell gets the outline in the bad colour and nothing more.
  outlineCell(s, dst, mapN, x, y, 3, ok ? colGood : colBad);
  if (!ok) return;
  if (o.Role == "bunker") drawBunkerGhostRange(s, dst, x, y, mapN);
  if (g.assets) drawGhostPicture(s, dst, mapN, g.assets->Sprite(o.ID), x, y);
  if (phone && b.buildPick.on && b.buildPick.typ == o.ID) drawBuildPick(s, g, dst, o, *me, mapN);
  // Outlines the nodes and water tiles that would count for this very cell.
  if (game::SiteNode(o.Role) != 0 || waterReach(s, o.Role) > 0) {
    const bonusTilesOut t = bonusTiles(s, o.Role, x, y);
    for (const auto& [nx, ny] : t.nodes) outlineCell(s, dst, mapN, nx, ny, 2, colGood);
    for (const auto& [wx, wy] : t.water) outlineCell(s, dst, mapN, wx, wy, 2, colWater);
  }
}

// ---- site bonuses ----

bonusTilesOut bonusTiles(const playScene& s, std::string_view role, int32_t x, int32_t y) {
  bonusTilesOut out;
  const int32_t node = game::SiteNode(role);
  const int64_t w = waterReach(s, role);
  if (!s.m || (node == 0 && w <= 0)) return out;
  // One search serves both bonuses, so it uses the larger reach, held between 1 and 64. With a
  // water reach of 3 the search covers 3 cells, and the test below still limits nodes to the 8
  // neighbours and the cell itself.
  const int32_t r = int32_t(std::clamp<int64_t>(w > 0 ? std::max<int64_t>(1, w) : 1, 1, 64));
  for (const auto& [cell, type] : s.m->NatureNear(x, y, r)) {
    const auto [cx, cy] = cell;
    if (node != 0 && type == node && cheb(cx, cy, x, y) <= 1) out.nodes.push_back(cell);
    if (type == game::WaterType && w > 0) out.water.push_back(cell);
  }
  return out;
}

// Works from the nature tiles outwards instead of testing every cell: each node adds 1 to its
// eight neighbours, and each water tile marks the cells within reach. A cell touching two nodes
// ends up with 2.
std::vector<bonusCell> bonusCellsWhere(const playScene& s, std::string_view role,
                                       const std::function<bool(int32_t, int32_t)>& inArea) {
  std::vector<bonusCell> out;
  if (!s.cat || !s.m) return out;
  const int32_t node = game::SiteNode(role);
  // Each water tile visits (2w + 1) squared cells, 49 for a reach of 3, so the cap bounds the work
  // when the rule book holds a huge radius.
  const int64_t w = std::min<int64_t>(waterReach(s, role), 64);
  if (node == 0 && w <= 0) return out;
  cellKeys occupied, wet;
  std::unordered_map<uint64_t, int> nodes;
  s.m->Each([&](const game::Entity& e) {
    // Recorded before the class test, because buildings and troops block a cell as well as nature
    // does. The cells are filtered after the walk, since a blocking entity may come later than the
    // node beside it.
    occupied.insert(game::cellKey(e.X, e.Y));
    if (e.Class != "nature") return;
    if (node != 0 && e.Type == node) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && int64_t(e.X) + dx >= 0 && int64_t(e.Y) + dy >= 0 && int64_t(e.X) + dx <= INT32_MAX &&
              int64_t(e.Y) + dy <= INT32_MAX)
            ++nodes[game::cellKey(e.X + dx, e.Y + dy)];
    } else if (e.Type == game::WaterType && w > 0) {
      for (int64_t dy = -w; dy <= w; ++dy)
        for (int64_t dx = -w; dx <= w; ++dx) {
          // Worked out in 64 bits, so a tile at the edge of the 32-bit range cannot wrap; the cast
          // follows the range test.
          const int64_t cx = e.X + dx, cy = e.Y + dy;
          if ((dx || dy) && cx >= 0 && cy >= 0 && cx <= INT32_MAX && cy <= INT32_MAX)
            wet.insert(game::cellKey(int32_t(cx), int32_t(cy)));
        }
    }
  });
  auto take = [&](uint64_t k, int n, bool water) {
    // Undoes the cell key: x is in the upper 32 bits, y in the lower.
    const int32_t x = int32_t(uint32_t(k >> 32)), y = int32_t(uint32_t(k));
    if (occupied.contains(k) || x < 0 || y < 0 || !s.m->Visible(x, y) || !inArea(x, y)) return;
    out.push_back({x, y, n, water});
  };
  // Cells with nodes go first and carry their water flag along, and the second loop skips them, so
  // no cell is listed twice. The order within the list is that of the hash tables and must not be
  // relied on.
  for (const auto& [k, n] : nodes) take(k, n, wet.contains(k));
  for (uint64_t k : wet)
    if (!nodes.contains(k)) take(k, 0, true);
  return out;
}

void drawBonusCells(playScene& s, Game& g, Image& dst, const game::Player& me, const game::CatObject& o, rect mapN) {
  const auto cells =
      bonusCellsWhere(s, o.Role, [&](int32_t x, int32_t y) { return inMyTerritory(s, me, x, y); });
  drawBonusCellList(s, g, dst, o.Role, cells, mapN);
}

namespace {

// Where a cell's markers stand on the screen: its node square and its water
// badge (an empty box for the one it lacks).
struct bonusMark {
  const bonusCell* c;
  rect node, badge;
};

// An empty box meets nothing, which matters because a mark may lack its square or its badge. Boxes
// that merely touch do not meet: one ending at x 30 and one starting at 30 may both stay.
bool marksMeet(const rect& a, const rect& b) {
  return a.w > 0 && b.w > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// Works in three steps: lay out the markers near the visible map, choose those that fit without
// overlapping, then draw the chosen ones. The cells may come in any order, since the choice sorts
// them itself.
void drawBonusCellList(playScene& s, Game& g, Image& dst, std::string_view role, const std::vector<bonusCell>& cells,
                       rect mapN) {
  const int32_t node = game::SiteNode(role);
  const int64_t w = waterReach(s, role);
  if ((node == 0 && w <= 0) || s.cell < markerMinCell) return;
  // About half a cell, held between 22 and 48 pixels: a cell of 60 gives 31.2, while one of 30
  // gives 22 and not 15.6.
  const double size = std::max(22.0, std::min(0.52 * s.cell, 48.0));
  const Image pic = node != 0 && g.assets ? g.assets->SummerSprite(node) : Image();
  const int64_t P = s.cat ? s.cat->Book.Economy.Collection.WaterBonusPct : 0;
  const std::string pct = fmt::format("+{}%", P);
  const double wt = std::max(10.0, 0.34 * size);
  std::vector<bonusMark> marks;
  for (const bonusCell& c : cells) {
    const pt p = s.screenOf(c.x, c.y, mapN);
    // The margin of one marker size keeps those that reach in from just outside the map.
    if (p.x < mapN.x - size || p.x > mapN.x + mapN.w + size || p.y < mapN.y - size || p.y > mapN.y + mapN.h + size)
      continue;
    // Points into cells, which has to stay unchanged until the drawing is done.
    bonusMark m{&c, {}, {}};
    // The square moves up by a tenth of the cell when a badge has to fit below it.
    if (c.nodes > 0) m.node = {p.x - size / 2, p.y - size / 2 - (c.water ? 0.1 * s.cell : 0), size, size};
    if (c.water) {
      const double bw = textWidth(pct, wt) + 8, bh = wt + 6;
      // With cells of 22 the square is 22 high and the badge 16. The first position is then 7
      // above the cell's centre, inside the square that ends 8.8 below it, so the badge moves to
      // 9.8 below.
      double by = c.nodes > 0 ? p.y + 0.5 * s.cell - bh - 2 : p.y - bh / 2;
      // A small cell leaves no room under the square: the badge goes below
      // it rather than over its count.
      if (c.nodes > 0) by = std::max(by, m.node.y + m.node.h + 1);
      m.badge = {p.x - bw / 2, by, bw, bh};
    }
    marks.push_back(m);
  }
  // Neighbouring cells stand closer than their markers are wide where the
  // cells are small or drawn as lozenges: the richest cells keep their
  // markers, and one that would run into a marker kept already is left out.
  // Ties go by the cell, so the same markers stay from frame to frame.
  std::vector<size_t> order(marks.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const bonusCell &ca = *marks[a].c, &cb = *marks[b].c;
    // The count is negated to put the most nodes first, and !water puts cells with water ahead at
    // equal counts. A cell with two nodes thus beats one with a single node and water.
    return std::tuple(-ca.nodes, !ca.water, ca.y, ca.x) < std::tuple(-cb.nodes, !cb.water, cb.y, cb.x);
  });
  std::vector<rect> taken;
  std::vector<bool> keep(marks.size());
  for (size_t i : order) {
    const bonusMark& m = marks[i];
    // A cell is kept or dropped as a whole: if its badge collides, its square goes too.
    const bool clear = std::none_of(taken.begin(), taken.end(), [&](const rect& r) {
      return marksMeet(r, m.node) || marksMeet(r, m.badge);
    });
    if (!clear) continue;
    keep[i] = true;
    for (const rect& r : {m.node, m.badge})
      if (r.w > 0) taken.push_back(r);
  }
  const asMapMarks noted;
  // Kept markers of different cells do not overlap, so drawing them in list order instead of rank
  // order changes nothing.
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!keep[i]) continue;
    const bonusMark& m = marks[i];
    if (const rect& q = m.node; q.w > 0) {
      fillRect(dst, q.x, q.y, q.w, q.h, bonusGreen);
      strokeRect(dst, q.x, q.y, q.w, q.h, 1, nodeEdge);
      noteLayout(layoutNote::widget, q, clipOf(dst), "node marker");
      if (pic && pic.width() > 0) {
        // Scales the picture to the square's width less 3 pixels on either side; the height
        // follows in proportion.
        const double k = (size - 6) / pic.width();
        engine::DrawImageOptions op;
        op.geoM.scale(k, k);
        op.geoM.translate(q.x + 3, q.y + 2);
        dst.drawImage(pic, op);
      }
      const std::string n = fmt::format("+{}", m.c->nodes);
      const double t = std::max(11.0, 0.42 * size);
      const double tx = q.x + size - 3 - textWidth(n, t), ty = q.y + size - t - 3;
      // A black copy one pixel lower and to the right keeps the white count readable on the
      // picture.
      drawText(dst, n, tx + 1, ty + 1, t, RGBA{0, 0, 0, 255});
      drawText(dst, n, tx, ty, t, RGBA{255, 255, 255, 255});
    }
    if (const rect& b = m.badge; b.w > 0) {
      fillRect(dst, b.x, b.y, b.w, b.h, waterFill);
      strokeRect(dst, b.x, b.y, b.w, b.h, 1, waterEdge);
      noteLayout(layoutNote::widget, b, clipOf(dst), "water badge");
      drawText(dst, pct, b.x + 4, b.y + 2, wt, RGBA{255, 255, 255, 255});
    }
  }
}

// Describes the bonuses a role can earn in general, without a cell. A role that is no production
// site gives an empty list, and a bonus the rules set to nothing gets no line.
std::vector<tipLine> siteBonusLines(const playScene& s, std::string_view role) {
  std::vector<tipLine> out;
  auto it = game::siteInfo.find(role);
  if (it == game::siteInfo.end() || !s.cat) return out;
  const game::Income one = s.cat->SiteIncome(role, 1, 1, false);
  if (one.Nodes > 0)
    out.push_back({lang::T("buildmenu.each_s_beside_it", natureWord(it->second.Node, 1)),
                   lang::T("buildmenu.s_s_s_per_worker", amt(one.Nodes), it->second.Resource, "hour"), colGood});
  if (s.cat->HasWaterBonus(role))
    out.push_back({lang::T("buildmenu.water_within_reach"),
                   lang::T("buildmenu.d_faster", s.cat->Book.Economy.Collection.WaterBonusPct), colGood});
  return out;
}

// Sums up what this one cell earns. Nodes are shown with their count, but water as one percentage:
// three water tiles in reach give the same text as one.
std::string siteBonusIcons(const playScene& s, std::string_view role, int32_t x, int32_t y) {
  if (!game::siteInfo.contains(role)) return {};
  const bonusTilesOut t = bonusTiles(s, role, x, y);
  const int32_t node = game::SiteNode(role);
  std::vector<std::string> parts;
  if (node != 0 && !t.nodes.empty())
    parts.push_back(fmt::format("\xEE\x80\x80res:nature{}\xEE\x80\x81 x{}", node, t.nodes.size()));
  if (!t.water.empty() && s.cat && s.cat->HasWaterBonus(role))
    parts.push_back(fmt::format("\xEE\x80\x80res:water\xEE\x80\x81 +{}%", s.cat->Book.Economy.Collection.WaterBonusPct));
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "     ") + p;
  return out;
}

// ---- the phone's pick ----

std::pair<rect, rect> pickRects(const playScene& s, const Game& g, int32_t x, int32_t y, rect mapN) {
  const double k = std::max(1.0, g.k);
  const pt p = s.screenOf(x, y, mapN);
  const double c = s.cell;
  // Places the buttons above the cell. With the cell at 300 and 40 high, top is 300 - 46 - 44 =
  // 210, so they end at 254, clear of the cell's upper edge at 280. Too close to the map's top,
  // they go below the cell instead.
  double top = p.y / k - 1.15 * c / k - 44;
  if (top < mapN.y / k + 4) top = p.y / k + 0.65 * c / k;
  // The pair is 100 wide, 44 + 12 + 44, so 104 leaves 4 at the right edge. The inner max matters
  // on a map narrower than 108, where the upper bound would fall below the lower one and
  // std::clamp would be undefined.
  const double left = std::clamp(p.x / k - 50, mapN.x / k + 4, std::max(mapN.x / k + 4, mapN.x / k + mapN.w / k - 104));
  return {rect{left, top, 44, 44}, rect{left + 56, top, 44, 44}};
}

void drawBuildPick(playScene& s, Game& g, Image& dst, const game::CatObject& o, const game::Player& me, rect mapN) {
  buildState& b = buildOf(s);
  const auto [tick, cross] = pickRects(s, g, b.buildPick.x, b.buildPick.y, mapN);
  // The presses are noted while drawing in interface units and acted on after uiSpace has
  // returned, so the mark is not cleared halfway through.
  bool tickHit = false, crossHit = false;
  g.uiSpace([&] {
    for (const auto& [r, c] : {std::pair{tick, tickCol}, std::pair{cross, crossCol}}) {
      fillRect(dst, r.x, r.y, r.w, r.h, c);
      strokeRect(dst, r.x, r.y, r.w, r.h, 2, colGold);
    }
    const double tx = tick.x + 22, ty = tick.y + 22, cx = cross.x + 22, cy = cross.y + 22;
    vecStrokeLine(dst, float(tx - 11), float(ty + 1), float(tx - 3), float(ty + 9), 5, colText, true);
    vecStrokeLine(dst, float(tx - 3), float(ty + 9), float(tx + 12), float(ty - 9), 5, colText, true);
    vecStrokeLine(dst, float(cx - 10), float(cy - 10), float(cx + 10), float(cy + 10), 5, colText, true);
    vecStrokeLine(dst, float(cx - 10), float(cy + 10), float(cx + 10), float(cy - 10), 5, colText, true);
    kit.note("buildpick.tick", tick);
    kit.note("buildpick.cross", cross);
    // The cross is asked first, and the tick counts only if the cross was not hit, so one press
    // cannot both cancel and confirm.
    crossHit = clicked(cross);
    tickHit = !crossHit && clicked(tick);
  });
  if (crossHit) b.buildPick = {};
  else if (tickHit) confirmPick(s, o, me);
}

// Repeats the checks of tryPlace, because the cell and the stores may have changed between the tap
// and the tick.
void confirmPick(playScene& s, const game::CatObject& o, const game::Player& me) {
  buildState& b = buildOf(s);
  // Copied out, because the mark may be cleared below.
  const int32_t x = b.buildPick.x, y = b.buildPick.y;
  if (auto [ok, why] = canBuildKindAt(s, me, o, x, y); !ok) {
    s.sayBad(lang::T("buildmenu.a_s_cannot_go_there_s", o.Name, why));
    b.buildPick = {};
    return;
  }
  const auto [price, free] = buildPrice(s, o, me);
  // Unlike a blocked cell, a shortage leaves the mark in place, so the player can press the tick
  // again once the resources are there.
  if (!free && anyOf(missingOf(&me, price))) {
    notEnough(s, missingOf(&me, price), 0);
    return;
  }
  askBuildHere(s, o, x, y, price, free);
}

}  // namespace qm::desk
