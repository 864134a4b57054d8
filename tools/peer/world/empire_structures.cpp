// The empire's gates, bunkers and towers, and the castle areas of every
// empire (world/empire.cpp hands these routes over; `mu` held):
// GET "/api/empire/areas" and the POST actions "gate_use", "gate_toggle",
// "bunker_station", "bunker_release", "tower_look" and "tower_cancel".
// Each works on the asker's empire's buildings reply (empireBldL) and on
// the map, checked as the world checks it: the troop is the asker's, the
// gate is built, switched on and charged, a bunker takes no hero and only
// troops within 2 cells, the powers (M, or the leader) for the switch, the
// towers and another member's troop, the pool pays a tower's upkeep. A
// tower that looks shows its square to every member of the empire; its
// upkeep is due again every day and an unpaid one stops it.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <set>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kOneDayMs = 24LL * 3600 * 1000;
// Cells along one side of the square a tower shows, used when the reply's "tower_size" is missing
// or not above zero.
constexpr std::int64_t kDefaultTowerSize = 73;
// Counted on each axis separately, so the reach is a square of 5 by 5 cells with the bunker in the
// middle.
constexpr int kBunkerReach = 2;
constexpr std::int64_t kDefaultBunkerRoom = 6;

// An object without an "id" matches nothing, not even id 0.
bool sameId(const json& o, std::uint64_t id) {
  const auto v = intOf(o, "id");
  return v && static_cast<std::uint64_t>(*v) == id;
}

// A building of the reply by id and role, with the structure that holds it.
struct Found {
  // Both pointers are set together or both null, so callers test only `building`. They point into
  // the JSON passed to findBuilding and go stale once its "structures" or "buildings" arrays grow
  // or shrink.
  json* structure = nullptr;
  json* building = nullptr;
};
// The role has to match as well as the id: a bunker's id given to a gate action finds nothing and
// ends as a 404, not as a gate with odd fields.
Found findBuilding(json& b, std::uint64_t id, std::string_view role) {
  if (auto ss = b.find("structures"); ss != b.end() && ss->is_array())
    for (json& st : *ss)
      if (auto bs = st.find("buildings"); bs != st.end() && bs->is_array())
        for (json& bl : *bs)
          if (sameId(bl, id) && textOf(bl, "role") == role) return {&st, &bl};
  return {};
}

// A missing "ready_at" counts as 0, which means the building is finished.
bool built(const json& bl, std::int64_t now) { return intOf(bl, "ready_at").value_or(0) <= now; }

std::int64_t towerSide(const json& b) {
  const std::int64_t n = intOf(b, "tower_size").value_or(0);
  return n > 0 ? n : kDefaultTowerSize;
}

}  // namespace

// Sets the tower's area for each member on the roster at the time of the call, or removes it when
// `area` is empty. Areas are keyed by tower id, so a new look replaces the old square and leaves
// other towers alone. The map is changed inside the sightShiftL callback, and the caller must post
// the Outbox that comes back.
Outbox WorldServer::Impl::towerSightL(const std::string& world, const Empire& e, std::uint64_t tower,
                                       std::optional<Rect> area) {
  return sightShiftL(world, [&] {
    WorldMap& m = mapOf(world);
    for (const EmpireMember& mem : e.roster) {
      auto& mine = m.towerSight[mem.player];
      if (area) mine[tower] = *area;
      else mine.erase(tower);
    }
  });
}

