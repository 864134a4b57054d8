// The empire actions of its sites and heroes, checked as the world server
// checks them: "workers" (G or the leader; not while the site is being
// built; at most its slots and what waits in the area), "train_hero" (M or
// the leader; one hero per hall; 250,000 empire XP paid once), "hero_attack"
// (M or the leader; the empire's own hero against an adjacent troop that is
// neither the asker's nor the empire's, which loses half its hit points;
// never a building), "spawn_hero" (M or the leader; a stored hero put back
// within 3 cells of its hall, "spawned" 0 without room) and "donate_xp" (the
// asker's own troop: 1 to its XP, or all of a full bar under XPMax 1000;
// added to the empire's XP once).
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kHeroCost = 250000;
// Three days in milliseconds, 259,200,000, added to the clock's now to give "train_at".
constexpr std::int64_t kTrainMs = 3LL * 24 * 3600 * 1000;
// Troops whose "xp_max" is below this give their whole bar or nothing; from exactly 1000 on, a
// part will do.
constexpr std::int64_t kFreeXPMax = 1000;

// The building of that id in the reply's structures, with its structure.
std::pair<json*, json*> buildingIn(json& b, std::uint64_t id) {
  // Both pointers lead into b itself, so writes through them change the empire's record; they hold
  // only while the arrays they point into keep their elements in place. The structure comes along
  // because the waiting workers are kept there, not on the building.
  if (auto ss = b.find("structures"); ss != b.end() && ss->is_array())
    for (json& st : *ss)
      if (auto bs = st.find("buildings"); bs != st.end() && bs->is_array())
        for (json& x : *bs)
          if (auto i = intOf(x, "id"); i && static_cast<std::uint64_t>(*i) == id) return {&x, &st};
  return {nullptr, nullptr};
}

// The index of a role in the structure's "idle" array, so this order must match the order of that
// array. -1 marks a building that takes no workers, and callers must test it before indexing.
int workingIndex(const std::string& role) {
  if (role == "windmill") return 0;
  if (role == "iron_mine") return 1;
  if (role == "gold_mine") return 2;
  if (role == "sawmill") return 3;
  return -1;
}

// Owner numbers in this range stand for empires, not players. spawn_hero builds them as 0xF0000000
// plus the empire's number, so number 1 gives the lowest one accepted here.
bool isEmpireOwner(std::int64_t o) { return o >= 0xF0000001LL && o <= 0xFFFFFFFDLL; }

}  // namespace

