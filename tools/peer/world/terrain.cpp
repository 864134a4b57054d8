// The terrain cell actions of a castle area ("terrain_info", "terrain"):
// clearing and planting trees, digging, filling, backfilling and restoring
// lake tiles. Each castle's record of what was changed (dug, cleared and
// backfilled cells) starts from the map fixture's "terrain" (castle id ->
// cells) and lives with the world; the rights come from the castle's own
// techs and the rule book's "terrain" section, as the world server checks
// them.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kTreeType = 1, kWaterType = 194;

// A missing or non-integer value reads as 0, and the rules below lean on that: no tech key means
// no tech is needed, while no dug_water_max means no digging at all.
std::int64_t tNum(const json& j, const char* key) { return intOf(j, key).value_or(0); }
using TCell = std::pair<std::int64_t, std::int64_t>;

// Replies carry cells as objects with x and y, while the fixture read by tCellsOf holds them as
// two-number arrays, so this output cannot be fed back through tCellsOf.
json tCellsJson(const std::vector<TCell>& cells) {
  json out = json::array();
  for (auto [x, y] : cells) out.push_back({{"x", x}, {"y", y}});
  return out;
}
// Entries that are not exactly two integers are skipped rather than refused, and anything but an
// array gives an empty list.
std::vector<TCell> tCellsOf(const json& j) {
  std::vector<TCell> out;
  if (j.is_array())
    for (const json& c : j)
      if (c.is_array() && c.size() == 2 && c[0].is_number_integer() && c[1].is_number_integer())
        out.emplace_back(c[0].get<std::int64_t>(), c[1].get<std::int64_t>());
  return out;
}
bool tHas(const std::vector<TCell>& cells, TCell c) { return std::find(cells.begin(), cells.end(), c) != cells.end(); }
// Erases every equal entry, so a cell listed twice in the fixture is still gone after one drop.
void tDrop(std::vector<TCell>& cells, TCell c) { std::erase(cells, c); }

}  // namespace

// The fixture seeds a castle's record only on the first call for that world and castle. Later
// calls return the live record, so a list that has been emptied by play is not filled again from
// the fixture.
WorldServer::Impl::TerrainBook& WorldServer::Impl::terrainBookL(const std::string& world, std::uint64_t castle) {
  auto [it, fresh] = terrainBooks.try_emplace({world, castle});
  if (fresh) {
    const json& seed = memberOf(memberOf(mapFixtureExtras(opts.mapFile), "terrain"), std::to_string(castle).c_str());
    it->second.dug = tCellsOf(memberOf(seed, "dug"));
    it->second.cleared = tCellsOf(memberOf(seed, "cleared"));
    it->second.backfilled = tCellsOf(memberOf(seed, "backfilled"));
  }
  return it->second;
}