// Charges every looking tower for the days that have come due and stops those the pool cannot pay.
// Towers are served in the order of the reply, so when the pool runs short the earlier ones are
// paid first. The caller posts the returned sight changes.
Outbox WorldServer::Impl::settleTowersL(const std::string& world, Empire& e) {
  json& b = empireBldL(world, e.tag);
  const std::int64_t now = opts.now();
  Outbox out;
  // The order must match the four slots resourceCost fills, since amounts are written back by
  // index.
  static const char* const names[] = {"food", "iron", "gold", "wood"};
  const auto cost = resourceCost(memberOf(b, "tower_upkeep"));
  if (auto ss = b.find("structures"); ss != b.end() && ss->is_array())
    for (json& st : *ss)
      if (auto bs = st.find("buildings"); bs != st.end() && bs->is_array())
        for (json& bl : *bs) {
          if (textOf(bl, "role") != "empire_tower" || !memberOf(bl, "tower").is_object()) continue;
          json& t = bl["tower"];
          // A fixture's looking tower counts its next upkeep from the world's start.
          if (auto in = intOf(t, "next_in_s")) {
            // try_emplace stores the epoch only on first use and later gives back the stored one,
            // so repeated calls agree on the start. Erasing "next_in_s" below makes this
            // conversion happen once per tower.
            t["next_at"] = villageEpoch.try_emplace(world, now).first->second + *in * 1000;
            t.erase("next_in_s");
          }
          std::int64_t next = intOf(t, "next_at").value_or(0);
          // Catches up one day per round. With "next_at" two and a half days ago, three upkeeps
          // are taken and the next falls half a day from now. If the pool covers only two, those
          // two stay paid and the tower stops. A "next_at" of 0 or none is never charged.
          while (next > 0 && next <= now) {
            // Read again each round, because the round before has lowered the pool.
            auto pool = resourceCost(memberOf(b, "pool"));
            bool paid = true;
            // All four resources are compared before any is taken, so an upkeep is paid whole or
            // not at all and the pool does not go below zero here.
            for (size_t i = 0; i < 4; ++i) paid = paid && pool[i] >= cost[i];
            if (!paid) break;
            for (size_t i = 0; i < 4; ++i) b["pool"][names[i]] = pool[i] - cost[i];
            next += kOneDayMs;
          }
          // Still due after the loop means that the loop broke off for want of resources.
          if (next > 0 && next <= now) {
            // The pool could not pay: the tower stops looking.
            bl.erase("tower");
            const auto id = intOf(bl, "id");
            if (id) {
              Outbox o = towerSightL(world, e, static_cast<std::uint64_t>(*id), std::nullopt);
              out.insert(out.end(), o.begin(), o.end());
            }
            // `t` referred to the object just erased, so the write to it below must be skipped.
            continue;
          }
          t["next_at"] = next;
        }
  return out;
}

// Lists one area per standing structure, each with its relation as the asker sees it. The route
// checks beforehand that the asker plays in this world, which matters because the [] lookup would
// otherwise add an entry.
json WorldServer::Impl::empireAreasL(const std::string& world, std::uint64_t asker) {
  const std::string mine = textOf(players[{world, asker}], "empire");
  const json& fx = mapFixtureExtras(opts.mapFile);
  const json& rel = memberOf(memberOf(fx, "empire_relations"), mine.c_str());
  const Empire* me = empireOfPlayerL(world, asker);
  auto relation = [&](const std::string& tag) -> std::string {
    if (!mine.empty() && tag == mine) return "member";
    // Without an empire there is no side to take, so neither the diplomacy nor the fixture is
    // asked.
    if (mine.empty()) return "neutral";
    // The diplomacy in force first: an alliance is an ally, a war either way
    // an enemy; a non-aggression pact stays neutral. Without one, the
    // fixture's own word for the empire.
    for (const Empire& o : empireBookL(world).list)
      if (o.tag == tag) {
        const std::string live = empireRelationL(world, me, o);
        if (live == "alliance") return "ally";
        if (live == "war" || live == "at_war_with_us") return "enemy";
        if (live == "nap") return "neutral";
        // Any other live word falls through to the fixture's.
        break;
      }
    // The fixture's word is passed on unchanged, so a word such as "rival" reaches the client as
    // it stands. An empire it does not name is neutral.
    const std::string r = textOf(rel, tag.c_str());
    return r.empty() ? "neutral" : r;
  };
  json areas = json::array();
  for (const Empire& e : empireBookL(world).list) {
    const json& b = empireBldL(world, e.tag);
    for (const json& st : memberOf(b, "structures"))
      if (textOf(st, "state") == "standing")
        areas.push_back({{"tag", e.tag}, {"x", intOf(st, "x").value_or(0)}, {"y", intOf(st, "y").value_or(0)},
                         {"relation", relation(e.tag)}});
  }
  // Areas of empires the world holds no buildings reply for (the fixture's "empire_areas").
  for (const json& a : memberOf(fx, "empire_areas"))
    areas.push_back({{"tag", textOf(a, "tag")}, {"x", intOf(a, "x").value_or(0)}, {"y", intOf(a, "y").value_or(0)},
                     {"relation", relation(textOf(a, "tag"))}});
  return {{"areas", areas}};
}

