// Settlers and castle relocation on the world side, over the start zones the
// world serves to newcomers (join-zones.json): "settler_zones" lists the
// zones as one castle sees them (how full, who is there, whether a settler
// or a moved castle may go, how far they are from the asker's zones),
// "settler_areas" reads one zone's grid, "send_settler" founds a castle with
// a ready settler, "relocate_check" tells whether a castle may move now and
// how many troop orders the move cancels, and "item_use" of a Relocation
// Pack moves a castle with its buildings (never its troops) to a free area.
// The staff move ("admin_move") is here too: only a super administrator
// with two-factor sign-in moves things, as for every staff order inside a
// world, and only nature and ordinary buildings.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Reads a missing or unreadable integer as 0, which suits sums and comparisons. Where absent must
// differ from 0, as with target cells and entity ids, the code below calls intOf and tests the
// optional.
std::int64_t num(const json& j, const char* key) { return intOf(j, key).value_or(0); }

// The pointer leads into wz.zones itself, so callers can change the zone's taken areas through it.
// It is null when no zone has the number.
JoinZone* zoneOf(WorldZones& wz, std::int64_t number) {
  auto it = std::find_if(wz.zones.begin(), wz.zones.end(), [&](const JoinZone& z) { return z.number == number; });
  return it == wz.zones.end() ? nullptr : &*it;
}

// Counts every entry of taken, ruined castles and ownerless villages included: a grid of size 4
// with 5 entries has 16 - 5 = 11 free areas.
int freeAreas(const JoinZone& z) { return z.size * z.size - static_cast<int>(z.taken.size()); }

// Scans row by row, column first within a row: with only (0, 0) taken the answer is column 1 of
// row 0. Keys in taken are (column, row), in that order.
std::optional<std::pair<int, int>> firstFreeArea(const JoinZone& z) {
  for (int row = 0; row < z.size; ++row)
    for (int col = 0; col < z.size; ++col)
      if (!z.taken.contains({col, row})) return std::pair{col, row};
  return std::nullopt;
}

// The zones where the account holds a castle area.
std::vector<const JoinZone*> zonesOfAccount(const WorldZones& wz, std::uint64_t account) {
  // Holds pointers into wz.zones, so the result is good only while that container keeps its
  // elements in place.
  std::vector<const JoinZone*> out;
  for (const JoinZone& z : wz.zones)
    if (std::any_of(z.taken.begin(), z.taken.end(), [&](const auto& t) { return t.second.owner == account; }))
      out.push_back(&z);
  return out;
}

// More than one zone from every zone where the account has castles.
bool farFrom(const std::vector<const JoinZone*>& mine, const JoinZone& z) {
  // An account without castles has nothing to be far from. Without this line all_of over an empty
  // list would yield true and every zone would count as far.
  if (mine.empty()) return false;
  // Distance is the larger of the two grid offsets, so diagonal neighbours are near: from (0, 0),
  // zone (1, 1) is at distance 1 and not far, while (2, 0) is. One near zone of the account's is
  // enough to make the answer false.
  return std::all_of(mine.begin(), mine.end(),
                     [&](const JoinZone* m) { return std::max(std::abs(m->gx - z.gx), std::abs(m->gy - z.gy)) > 1; });
}

// The staff rule of the world's tools: two-factor sign-in and super admin.
bool actsAsStaff(const WorldAccount& a, const std::string& world) { return staffMay(a, world, kSuperAdminOnly); }

// An empire's tag in front of a name: "[", the tag, "]" and more.
bool empireTagged(const std::string& name) {
  return name.size() > 2 && name.front() == '[' && name.find(']') != std::string::npos;
}

}  // namespace

// Decides what belongs to a castle's town: buildings of the same owner in the square around it.
// With radius 2 and a castle at (10, 10), that is x and y from 8 to 12. The castle itself passes,
// so relocateUseL moves it in the same loop as its buildings, and townBusyL tests the same set.
bool WorldServer::Impl::movesWithL(const WorldMap& m, const json& e, std::uint64_t castle, int radius) const {
  auto c = m.entities.find(castle);
  if (c == m.entities.end() || textOf(e, "class") != "building" || num(e, "owner") != num(c->second, "owner"))
    return false;
  return std::abs(num(e, "x") - num(c->second, "x")) <= radius && std::abs(num(e, "y") - num(c->second, "y")) <= radius;
}