// An empty optional means the order is not a terrain order; a refusal is still an answer and comes
// back as an Outbox. In each action every check comes before the first change, so a refused order
// leaves both the map and the castle's lists as they were.
std::optional<Outbox> WorldServer::Impl::terrainOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                       const json& id, const json& m) {
  if (op != "terrain_info" && op != "terrain") return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) {
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", msg}}.dump()}};
  };
  if (!players.contains({s.world, s.account})) return refuse("not_joined", "world: you do not play in this world");
  WorldMap& map = mapOf(s.world);
  const auto mine = static_cast<std::int64_t>(s.account);
  auto x = intOf(m, "x"), y = intOf(m, "y");
  // Valid cells run from 0 to width - 1 and height - 1; an order lacking either coordinate gets
  // the same refusal, terrain_info included.
  if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
    return refuse("bad_target", "world: that cell is outside the map");
  const json book = bookOfL(s.world);
  const std::int64_t radius = tNum(memberOf(book, "castle"), "radius");
  // The asker's castle whose area holds the cell: the lowest id, as the world picks it.
  const json* castle = nullptr;
  // The area is a square, not a circle: with radius 3 a castle at 10,10 holds 13,7 but not 14,10.
  // Where two of the asker's areas overlap, the castle found first alone supplies the techs, the
  // dig limit and the record, even if the other one knows more.
  for (const auto& [cid, c] : map.entities)
    if (textOf(c, "class") == "building" && tNum(c, "owner") == mine && map.castleTypes.contains(tNum(c, "type")) &&
        std::abs(tNum(c, "x") - *x) <= radius && std::abs(tNum(c, "y") - *y) <= radius) {
      castle = &c;
      break;
    }
  if (!castle) return refuse("outside_area", "world: that cell is not in one of your castle areas");
  const std::uint64_t cid = static_cast<std::uint64_t>(tNum(*castle, "id"));
  const json& rules = memberOf(book, "terrain");
  // A rule of 0 or an absent one grants the right to every castle; otherwise the tech must be
  // listed in this castle's own techs.
  auto knows = [&](const char* key) {
    const std::int64_t tech = tNum(rules, key);
    if (tech == 0) return true;
    const json& techs = memberOf(*castle, "techs");
    return techs.is_array() && std::any_of(techs.begin(), techs.end(), [&](const json& t) {
             return t.is_number_integer() && t.get<std::int64_t>() == tech;
           });
  };
  // A dig limit of 0 turns off canDig whatever the techs say, and fill_water depends on canDig
  // too.
  const bool canClear = knows("clear_tree_tech"), canDig = knows("dig_water_tech") && tNum(rules, "dug_water_max") > 0;
  const bool canNextTo = knows("dig_connected_tech"), canBackfill = knows("backfill_tech");
  TerrainBook& tb = terrainBookL(s.world, cid);
  const std::int64_t dugMax = tNum(rules, "dug_water_max");
  if (op == "terrain_info")
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", true},
                             {"data", {{"castle", cid}, {"dug", tCellsJson(tb.dug)}, {"cleared", tCellsJson(tb.cleared)},
                                       {"dug_max", dugMax}, {"can_clear", canClear}, {"can_dig", canDig},
                                       {"can_dig_next_to", canNextTo}, {"backfilled", tCellsJson(tb.backfilled)},
                                       {"can_backfill", canBackfill}}}}
                            .dump()}};

  const TCell cell{*x, *y};
  std::vector<std::uint64_t> here;
  // Reservations are left out, so a reserved cell still counts as empty for planting, digging and
  // restoring.
  for (const auto& [eid, e] : map.entities)
    if (tNum(e, "x") == *x && tNum(e, "y") == *y && textOf(e, "class") != "reservation") here.push_back(eid);
  // Returns 0 when nothing matches. Call it before changing the map: indexing the entities with an
  // id that has since been removed would insert an empty record.
  auto natureHere = [&](std::int64_t type) -> std::uint64_t {
    for (std::uint64_t eid : here)
      if (textOf(map.entities[eid], "class") == "nature" && tNum(map.entities[eid], "type") == type) return eid;
    return 0;
  };
  // Looks at the eight cells around the target, diagonals included, and counts natural water as
  // well as dug water.
  auto waterNextTo = [&] {
    for (const auto& [eid, e] : map.entities)
      if (textOf(e, "class") == "nature" && tNum(e, "type") == kWaterType && std::abs(tNum(e, "x") - *x) <= 1 &&
          std::abs(tNum(e, "y") - *y) <= 1 && !(tNum(e, "x") == *x && tNum(e, "y") == *y))
        return true;
    return false;
  };
  Changed change;
  auto removeIt = [&](std::uint64_t eid) {
    // A copy, so the record handed to applyChangeL does not depend on the stored entity that is
    // being removed.
    const json e = map.entities[eid];
    applyChangeL(s.world, "remove", e, change);
  };
  auto addNature = [&](std::int64_t type) {
    // Takes the first free id from 9500000 up: with 9500000 and 9500001 in use the new entity gets
    // 9500002. A replanted tree or restored lake tile therefore need not get its former id back.
    std::uint64_t nid = 9'500'000;
    while (map.entities.contains(nid)) ++nid;
    applyChangeL(s.world, "add", {{"id", nid}, {"type", type}, {"class", "nature"}, {"owner", 0}, {"x", *x}, {"y", *y}},
                 change);
  };
  const std::string text = textOf(m, "text");
  if (text == "clear_tree") {
    const std::uint64_t tree = natureHere(kTreeType);
    if (!tree) return refuse("not_found", "world: there is no tree there");
    if (!canClear) return refuse("needs_tech", "world: your castle has not learnt to clear trees");
    removeIt(tree);
    tb.cleared.push_back(cell);
  } else if (text == "plant_tree") {
    if (!canClear) return refuse("needs_tech", "world: your castle has not learnt to clear trees");
    // Planting only puts back a tree recorded as cleared, and drops the record so that each
    // clearing allows one replanting.
    if (!tHas(tb.cleared, cell)) return refuse("not_cleared", "world: no tree was cleared there");
    if (!here.empty()) return refuse("occupied", "world: something stands there");
    addNature(kTreeType);
    tDrop(tb.cleared, cell);
  } else if (text == "dig_water") {
    if (!canDig) return refuse("needs_tech", "world: your castle has not learnt to dig water");
    if (!here.empty()) return refuse("occupied", "world: something stands there");
    // With a limit of 3, the third tile is dug and a fourth is refused until one is filled or
    // backfilled.
    if (static_cast<std::int64_t>(tb.dug.size()) >= dugMax)
      return refuse("dug_max", fmt::format("world: this area already has {} dug lake tiles", dugMax));
    if (!canNextTo && waterNextTo()) return refuse("next_to_water", "world: a dug tile may not touch other water yet");
    addNature(kWaterType);
    tb.dug.push_back(cell);
  } else if (text == "fill_water") {
    const std::uint64_t water = natureHere(kWaterType);
    // Both tests are needed: water alone may be a natural lake tile, which only backfill_water may
    // remove.
    if (!water || !tHas(tb.dug, cell)) return refuse("not_dug", "world: you did not dig a lake tile there");
    if (!canDig) return refuse("needs_tech", "world: your castle has not learnt to dig water");
    removeIt(water);
    tDrop(tb.dug, cell);
  } else if (text == "backfill_water") {
    const std::uint64_t water = natureHere(kWaterType);
    if (!water) return refuse("not_found", "world: there is no lake tile there");
    if (!canBackfill) return refuse("needs_tech", "world: your castle has not learnt to backfill");
    removeIt(water);
    // A dug tile filled in frees its place in the dig limit until its water
    // comes back.
    if (tHas(tb.dug, cell)) {
      tDrop(tb.dug, cell);
      // backDug remembers that this water was dug, so restoring it counts against the limit again.
      // It is not seeded from the fixture, so cells backfilled there are restored as natural
      // water.
      tb.backDug.push_back(cell);
    }
    tb.backfilled.push_back(cell);
  } else if (text == "restore_water") {
    if (!canBackfill) return refuse("needs_tech", "world: your castle has not learnt to backfill");
    if (!tHas(tb.backfilled, cell)) return refuse("not_backfilled", "world: no lake tile was filled in there");
    if (!here.empty()) return refuse("occupied", "world: something stands there");
    const bool wasDug = tHas(tb.backDug, cell);
    // With a limit of 3 and three tiles dug, backfilling one and digging another brings the count
    // back to 3, so the first cannot be restored until a place is free. Natural water skips this
    // check.
    if (wasDug && static_cast<std::int64_t>(tb.dug.size()) >= dugMax)
      return refuse("dug_max", fmt::format("world: this area already has {} dug lake tiles", dugMax));
    addNature(kWaterType);
    tDrop(tb.backfilled, cell);
    if (wasDug) {
      tDrop(tb.backDug, cell);
      tb.dug.push_back(cell);
    }
  } else {
    return refuse("bad_text", fmt::format("world: there is no terrain change \"{}\"", text));
  }
  Outbox out{{sid, json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", {{"text", text}}}}.dump()}};
  // The asker's result goes first in the Outbox, followed by the messages for the single map
  // change the action made.
  for (auto& o : pushChangesL(s.world, {change}, false)) out.push_back(std::move(o));
  return out;
}

}  // namespace qm::peer