// An empty result means that the route is not one of these, and the caller can go on looking.
// Otherwise the checks run from the general to the particular, and each action changes its own
// data only after its last check has passed.
std::optional<HttpResponse> WorldServer::Impl::empireStructuresL(const HttpRequest& req, const std::string& world,
                                                                 const std::string& route, const WorldAccount& who) {
  static const std::set<std::string, std::less<>> kActions = {"gate_use",       "gate_toggle", "bunker_station",
                                                              "bunker_release", "tower_look",  "tower_cancel"};
  const bool areasRoute = route == "/api/empire/areas";
  // The prefix is 12 characters long, so "/api/empire/gate_use" gives "gate_use". A route with
  // another prefix gives an empty action, which is not in the set.
  const std::string action = route.starts_with("/api/empire/") ? route.substr(12) : std::string();
  if (!areasRoute && !kActions.contains(action)) return std::nullopt;
  auto p = players.find({world, who.id});
  if (p == players.end()) return refusal(req, 403, "not_joined", "You do not play in this world.");
  if (areasRoute) {
    if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
    return jsonReply(req, 200, empireAreasL(world, who.id));
  }
  if (req.method() != whttp::verb::post) return refusal(req, 405, "method_not_allowed", "Use POST.");
  // A refusal set for this route answers before the body is parsed and before any upkeep is
  // settled.
  if (auto r = opRefusals.find(route); r != opRefusals.end()) return refusal(req, 400, r->second.first, r->second.second);
  // Parsing without exceptions turns broken JSON into a discarded value, which is no object and so
  // gets the same refusal as an array or a number.
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return refusal(req, 400, "bad_request", "world: the body is no JSON object");
  Empire* mine = empireOfPlayerL(world, who.id);
  if (!mine) return refusal(req, 403, "no_empire", "world: you are in no empire");
  Empire& e = *mine;
  json& b = empireBldL(world, e.tag);
  const std::int64_t now = opts.now();
  // Must come before the actions: an overdue tower has then already paid or stopped when
  // "tower_cancel" looks at it, and "tower_look" sees what is left in the pool. It takes effect
  // even if the action itself is refused.
  post(settleTowersL(world, e));
  WorldMap& map = mapOf(world);
  const int r = castleRadiusL(world);
  std::string letters;
  for (const EmpireMember& m : e.roster)
    if (m.player == who.id) letters = m.powers;
  // The leader needs no letter in his powers.
  const bool military = e.leader == who.id || letters.find('M') != std::string::npos;
  auto ok = [&] { return jsonReply(req, 200, {{"ok", true}}); };
  // Compares each entity's own x and y only. An entity without coordinates blocks nothing.
  auto cellFree = [&](std::int64_t x, std::int64_t y) {
    return std::none_of(map.entities.begin(), map.entities.end(),
                        [&](const auto& kv) { return intOf(kv.second, "x") == x && intOf(kv.second, "y") == y; });
  };
  auto onMap = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < map.width && y < map.height; };
  // A troop marching, or on a journey the world moves.
  auto underWay = [&](const json& unit, std::uint64_t id) {
    return unit.contains("move") ||
           std::any_of(journeys.begin(), journeys.end(), [&](const Journey& j) { return j.world == world && j.entity == id; });
  };
  // The asker's own troop on the map.
  auto ownTroop = [&](std::optional<std::uint64_t> id, json*& out) -> std::optional<HttpResponse> {
    // An empty result means success, with `out` set. Callers may then read "unit" from the body
    // without testing it again, since a missing id has ended here as a 404. The class is tested
    // before the owner, so a building's id is "not_found" rather than "not_yours".
    auto it = id ? map.entities.find(*id) : map.entities.end();
    if (it == map.entities.end() || textOf(it->second, "class") != "unit")
      return refusal(req, 404, "not_found", "world: no such troop");
    if (intOf(it->second, "owner") != static_cast<std::int64_t>(who.id))
      return refusal(req, 403, "not_yours", "world: that troop is not yours");
    out = &it->second;
    return std::nullopt;
  };

  if (action == "gate_use") {
    json* unit = nullptr;
    if (auto bad = ownTroop(idIn(body, "unit"), unit)) return bad;
    const std::int64_t xpMax = intOf(*unit, "xp_max").value_or(0);
    // Only troops with an experience bar from 1 to 1499 may pass; a missing "xp_max" counts as 0.
    if (xpMax <= 0 || xpMax >= 1500) return refusal(req, 409, "no_gate", "world: this troop cannot use the gate");
    const std::uint64_t uid = *idIn(body, "unit");
    if (underWay(*unit, uid)) return refusal(req, 409, "moving", "world: the troop is on its way");
    const auto gid = idIn(body, "structure");
    Found g = gid ? findBuilding(b, *gid, "empire_gate") : Found{};
    if (!g.building) return refusal(req, 404, "not_found", "world: no such gate");
    if (textOf(*g.structure, "state") != "standing" || !built(*g.building, now))
      return refusal(req, 409, "not_built", "world: the gate is not ready");
    // Only a boolean true switches the gate off; a gate without the field is on.
    if (memberOf(*g.building, "disabled").is_boolean() && (*g.building)["disabled"].get<bool>())
      return refusal(req, 409, "gate_disabled", "world: the gate is switched off");
    const std::int64_t charges = intOf(*g.building, "charges").value_or(0);
    if (charges < 1) return refusal(req, 409, "no_charges", "world: the gate holds no charge");
    const auto x = intOf(body, "x"), y = intOf(body, "y");
    const std::int64_t sx = intOf(*g.structure, "x").value_or(0), sy = intOf(*g.structure, "y").value_or(0);
    // The area is a square around the structure, not around the gate building. With a radius of 5
    // and a structure at x 180, columns 175 to 185 are allowed. The tests for missing values stand
    // first because the later ones dereference x and y.
    if (!x || !y || !onMap(*x, *y) || std::abs(*x - sx) > r || std::abs(*y - sy) > r)
      return refusal(req, 409, "outside_area", "world: that cell is not in the gate's area");
    // The troop's own cell counts as taken too, so a jump to where it already stands is refused
    // and costs no charge.
    if (!cellFree(*x, *y)) return refusal(req, 409, "cell_taken", "world: something is there");
    (*g.building)["charges"] = charges - 1;
    // The recharge time is set only if none is running. Two uses in quick succession keep the time
    // set by the first, so the second does not push the coming charge back.
    if (intOf(*g.building, "next_charge_at").value_or(0) <= 0)
      (*g.building)["next_charge_at"] = now + intOf(b, "gate_charge_seconds").value_or(3600) * 1000;
    Changed c;
    // applyChangeL fills `c` inside the callback, so pushChangesL can only follow this call. The
    // troop's move is put in the Outbox ahead of the sight it uncovers or hides.
    Outbox sight = sightShiftL(world, [&] { applyChangeL(world, "change", {{"id", uid}, {"x", *x}, {"y", *y}}, c); });
    Outbox out = pushChangesL(world, {c}, false);
    out.insert(out.end(), sight.begin(), sight.end());
    post(std::move(out));
    return ok();
  }
  if (action == "gate_toggle") {
    // Asked before the gate is looked up, so a member without the power gets the same 403 for any
    // id.
    if (!military) return refusal(req, 403, "forbidden", "world: you may not switch the gate");
    const auto gid = idIn(body, "structure");
    Found g = gid ? findBuilding(b, *gid, "empire_gate") : Found{};
    if (!g.building) return refusal(req, 404, "not_found", "world: no such gate");
    const json& on = memberOf(body, "on");
    // Numbers and strings are refused rather than read as true or false.
    if (!on.is_boolean()) return refusal(req, 400, "bad_request", "world: \"on\" is true or false");
    (*g.building)["disabled"] = !on.get<bool>();
    return ok();
  }
  if (action == "bunker_station") {
    json* unit = nullptr;
    if (auto bad = ownTroop(idIn(body, "unit"), unit)) return bad;
    const std::int64_t type = intOf(*unit, "type").value_or(0);
    if (type >= 327 && type <= 330) return refusal(req, 409, "hero", "world: a hero cannot be stationed in a bunker");
    const std::uint64_t uid = *idIn(body, "unit");
    if (underWay(*unit, uid)) return refusal(req, 409, "moving", "world: the troop is on its way");
    const auto bid = idIn(body, "structure");
    Found k = bid ? findBuilding(b, *bid, "empire_bunker") : Found{};
    // The bunker is needed in both places: the buildings reply holds its role, readiness and
    // contents, the map its position.
    auto onMapBunker = bid ? map.entities.find(*bid) : map.entities.end();
    if (!k.building || onMapBunker == map.entities.end()) return refusal(req, 404, "not_found", "world: no such bunker");
    if (!built(*k.building, now)) return refusal(req, 409, "not_built", "world: the bunker is not ready");
    // For a bunker at (178, 150), a troop at (176, 151) is 2 and 1 cells off and gets in; one at
    // (175, 150) is 3 off and does not.
    if (std::abs(intOf(*unit, "x").value_or(0) - intOf(onMapBunker->second, "x").value_or(0)) > kBunkerReach ||
        std::abs(intOf(*unit, "y").value_or(0) - intOf(onMapBunker->second, "y").value_or(0)) > kBunkerReach)
      return refusal(req, 409, "too_far", "world: the troop must stand within 2 cells of the bunker");
    // The [] creates the field when the bunker has none yet, and the next line turns that null
    // into an empty list.
    json& stored = (*k.building)["stored"];
    if (!stored.is_array()) stored = json::array();
    // With room for 6, the sixth troop still enters at size 5 and a seventh is refused.
    if (static_cast<std::int64_t>(stored.size()) >= intOf(*k.building, "stored_max").value_or(kDefaultBunkerRoom))
      return refusal(req, 409, "bunker_full", "world: the bunker is full");
    const json cat = catalogObjectL(type);
    const json stats = memberOf(cat, "stats");
    std::string name = textOf(*unit, "name");
    // The troop's own name wins, then the catalog's name for its type, then one made from its id,
    // so the list never shows an empty name.
    if (name.empty()) name = textOf(cat, "name");
    if (name.empty()) name = fmt::format("Troop {}", uid);
    // "entity" keeps the whole map entity so that a release can put the same troop back. This has
    // to happen before the "remove" below, which takes away the entity that `unit` points to.
    stored.push_back({{"id", uid}, {"name", name}, {"owner", empHandleL(world, who.id)},
                      {"hp", intOf(*unit, "hp").value_or(0)}, {"max_hp", intOf(*unit, "max_hp").value_or(0)},
                      {"attack", intOf(stats, "attack").value_or(0)}, {"entity", *unit}});
    Changed c;
    Outbox sight = sightShiftL(world, [&] { applyChangeL(world, "remove", {{"id", uid}}, c); });
    Outbox out = pushChangesL(world, {c}, false);
    out.insert(out.end(), sight.begin(), sight.end());
    post(std::move(out));
    return ok();
  }
  if (action == "bunker_release") {
    const auto bid = idIn(body, "structure"), tid = idIn(body, "target");
    Found k = bid ? findBuilding(b, *bid, "empire_bunker") : Found{};
    auto onMapBunker = bid ? map.entities.find(*bid) : map.entities.end();
    if (!k.building || onMapBunker == map.entities.end()) return refusal(req, 404, "not_found", "world: no such bunker");
    json& stored = (*k.building)["stored"];
    auto t = stored.is_array() ? std::find_if(stored.begin(), stored.end(), [&](const json& x) { return tid && sameId(x, *tid); })
                               : stored.end();
    // Covers a bunker that never held anything, a request without "target" and a troop already
    // taken out.
    if (!stored.is_array() || t == stored.end()) return refusal(req, 404, "not_found", "world: that troop is not inside");
    // "owner" holds the handle that "bunker_station" wrote, so handles are compared here and not
    // account ids.
    if (textOf(*t, "owner") != empHandleL(world, who.id) && !military)
      return refusal(req, 403, "forbidden", "world: you may take out only your own troops");
    // Back onto the nearest free cell around the bunker.
    const std::int64_t bx = intOf(onMapBunker->second, "x").value_or(0), by = intOf(onMapBunker->second, "y").value_or(0);
    std::optional<std::pair<std::int64_t, std::int64_t>> spot;
    // Searches square rings at distance 1, 2 and 3, which hold 8, 16 and 24 cells. The test for
    // `ring` skips the inner cells already tried. For a bunker at (178, 150) the first cell tried
    // is (177, 149).
    for (int ring = 1; ring <= 3 && !spot; ++ring)
      for (std::int64_t dy = -ring; dy <= ring && !spot; ++dy)
        for (std::int64_t dx = -ring; dx <= ring && !spot; ++dx)
          if ((std::abs(dx) == ring || std::abs(dy) == ring) && onMap(bx + dx, by + dy) && cellFree(bx + dx, by + dy))
            spot = std::pair{bx + dx, by + dy};
    // Refused before anything is erased, so the troop stays inside when all the cells are taken.
    if (!spot) return refusal(req, 409, "no_room", "world: there is no room around the bunker");
    // An entry without a stored entity comes back as a bare unit with its id and class. `tid` is
    // surely set here, as the search could not have matched without it.
    json ent = memberOf(*t, "entity").is_object() ? (*t)["entity"] : json{{"id", *tid}, {"class", "unit"}};
    ent["x"] = spot->first;
    ent["y"] = spot->second;
    // `t` is invalid from here on; `ent` is a copy and lives on.
    stored.erase(t);
    Changed c;
    Outbox sight = sightShiftL(world, [&] { applyChangeL(world, "add", ent, c); });
    Outbox out = pushChangesL(world, {c}, false);
    out.insert(out.end(), sight.begin(), sight.end());
    post(std::move(out));
    return ok();
  }
  // The towers: the leader or M.
  if (!military) return refusal(req, 403, "forbidden", "world: you may not use the empire's towers");
  const auto tid = idIn(body, "structure");
  Found t = tid ? findBuilding(b, *tid, "empire_tower") : Found{};
  if (!t.building) return refusal(req, 404, "not_found", "world: no such tower");
  if (action == "tower_cancel") {
    if (!t.building->contains("tower")) return refusal(req, 409, "not_looking", "world: the tower looks at nothing");
    // Nothing goes back to the pool for the rest of the day already paid.
    t.building->erase("tower");
    post(towerSightL(world, e, *tid, std::nullopt));
    return ok();
  }
  // "tower_look"
  if (textOf(*t.structure, "state") != "standing" || !built(*t.building, now))
    return refusal(req, 409, "not_built", "world: the tower is not ready");
  const auto x = intOf(body, "x"), y = intOf(body, "y");
  // Checked before the pool, so a wrong cell costs nothing.
  if (!x || !y || !onMap(*x, *y)) return refusal(req, 400, "bad_cell", "world: that cell is not on the map");
  static const char* const names[] = {"food", "iron", "gold", "wood"};
  const auto cost = resourceCost(memberOf(b, "tower_upkeep"));
  auto pool = resourceCost(memberOf(b, "pool"));
  std::string lack;
  for (size_t i = 0; i < 4; ++i)
    if (pool[i] < cost[i]) lack += fmt::format("{}{} {}", lack.empty() ? "" : ", ", cost[i] - pool[i], names[i]);
  if (!lack.empty()) return refusal(req, 409, "pool_short", "world: the empire's pool lacks " + lack);
  // The first day is paid at once and the next is due 24 hours from now. A tower that is already
  // looking pays in full again and starts a new day at the new cell.
  for (size_t i = 0; i < 4; ++i) b["pool"][names[i]] = pool[i] - cost[i];
  (*t.building)["tower"] = {{"x", *x}, {"y", *y}, {"next_at", now + kOneDayMs}};
  // A side of 73 gives 36 cells each way plus the centre. An even side rounds down: 74 also shows
  // 73 cells.
  const int half = static_cast<int>((towerSide(b) - 1) / 2);
  const int cx = static_cast<int>(*x), cy = static_cast<int>(*y);
  // Both corners belong to the area and are cut at the map's edge: around (10, 10) with half 36 it
  // runs from 0 to 46 on each axis.
  const Rect area = {std::max(0, cx - half), std::max(0, cy - half), std::min(map.width - 1, cx + half),
                     std::min(map.height - 1, cy + half)};
  post(towerSightL(world, e, *tid, area));
  return ok();
}