// No value means the op is not one of these five, while a refusal is an ordinary answer in the
// outbox. The checks run from general to specific, and each op returns as soon as it has what it
// needs, so the order of the blocks decides which refusals an op can get.
std::optional<Outbox> WorldServer::Impl::settlerOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                       const json& id, const json& m) {
  if (op != "relocate_check" && op != "settler_zones" && op != "settler_areas" && op != "send_settler" &&
      op != "admin_move")
    return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view message) {
    return Outbox{{sid, refusal(id, code, message)}};
  };
  WorldMap& map = mapOf(s.world);
  const auto me = static_cast<std::int64_t>(s.account);

  // Handled before the player lookup below, so staff can move things in a world where they do not
  // play.
  if (op == "admin_move") {
    if (!actsAsStaff(s.who, s.world)) return refuse("forbidden", "world: only staff may move things");
    auto eid = intOf(m, "entity");
    // The id is tested for being positive before the cast, since a negative number would turn into
    // a huge unsigned one.
    auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
    if (it == map.entities.end()) return refuse("not_found", "world: there is no such thing");
    // A staff move takes nature and ordinary buildings: never a castle, an
    // empire's building or structure, a unit or anything else.
    const json& e = it->second;
    const std::string cls = textOf(e, "class");
    const std::int64_t owner = num(e, "owner");
    // Nature passes at once. A building must pass all four tests: no castle by role, no castle by
    // the map's castleTypes, an owner outside the inclusive number range, and no empire tag in its
    // name.
    const bool ordinary = cls == "nature" ||
                          (cls == "building" && roleOfL(num(e, "type")) != "castle" && !map.castleTypes.contains(num(e, "type")) &&
                           !(owner >= 0xF0000001LL && owner <= 0xFFFFFFFDLL) && !empireTagged(textOf(e, "name")));
    if (!ordinary) return refuse("not_movable", "world: a staff move takes nature and ordinary buildings only");
    auto tx = intOf(m, "to_x"), ty = intOf(m, "to_y");
    if (!tx || !ty || *tx < 0 || *ty < 0 || *tx >= map.width || *ty >= map.height)
      return refuse("bad_target", "world: that cell is outside the map");
    // Any entity blocks the cell, whatever its class. The moved thing is in the map too, so a move
    // to the cell it already stands on is refused as "occupied".
    for (const auto& [oid, o] : map.entities)
      if (num(o, "x") == *tx && num(o, "y") == *ty) return refuse("occupied", "world: that cell is taken");
    // The new cell is written to a copy, so the map still holds the old one when applyChangeL
    // takes over the change.
    json moved = it->second;
    moved["x"] = *tx, moved["y"] = *ty;
    Changed c;
    applyChangeL(s.world, "update", moved, c);
    Outbox out{{sid, resultOk(id, {{"entity", moved["id"]}, {"x", *tx}, {"y", *ty}})}};
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
    return out;
  }

  auto p = players.find({s.world, s.account});
  if (p == players.end()) return refuse("not_joined", "world: you do not play in this world");
  auto wz = zones.find(s.world);

  if (op == "settler_areas") {
    auto n = intOf(m, "n");
    // A missing "n", a world without zones and an unknown number all end in the same refusal. This
    // op asks for no castle, which is why it comes before the castle checks.
    JoinZone* z = n && wz != zones.end() ? zoneOf(wz->second, *n) : nullptr;
    if (!z) return refuse("unknown_zone", "world: there is no such zone");
    return Outbox{{sid, resultOk(id, zoneGridL(s.world, *z, s.account))}};
  }

  // The other orders name one of the asker's castles.
  auto eid = intOf(m, "entity");
  auto cit = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (cit == map.entities.end()) return refuse("not_found", "world: there is no such castle");
  // A copy, not a reference: send_settler still reads the castle's id and settler count from it
  // after the map has changed.
  const json castle = cit->second;
  if (num(castle, "owner") != me) return refuse("forbidden", "world: that castle is not yours");
  if (textOf(castle, "class") != "building" || roleOfL(num(castle, "type")) != "castle")
    return refuse("not_castle", "world: that is no castle");
  const int radius = castleRadiusL(s.world);

  if (op == "relocate_check") {
    // The same test that relocateUseL applies before a move, so the check and the move agree as
    // long as the town does not change in between.
    const std::string why = townBusyL(s.world, castle, radius);
    // Troops of the asker's whose journey ends in the castle's area.
    std::int64_t orders = 0;
    for (const auto& [uid, u] : map.entities) {
      const json& mv = memberOf(u, "move");
      if (textOf(u, "class") != "unit" || num(u, "owner") != me || !mv.is_object()) continue;
      // Adds 1 for each journey that ends inside the castle's square. With radius 2 and a castle
      // at (10, 10), a target of (12, 9) counts and (13, 10) does not. Units that stand still have
      // no "move" object and were skipped above.
      orders += std::abs(num(mv, "to_x") - num(castle, "x")) <= radius && std::abs(num(mv, "to_y") - num(castle, "y")) <= radius;
    }
    json d = {{"ok", why.empty()}, {"orders", orders}};
    if (!why.empty()) d["reason"] = why;
    return Outbox{{sid, resultOk(id, d)}};
  }

  // Placed after relocate_check, which therefore also answers in a world without start zones.
  if (wz == zones.end() || wz->second.zones.empty()) return refuse("no_zones", "world: this world has no zones to settle");
  const std::vector<const JoinZone*> mine = zonesOfAccount(wz->second, s.account);

  if (op == "settler_zones") {
    const std::string empire = empireOfL(s.world, s.account);
    json list = json::array(), marks = json::array();
    int size = 1;
    std::optional<int> deflt;
    for (const JoinZone& z : wz->second.zones) {
      // A set, so a player with three castles in the zone counts once in "players" and once at
      // most in "enemies".
      std::set<std::uint64_t> who;
      int villages = 0, mineHere = 0, empireHere = 0, enemies = 0;
      for (const auto& [at, h] : z.taken) {
        // Ruins add nothing to players, villages or marks, yet they still fill their area in
        // "percent" and in freeAreas.
        if (h.ruined) continue;
        if (h.owner == 0) {
          ++villages;
          continue;
        }
        who.insert(h.owner);
        if (h.owner == s.account) {
          ++mineHere;
          marks.push_back({{"zone", z.number}, {"col", at.first}, {"row", at.second}, {"kind", "own"}});
        } else if (!empire.empty() && empireOfL(s.world, h.owner) == empire) {
          ++empireHere;
          marks.push_back({{"zone", z.number}, {"col", at.first}, {"row", at.second}, {"kind", "ally"}});
        }
      }
      for (std::uint64_t o : who) {
        const std::string rel = relationL(s.world, s.account, o);
        enemies += rel == "enemy" || rel == "war";
      }
      const bool eligible = freeAreas(z) > 0;
      // The first zone in list order with a free area becomes the default and stays it. It is set
      // before the zone's own entry is built, so that entry can already carry "default".
      if (eligible && !deflt) deflt = z.number;
      const int players = static_cast<int>(who.size());
      // The largest grid edge among the zones, and never below 1.
      size = std::max(size, z.size);
      // "percent" is the filled share of the grid: 4 taken areas of a size 4 grid give 25.0.
      // "enemy_warn" needs more than 40 percent of the players to be enemies, in whole numbers:
      // with 5 players, 2 enemies give 20 > 20 and no warning, 3 give 30 > 20 and a warning. The
      // asker counts among the players when holding a castle there.
      json zj = {{"number", z.number},
                 {"name", z.name},
                 {"percent", double(z.taken.size()) * 100.0 / double(z.size * z.size)},
                 {"open_to_new", true},
                 {"mine", mineHere},
                 {"eligible", eligible},
                 {"default", eligible && deflt == z.number},
                 {"players", players},
                 {"recommended", z.recommended},
                 {"villages", villages},
                 {"empire_castles", empireHere},
                 {"enemies", enemies},
                 {"enemy_warn", players > 0 && enemies * 10 > players * 4},
                 {"far", farFrom(mine, z)},
                 {"gx", z.gx},
                 {"gy", z.gy}};
      if (!eligible) zj["reason"] = "every castle area there is taken";
      list.push_back(std::move(zj));
    }
    // "default_zone" is 0 when no zone has a free area. "limit" prefers the player's own
    // "max_castles" and falls back to the settlers section of the world's rule book.
    json d = {{"zones", list},
              {"default_zone", deflt.value_or(0)},
              {"ready", num(castle, "ready_settlers")},
              {"castles", memberOf(p->second, "castles").size()},
              {"limit", intOf(p->second, "max_castles").value_or(num(memberOf(bookOfL(s.world), "settlers"), "max_castles"))},
              {"marks", marks},
              {"size", size}};
    if (!empire.empty()) d["empire"] = empire;
    if (wz->second.placement) d["placement"] = *wz->second.placement;
    return Outbox{{sid, resultOk(id, d)}};
  }

  // ---- send_settler ----
  if (num(castle, "ready_settlers") <= 0) return refuse("no_settler", "world: no settler is ready in this castle");
  JoinZone* z = zoneOf(wz->second, num(m, "n"));
  // The contains test matters because num reads a missing "n" as 0, which could otherwise pick a
  // zone numbered 0.
  if (!z || !m.contains("n")) return refuse("unknown_zone", "world: there is no such zone");
  if (freeAreas(*z) <= 0) return refuse("zone_full", "world: every castle area of that zone is taken");
  // Only the rule "chosen" lets the player name an area, and then the area is required. Under
  // another rule, or none, naming one is refused and the first free area is used.
  const bool chosen = wz->second.placement == "chosen";
  std::optional<std::pair<int, int>> at;
  if (auto aj = m.find("area"); aj != m.end() && !aj->is_null()) {
    if (!chosen) return refuse("bad_area", "world: this world places castles itself");
    auto col = intOf(*aj, "col"), row = intOf(*aj, "row");
    if (!col || !row || *col < 0 || *row < 0 || *col >= z->size || *row >= z->size)
      return refuse("bad_area", "world: that castle area is not in the zone's grid");
    at = std::pair{int(*col), int(*row)};
    if (z->taken.contains(*at)) return refuse("area_taken", "world: a castle stands in that area already");
  } else if (chosen) {
    return refuse("bad_area", "world: choose the castle area in this world");
  } else {
    // Always finds an area, because a zone with no free one was refused above. The later reads of
    // *at depend on that.
    at = firstFreeArea(*z);
  }
  auto confirm = m.find("confirm_far");
  // Only a real boolean true confirms. The type is tested first because get<bool> throws on other
  // types.
  const bool confirmed = confirm != m.end() && confirm->is_boolean() && confirm->get<bool>();
  if (farFrom(mine, *z) && !confirmed)
    return refuse("settler_far", "world: that zone is very far away from your castles");
  const int race = static_cast<int>(num(p->second, "race"));
  const std::optional<std::pair<int, int>> cell = foundCastleL(s.world, z, at, s.account, race > 0 ? race : 1);
  if (!cell) return refuse("no_room", "world: there is no room for a castle there");
  // Marks the area as taken only once the castle stands, so a "no_room" refusal leaves it free.
  z->taken[*at] = AreaHolder{s.account};
  // foundCastleL returns a cell and not an id, so the new castle is looked up by its cell. The
  // castleAreas entry lets relocateUseL free this area if the castle moves later.
  for (const auto& [nid, e] : map.entities)
    if (num(e, "x") == cell->first && num(e, "y") == cell->second) castleAreas[{s.world, nid}] = {z->number, at->first, at->second};
  Changed left;
  // A patch with only the id and the changed member: a castle with 3 ready settlers goes to 2.
  applyChangeL(s.world, "update", {{"id", castle["id"]}, {"ready_settlers", num(castle, "ready_settlers") - 1}}, left);
  json& rec = p->second;
  if (!rec["castles"].is_array()) rec["castles"] = json::array();
  // relocateUseL finds this entry again by its "x" and "y", so these must stay equal to the
  // castle's cell.
  rec["castles"].push_back({{"zone", zoneOfCell(map, cell->first, cell->second)}, {"x", cell->first}, {"y", cell->second},
                            {"col", at->first}, {"row", at->second}});
  Outbox out{{sid, resultOk(id, {{"zone", z->number}, {"x", cell->first}, {"y", cell->second}})}};
  for (auto& o : pushChangesL(s.world, {left}, false)) out.push_back(std::move(o));
  // Built after the castles list has grown, so the pushed record includes the new castle. It goes
  // out last, behind the answer and the map changes.
  out.push_back({sid, json{{"type", "me"}, {"player", meRecordL(s.world, s.account)}}.dump()});
  return out;
}