// Reads an id without letting a negative number wrap into a huge unsigned one. Parsed JSON holds
// non-negative integers as unsigned, while values built in C++ from an int are signed, hence the
// two branches. Strings, fractions and a missing key give nullopt.
std::optional<std::uint64_t> idIn(const json& b, const char* key) {
  auto it = b.find(key);
  if (it == b.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() > 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// Gives nullopt only for an action that is not one of its five; every other path ends in a reply.
// Refusals come before the changes to workers, XP and heroes, so the order of the checks also
// decides which code a request with several faults gets.
std::optional<HttpResponse> WorldServer::Impl::empireHeroesL(const HttpRequest& req, const std::string& world,
                                                             const std::string& action, const json& body, Empire& e,
                                                             std::uint64_t who) {
  if (action != "workers" && action != "train_hero" && action != "hero_attack" && action != "spawn_hero" &&
      action != "donate_xp")
    return std::nullopt;
  // Stays empty for someone not on the roster, who then passes may() only as the leader.
  std::string letters;
  for (const EmpireMember& m : e.roster)
    if (m.player == who) letters = m.powers;
  auto may = [&](char letter) { return e.leader == who || letters.find(letter) != std::string::npos; };
  // A reference, not a copy: the XP, workers and training written below land in the empire's own
  // record.
  json& b = empireBldL(world, e.tag);
  const std::int64_t now = opts.now();
  const std::string me = empHandleL(world, who);
  auto ok = [&](json extra) {
    extra["ok"] = true;
    return jsonReply(req, 200, extra);
  };

  if (action == "workers") {
    if (!may('G')) return refusal(req, 403, "forbidden", "world: you may not move the empire's workers");
    const auto id = idIn(body, "structure");
    const auto n = intOf(body, "n");
    // A missing or unusable id takes the same path as an unknown one and ends in "not_found".
    auto [site, st] = id ? buildingIn(b, *id) : std::pair<json*, json*>{nullptr, nullptr};
    if (!site) return refusal(req, 404, "not_found", "world: no such site");
    const int at = workingIndex(textOf(*site, "role"));
    if (at < 0) return refusal(req, 409, "not_a_site", "world: nobody works there");
    // A site without "ready_at" counts as finished, and so does one whose time is exactly now.
    if (intOf(*site, "ready_at").value_or(0) > now)
      return refusal(req, 409, "building", "world: the site is being built");
    const std::int64_t workers = intOf(*site, "workers").value_or(0), slots = intOf(*site, "max_workers").value_or(0);
    // Brought to an array of at least four entries before it is indexed, since a structure may
    // have none yet. Only missing entries are filled with 0; existing counts stay.
    json& idle = (*st)["idle"];
    if (!idle.is_array()) idle = json::array();
    while (idle.size() < 4) idle.push_back(0);
    const std::int64_t waiting = idle[static_cast<size_t>(at)].is_number() ? idle[static_cast<size_t>(at)].get<std::int64_t>() : 0;
    // n is the total wanted at the site, not a number to add, so 0 empties it.
    if (!n || *n < 0 || *n > slots) return refusal(req, 400, "bad_count", "world: the site has room for " + std::to_string(slots));
    if (*n > workers + waiting) return refusal(req, 409, "no_workers", "world: not enough workers wait in the area");
    // Workers only move between site and area, so their sum stays the same. With 3 at work and 2
    // waiting, n = 5 leaves 2 - (5 - 3) = 0 waiting, n = 1 leaves 2 - (1 - 3) = 4, and n = 6 was
    // refused above.
    idle[static_cast<size_t>(at)] = waiting - (*n - workers);
    (*site)["workers"] = *n;
    empireNoteL(world, e, 30, who, fmt::format("{} set {} workers at the {}.", me, *n, textOf(*site, "name")));
    return ok(json::object());
  }

  if (!may('M')) return refusal(req, 403, "forbidden", "world: you may not command the empire's heroes");

  if (action == "train_hero") {
    const auto id = idIn(body, "structure");
    const std::string kind = textOf(body, "kind");
    auto [hall, st] = id ? buildingIn(b, *id) : std::pair<json*, json*>{nullptr, nullptr};
    if (!hall || textOf(*hall, "role") != "empire_hall") return refusal(req, 404, "not_found", "world: no such hall");
    if (kind != "attack" && kind != "healer" && kind != "support" && kind != "neutralizer")
      return refusal(req, 400, "bad_kind", "world: no such hero");
    const json& hero = memberOf(*hall, "hero");
    const json& stored = memberOf(*hall, "hero_stored");
    // A hero on the map, a stored one or one in training each fill the hall. This comes before the
    // XP check and payment, so a repeated request is refused without paying again.
    if ((hero.is_object() && !hero.empty()) || (stored.is_array() && !stored.empty()) || !textOf(*hall, "training").empty())
      return refusal(req, 409, "hall_busy", "world: the hall holds one hero at a time");
    const std::int64_t xp = intOf(b, "xp").value_or(0);
    if (xp < kHeroCost) return refusal(req, 409, "xp_short", fmt::format("world: the empire has {} XP of 250,000", xp));
    // Taken when training starts: 300,000 becomes 50,000.
    b["xp"] = xp - kHeroCost;
    (*hall)["training"] = kind;
    (*hall)["train_at"] = now + kTrainMs;
    empireNoteL(world, e, 31, who, fmt::format("{} began training a hero.", me));
    return ok(json::object());
  }

  WorldMap& map = mapOf(world);
  if (action == "spawn_hero") {
    const auto id = idIn(body, "structure");
    auto [hall, st] = id ? buildingIn(b, *id) : std::pair<json*, json*>{nullptr, nullptr};
    if (!hall || textOf(*hall, "role") != "empire_hall") return refusal(req, 404, "not_found", "world: no such hall");
    json& stored = (*hall)["hero_stored"];
    if (!stored.is_array() || stored.empty()) return refusal(req, 409, "none_stored", "world: the hall keeps no hero");
    const int hx = static_cast<int>(intOf(*hall, "x").value_or(0)), hy = static_cast<int>(intOf(*hall, "y").value_or(0));
    // Searches square rings outward from the hall, so the nearest free cell wins, and within a
    // ring the lowest y, then the lowest x. The hall's own cell is never tried.
    std::optional<std::pair<int, int>> cell;
    for (int r = 1; r <= 3 && !cell; ++r)
      for (int dy = -r; dy <= r && !cell; ++dy)
        for (int dx = -r; dx <= r && !cell; ++dx) {
          const int x = hx + dx, y = hy + dy;
          // The loops cover the full square, so cells of the smaller rings, already tried, are
          // skipped here along with those off the map.
          if (std::max(std::abs(dx), std::abs(dy)) != r || x < 0 || y < 0 || x >= map.width || y >= map.height) continue;
          // Anything on the cell blocks it, whatever its class. An entity without coordinates
          // blocks nothing, as an empty optional equals no number.
          if (std::none_of(map.entities.begin(), map.entities.end(), [&](const auto& kv) {
                return intOf(kv.second, "x") == x && intOf(kv.second, "y") == y;
              }))
            cell = std::pair{x, y};
        }
    // A full neighbourhood is a success with "spawned" 0, and the hero stays stored for a later
    // try.
    if (!cell) return ok({{"spawned", 0}});
    // Copied because its kind and hit points are still read after the entry is erased from the
    // array.
    const json h = stored[0];
    static const std::map<std::string, std::pair<int, const char*>> kinds = {
        {"attack", {327, "Hero of War"}}, {"healer", {328, "Hero of Mercy"}},
        {"support", {329, "Hero of Vigor"}}, {"neutralizer", {330, "Hero of Balance"}}};
    const auto k = kinds.find(textOf(h, "kind"));
    // An unknown kind is placed as the attack hero. These types, 327 to 330, are the ones
    // hero_attack accepts, so a new kind needs that range widened too.
    const auto& [type, name] = k != kinds.end() ? k->second : kinds.at("attack");
    // The first free id from 920000 up, so the id of a removed entity can be used again.
    std::uint64_t eid = 920000;
    while (map.entities.contains(eid)) ++eid;
    const json en = {{"id", eid}, {"type", type}, {"class", "unit"}, {"owner", 0xF0000000LL + e.number},
                     {"x", cell->first}, {"y", cell->second}, {"hp", intOf(h, "hp").value_or(1)},
                     {"max_hp", intOf(h, "max_hp").value_or(1)}, {"level", 1},
                     {"name", fmt::format("[{}] {}", e.tag, name)}};
    Changed c;
    // Placed on the map before the hall is touched: if this fails, the hero is still stored.
    if (!applyChangeL(world, "add", en, c)) return refusal(req, 500, "internal", "world: the hero could not be placed");
    stored.erase(stored.begin());
    (*hall)["hero"] = {{"kind", textOf(h, "kind")}, {"id", eid}, {"x", cell->first}, {"y", cell->second},
                       {"hp", en["hp"]}, {"max_hp", en["max_hp"]}, {"off_at", 0}};
    empireNoteL(world, e, 31, who, fmt::format("{} put a hero back on the map.", me));
    post(pushChangesL(world, {c}, false));
    return ok({{"spawned", 1}, {"entity", eid}});
  }

  if (action == "hero_attack") {
    const auto unit = idIn(body, "unit"), target = idIn(body, "target");
    auto h = unit ? map.entities.find(*unit) : map.entities.end();
    const std::string prefix = "[" + e.tag + "]";
    // A hero is known by its class, an empire owner, its type and the "[tag]" its name starts
    // with. The prefix is what ties it to this empire, so it must stay the same as the one
    // spawn_hero writes.
    if (h == map.entities.end() || textOf(h->second, "class") != "unit" ||
        !isEmpireOwner(intOf(h->second, "owner").value_or(0)) || intOf(h->second, "type").value_or(0) < 327 ||
        intOf(h->second, "type").value_or(0) > 330 || !textOf(h->second, "name").starts_with(prefix))
      return refusal(req, 404, "not_found", "world: your empire has no such hero");
    auto t = target ? map.entities.find(*target) : map.entities.end();
    if (t == map.entities.end()) return refusal(req, 404, "not_found", "world: there is no such target");
    if (textOf(t->second, "class") == "building") return refusal(req, 409, "building", "world: a hero never attacks a building");
    const std::int64_t owner = intOf(t->second, "owner").value_or(0);
    // Not one's own empire's troops, a fellow member's or an ally's.
    const Empire* theirs = owner > 0 && !isEmpireOwner(owner) ? empireOfPlayerL(world, static_cast<std::uint64_t>(owner)) : nullptr;
    if (textOf(t->second, "class") != "unit" || owner == static_cast<std::int64_t>(who) ||
        (isEmpireOwner(owner) && textOf(t->second, "name").starts_with(prefix)) ||
        (theirs && (theirs == &e || empireRelationL(world, &e, *theirs) == "alliance")))
      return refusal(req, 409, "not_enemy", "world: that is no enemy troop");
    const auto dx = std::abs(intOf(h->second, "x").value_or(0) - intOf(t->second, "x").value_or(0));
    const auto dy = std::abs(intOf(h->second, "y").value_or(0) - intOf(t->second, "y").value_or(0));
    // Diagonal neighbours count as adjacent, since the larger axis distance is used; sharing the
    // cell gives 0 and is refused.
    if (std::max(dx, dy) != 1) return refusal(req, 409, "too_far", "world: the target is not next to the hero");
    // Rounds down, so 60 leaves 30, 5 leaves 2, and 1 leaves 0, which removes the troop.
    const std::int64_t hp = intOf(t->second, "hp").value_or(0), left = hp / 2;
    Changed c;
    const bool killed = left <= 0;
    if (killed) applyChangeL(world, "remove", {{"id", *target}}, c);
    else applyChangeL(world, "update", {{"id", *target}, {"hp", left}}, c);
    post(pushChangesL(world, {c}, false));
    // The world answers the outcome inside "data".
    return ok({{"data", {{"killed", killed}, {"hp", left}}}});
  }

  // "donate_xp": the asker's own troop, by the rules of its tier.
  const auto unit = idIn(body, "unit");
  const auto n = intOf(body, "n");
  auto u = unit ? map.entities.find(*unit) : map.entities.end();
  if (u == map.entities.end() || textOf(u->second, "class") != "unit" ||
      intOf(u->second, "owner").value_or(0) != static_cast<std::int64_t>(who))
    return refusal(req, 404, "not_found", "world: you have no such troop");
  const std::int64_t xp = intOf(u->second, "xp").value_or(0), xpMax = intOf(u->second, "xp_max").value_or(0);
  if (xpMax <= 0 || xp <= 0) return refusal(req, 409, "no_xp", "world: the troop has no XP to give");
  // Bounded by what the troop has, so its XP cannot go below 0.
  if (!n || *n < 1 || *n > xp) return refusal(req, 400, "bad_count", fmt::format("world: a number from 1 to {}", xp));
  // With "xp" and "xp_max" both 600, n = 599 is refused and n = 600 accepted; with "xp" at 500 no
  // n passes.
  if (xpMax < kFreeXPMax && (xp < xpMax || *n != xp))
    return refusal(req, 409, "full_bar", "world: a troop of the lower tiers gives all of a full bar");
  Changed c;
  applyChangeL(world, "update", {{"id", *unit}, {"xp", xp - *n}}, c);
  // The same n leaves the troop and enters the empire's total, so 50,000 becomes 50,600 after a
  // gift of 600.
  b["xp"] = intOf(b, "xp").value_or(0) + *n;
  empireNoteL(world, e, 33, who, fmt::format("{} gave {} XP to the empire.", me, *n));
  post(pushChangesL(world, {c}, false));
  return ok(json::object());
}

}  // namespace qm::peer