// ---- scripting ----

bool WorldServer::addEmpireStructures(const std::string& world, const std::string& tag) {
  // Takes `mu` itself, so it must not be called from code that already holds it.
  std::lock_guard lk(impl_->mu);
  const json& more = memberOf(memberOf(mapFixtureExtras(impl_->opts.mapFile), "empire_structures_more"), tag.c_str());
  if (!more.is_array() || more.empty()) return false;
  json& b = impl_->empireBldL(world, tag);
  json& list = b["structures"];
  if (!list.is_array()) list = json::array();
  const auto first = intOf(more[0], "id");
  // Only the first structure's id is looked for, as the fixture's list goes in as a whole. This is
  // what makes a second call return false.
  if (std::any_of(list.begin(), list.end(), [&](const json& st) { return intOf(st, "id") == first; })) return false;
  const std::int64_t now = impl_->opts.now();
  // The same epoch settleTowersL counts from, so building times and tower upkeeps share one start.
  const std::int64_t epoch = impl_->villageEpoch.try_emplace(world, now).first->second;
  // Each structure is copied, which leaves the shared fixture unchanged for other worlds.
  for (json st : more) {
    if (auto bs = st.find("buildings"); bs != st.end() && bs->is_array())
      for (json& bl : *bs)
        if (auto r = intOf(bl, "ready_in_s")) {
          // A "ready_in_s" of 7200 becomes the epoch plus 7,200,000 ms. Zero or less becomes 0,
          // which means built already.
          bl["ready_at"] = *r > 0 ? epoch + *r * 1000 : 0;
          bl.erase("ready_in_s");
        }
    list.push_back(std::move(st));
  }
  return true;
}

// Adds a rectangle to one player's sight and returns false for an account that does not play in
// this world. The corners are stored as given, so callers pass the lower one first.
bool WorldServer::reveal(const std::string& world, std::uint64_t account, int x0, int y0, int x1, int y1) {
  Outbox out;
  {
    // The lock ends with this block, and `out` is declared outside it so that it can be posted
    // after `mu` is released.
    std::lock_guard lk(impl_->mu);
    if (!impl_->players.contains({world, account})) return false;
    out = impl_->sightShiftL(world, [&] {
      impl_->mapOf(world).reveals[account].push_back({{x0, y0, x1, y1}, std::numeric_limits<std::int64_t>::max()});
    });
  }
  impl_->post(std::move(out));
  return true;
}

}  // namespace qm::peer