// Returns the reason as words for the player, or an empty string when nothing holds the castle
// back. The first reason found wins, with the castle's own research tested before the town's
// buildings.
std::string WorldServer::Impl::townBusyL(const std::string& world, const json& castle, int radius) {
  if (const json& r = memberOf(castle, "researching"); r.is_array() && !r.empty())
    return "research is running in the castle";
  const WorldMap& map = mapOf(world);
  const std::int64_t now = opts.now();
  for (const auto& [bid, b] : map.entities) {
    if (!movesWithL(map, b, static_cast<std::uint64_t>(num(castle, "id")), radius)) continue;
    // A building whose "ready_at" equals the current time counts as finished.
    if (num(b, "ready_at") > now) return "a building of its town is still at work";
    const json& jobs = memberOf(b, "jobs");
    // Either sign of a queue is enough: a positive "queue" count or a jobs array with entries.
    if (num(b, "queue") > 0 || (jobs.is_array() && !jobs.empty())) return "a queue of its town is running";
    const json& rq = memberOf(b, "research_queue");
    if (num(b, "research") != 0 || (rq.is_array() && !rq.empty())) return "research is running in its town";
  }
  return {};
}

// Checks everything first, then moves the town, then updates the area books and the player's
// record, and only then uses up the item. A refusal therefore costs no pack and leaves the map as
// it was.
WorldServer::Impl::PanelAnswer WorldServer::Impl::relocateUseL(const Sock& s, const json& order) {
  PanelAnswer a;
  // Set before the checks, so a refusal also counts as handled.
  a.handled = true;
  auto refuse = [&](const char* code, std::string message) {
    a.code = code;
    a.message = std::move(message);
    return a;
  };
  auto on = order.find("on_spot");
  if (on == order.end() || !on->is_boolean() || !on->get<bool>())
    return refuse("bad_order", "world: this item is used on the map");
  if (ItemCheck c = itemCheckL(s, "relocation"); !c.code.empty()) return refuse(c.code.c_str(), c.message);
  WorldMap& map = mapOf(s.world);
  const auto me = static_cast<std::int64_t>(s.account);
  auto eid = intOf(order, "entity");
  auto cit = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (cit == map.entities.end()) return refuse("not_found", "world: there is no such castle");
  // This copy must keep the old position: the offset is taken from it, and after the move the
  // player's castles entry is found by it.
  const json castle = cit->second;
  const std::uint64_t cid = cit->first;
  if (num(castle, "owner") != me) return refuse("forbidden", "world: that castle is not yours");
  if (textOf(castle, "class") != "building" || roleOfL(num(castle, "type")) != "castle")
    return refuse("not_castle", "world: that is no castle");
  const int radius = castleRadiusL(s.world);
  if (std::string why = townBusyL(s.world, castle, radius); !why.empty()) return refuse("busy", "world: " + why);
  auto wz = zones.find(s.world);
  JoinZone* z = wz != zones.end() && order.contains("n") ? zoneOf(wz->second, num(order, "n")) : nullptr;
  if (!z) return refuse("unknown_zone", "world: there is no such zone");
  // Here "x" and "y" are a column and row of the zone's grid, not map cells. castleSiteL turns
  // them into the map cell.
  auto col = intOf(order, "x"), row = intOf(order, "y");
  if (!col || !row || *col < 0 || *row < 0 || *col >= z->size || *row >= z->size)
    return refuse("bad_area", "world: that castle area is not in the zone's grid");
  const std::pair<int, int> at{int(*col), int(*row)};
  if (z->taken.contains(at)) return refuse("area_taken", "world: a castle stands in that area already");
  const std::optional<std::pair<int, int>> site = castleSiteL(s.world, z, at, cid);
  if (!site) return refuse("no_room", "world: there is no room for the castle there");

  // The castle and its buildings move by one offset; nature on their new
  // cells is cleared; troops stay where they are.
  const std::int64_t dx = site->first - num(castle, "x"), dy = site->second - num(castle, "y");
  // Everything is collected before anything is applied, since removing entities while looping over
  // the map would break the loop. A castle going from (10, 10) to (40, 25) has the offset (30,
  // 15), so its building at (11, 9) lands on (41, 24).
  std::vector<json> moving;
  std::set<std::pair<std::int64_t, std::int64_t>> dest;
  for (const auto& [bid, b] : map.entities)
    if (movesWithL(map, b, cid, radius)) {
      json to = b;
      to["x"] = num(b, "x") + dx, to["y"] = num(b, "y") + dy;
      dest.insert({num(to, "x"), num(to, "y")});
      moving.push_back(std::move(to));
    }
  std::vector<Changed> changes;
  std::vector<json> cleared;
  for (const auto& [nid, e] : map.entities)
    if (textOf(e, "class") == "nature" && dest.contains({num(e, "x"), num(e, "y")})) cleared.push_back(e);
  // Nature goes first, so in the list of changes a cell is cleared before a building arrives on
  // it.
  for (const json& e : cleared) {
    Changed c;
    applyChangeL(s.world, "remove", e, c);
    changes.push_back(std::move(c));
  }
  for (const json& e : moving) {
    Changed c;
    applyChangeL(s.world, "update", e, c);
    changes.push_back(std::move(c));
  }
  // The castle areas and the player's record follow.
  if (auto old = castleAreas.find({s.world, cid}); old != castleAreas.end()) {
    // The old area must be freed before castleAreas is overwritten below. Afterwards the entry
    // would name the new area, and the old one would stay taken.
    if (JoinZone* oz = zoneOf(wz->second, std::get<0>(old->second)))
      oz->taken.erase({std::get<1>(old->second), std::get<2>(old->second)});
  }
  z->taken[at] = AreaHolder{s.account};
  castleAreas[{s.world, cid}] = {z->number, at.first, at.second};
  if (auto p = players.find({s.world, s.account}); p != players.end())
    for (json& c : p->second["castles"])
      if (c.is_object() && num(c, "x") == num(castle, "x") && num(c, "y") == num(castle, "y"))
        c = {{"zone", zoneOfCell(map, site->first, site->second)}, {"x", site->first}, {"y", site->second},
             {"col", at.first}, {"row", at.second}};

  a.data = itemUsedL(s, "relocation");
  // The mode affects only the pushes, as the world has changed by now. "late" builds them at once
  // and keeps them for releaseRelocation, "never" drops them, and any other mode hands the changes
  // back with the answer, ahead of it when the mode is "first".
  if (relocPush == "late")
    for (auto& o : pushChangesL(s.world, changes, false)) relocHeld.push_back(std::move(o));
  else if (relocPush != "never")
    a.changed = std::move(changes), a.changedFirst = relocPush == "first";
  return a;
}

bool WorldServer::patchItem(const std::string& id, const json& fields) {
  std::lock_guard lk(impl_->mu);
  if (!impl_->inventoryDef || !fields.is_object()) return false;
  auto l = impl_->inventoryDef->find("items");
  if (l == impl_->inventoryDef->end() || !l->is_array()) return false;
  for (json& it : *l)
    if (it.is_object() && it.value("id", std::string()) == id) {
      // merge_patch replaces the members given, merges nested objects and deletes members set to
      // null. Only the first item with the id is changed.
      it.merge_patch(fields);
      return true;
    }
  return false;
}

void WorldServer::grantItem(std::uint64_t account, const std::string& item, std::int64_t n) {
  // Does nothing when no grantItem callback was supplied. The callback runs without this function
  // taking mu.
  if (impl_->opts.grantItem) impl_->opts.grantItem(account, item, n);
}

void WorldServer::relocationPush(const std::string& mode) {
  std::lock_guard lk(impl_->mu);
  // Stays in force for all later relocations until set again. The text is not checked: an unknown
  // mode acts like "".
  impl_->relocPush = mode;
}

void WorldServer::releaseRelocation() {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    // Takes the held pushes and leaves the list empty, so a second call sends nothing new. The
    // lock ends with this block, before post is called.
    out = std::exchange(impl_->relocHeld, {});
  }
  impl_->post(std::move(out));
}

}  // namespace qm::peer
