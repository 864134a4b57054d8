// The world server's army orders: the recently died troops ("deaths",
// "death_remove", "death_clear"), promotion ("promote"), the unit pool
// ("pool_state", "pool_spawn"), stored troops ("spawn_stored"), potions
// ("potion") and the combat simulator ("combat_sim"), with the one blow rule
// the attack order uses too. The map fixture's "army" member seeds each
// player's deaths and pool ("deaths", "pool": by account id); the pool's
// times are relative ("expires_in_s"). A pool unit whose time is over is
// deleted when a spawn meets it; its trainers are the player's finished
// buildings that train it at the moment "pool_state" asks.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// An absent number reads as 0, so callers cannot tell the two apart; that is why so many tests
// below ask for "> 0" before they trust a value.
std::int64_t armyNum(const json& j, const char* key) { return intOf(j, key).value_or(0); }
// Only a real JSON true counts; 1 or "true" reads as false.
bool armyFlag(const json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_boolean() && it->get<bool>();
}
int armyCell(const json& e, const char* key) {
  auto v = intOf(e, key);
  // A value that does not fit an int becomes 0 instead of being cut to some other cell.
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : 0;
}
std::uint64_t armyId(const json& e) {
  auto v = e.find("id");
  return v != e.end() && v->is_number_unsigned() ? v->get<std::uint64_t>() : 0;
}
// An id of an order: a whole number of 64 bits (ids above 2^53 are exact).
std::optional<std::uint64_t> armyUid(const json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned values are returned before the signed reading, which would turn ids from 2^63 upward
  // negative.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  return it->get<std::int64_t>() > 0 ? std::optional<std::uint64_t>(it->get<std::int64_t>()) : std::nullopt;
}
// The stored energy is the figure as of energy_at, in milliseconds, and grows by energy_rate a
// second: 50 stored 5000 ms ago at a rate of 2 gives 60. It is held between 0 and max_energy, so
// an entity without max_energy has 0. Without energy_at or a rate the stored figure stands.
std::int64_t armyEnergy(const json& e, std::int64_t now) {
  double en = double(armyNum(e, "energy"));
  const std::int64_t at = armyNum(e, "energy_at");
  auto rate = e.find("energy_rate");
  if (at > 0 && rate != e.end() && rate->is_number()) en += double(now - at) * rate->get<double>() / 1000;
  en = std::min(en, double(armyNum(e, "max_energy")));
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(en));
}

}  // namespace

// ---- the blow rule ----

json WorldServer::Impl::catalogObjectL(std::int64_t type) const {
  // Returns a copy, or null when there is no catalog, no "objects" array or no match. Callers must
  // test for that before reading fields as if the type existed.
  if (catalog)
    if (auto objs = catalog->find("objects"); objs != catalog->end() && objs->is_array())
      for (const json& o : *objs)
        if (armyNum(o, "id") == type) return o;
  return nullptr;
}

WorldServer::Impl::Blow WorldServer::Impl::blowL(const std::string& world, const BlowSide& a, const BlowSide& d) const {
  // The peer's own small rule, each figure following from the one before:
  // lab levels raise the base numbers 10 % a level; an attack hero adds the
  // rules' bonus (20 % without one); race 1 beats 2 beats 3 beats 1 by 10 %
  // unless a neutralizer removes that disadvantage; cavalry beats ranged
  // beats infantry beats cavalry by 20 %; damage is the final attack times
  // the ratio's share (a building takes the fixed ratio 0.5), a siege unit's
  // blow on a unit is cut by half; blows = ceil(hp / damage).
  const json book = bookOfL(world);
  // Level 1, and anything below it, leaves the base as it is. Rounding happens once, after the
  // loop: base 10 at level 3 is 12.1 and becomes 12. Levels past 100 add nothing.
  auto lab = [](std::int64_t base, std::int64_t level) {
    double v = double(base);
    for (std::int64_t l = 1; l < std::min<std::int64_t>(level, 100); ++l) v *= 1.1;
    return static_cast<std::int64_t>(std::floor(v + 0.5));
  };
  Blow b;
  json& f = b.fight;
  f["attacker_name"] = a.name;
  f["defender_name"] = d.name;
  f["attacker_race"] = a.race;
  f["defender_race"] = d.race;
  f["attacker_class"] = a.cls;
  f["defender_class"] = d.building ? "none" : d.cls;
  f["attacker_hp_before"] = a.hp;
  f["defender_hp_before"] = d.hp;
  f["defender_is_unit"] = !d.building;
  f["energy_cost"] = a.energyCost;
  std::int64_t attack = lab(a.attack, a.level);
  f["hero_attack_from"] = 0;
  f["hero_attack_pct"] = 0;
  // The bonus is applied before base_attack is recorded, so that figure includes it and
  // hero_attack_from keeps the one before. The division cuts: 33 with 20 % gives 39.
  if (a.hero) {
    std::int64_t pct = armyNum(memberOf(memberOf(book, "empires"), "heroes"), "attack_bonus_pct");
    if (pct <= 0) pct = 20;
    f["hero_attack_from"] = attack;
    f["hero_attack_pct"] = pct;
    attack = attack * (100 + pct) / 100;
  }
  // A building's defense is taken as given, because the caller has already worked its level into
  // it.
  const std::int64_t defense = d.building ? d.defense : lab(d.defense, d.level);
  f["base_attack"] = attack;
  f["base_defense"] = defense;
  // x % 3 + 1 closes the circle: 1 gives 2, 2 gives 3, 3 gives 1. The range checks keep race 0 and
  // other races out of it. No pair can beat each other, so at most one side gets the bonus.
  auto beats = [](std::int64_t x, std::int64_t y) { return x >= 1 && x <= 3 && y >= 1 && y <= 3 && (x % 3) + 1 == y; };
  const std::int64_t racePct = 10;
  // An attacker keeps its race bonus against a building, but a building gets none of its own.
  bool raceA = beats(a.race, d.race), raceD = !d.building && beats(d.race, a.race);
  f["attacker_neutralized"] = false;
  f["defender_neutralized"] = false;
  // The flag names the side whose neutralizer did the work, and is set only when there was a bonus
  // to take away.
  if (raceA && d.neutral && !d.building) raceA = false, f["defender_neutralized"] = true;
  if (raceD && a.neutral) raceD = false, f["attacker_neutralized"] = true;
  f["race_pct"] = racePct;
  f["race_bonus_attack"] = raceA;
  f["race_bonus_defense"] = raceD;
  // Race comes before class and each step cuts its fraction, so the order can change the result:
  // 45 becomes 49 with the race bonus, then 58 with the class bonus.
  const std::int64_t atkRace = raceA ? attack * (100 + racePct) / 100 : attack;
  const std::int64_t defRace = raceD ? defense * (100 + racePct) / 100 : defense;
  f["attack_after_race"] = atkRace;
  f["defense_after_race"] = defRace;
  // Siege is in no pair, so it neither gives nor suffers this bonus.
  auto classBeats = [](const std::string& x, const std::string& y) {
    return (x == "cavalry" && y == "ranged") || (x == "ranged" && y == "infantry") || (x == "infantry" && y == "cavalry");
  };
  const std::int64_t typePct = 20;
  const bool typeA = !d.building && classBeats(a.cls, d.cls), typeD = !d.building && classBeats(d.cls, a.cls);
  f["type_pct"] = typePct;
  f["type_bonus_attack"] = typeA;
  f["type_bonus_defense"] = typeD;
  const std::int64_t finalA = typeA ? atkRace * (100 + typePct) / 100 : atkRace;
  const std::int64_t finalD = typeD ? defRace * (100 + typePct) / 100 : defRace;
  f["final_attack"] = finalA;
  f["final_defense"] = finalD;
  // A defense of 0 counts as 1 so that the division holds.
  const double ratio = d.building ? 0.5 : double(finalA) / double(std::max<std::int64_t>(finalD, 1));
  // Equal forces do half the final attack as damage; a ratio of 2 or more does all of it and 0.2
  // or less does a tenth. A building's 0.5 gives a quarter, so a final attack of 80 does 20. The
  // share uses the exact ratio; only the reported one is rounded.
  const double pct = std::clamp(ratio * 50, 10.0, 100.0);
  f["ratio"] = std::round(ratio * 100) / 100;
  f["damage_pct"] = pct;
  // Damage is at least 1, here and after the siege cut, because the count of blows divides by it.
  std::int64_t damage = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(double(finalA) * pct / 100)));
  f["siege_cut_pct"] = 0;
  f["damage_before_siege"] = damage;
  if (a.cls == "siege" && !d.building) {
    f["siege_cut_pct"] = 50;
    damage = std::max<std::int64_t>(1, damage / 2);
  }
  b.damage = damage;
  // Rounds up in whole numbers: 100 hp at 30 damage is 129 / 30, so 4 blows.
  b.blows = (d.hp + damage - 1) / damage;
  return b;
}

// With an entity the side has that entity's present hp; with null, as the simulator passes, it has
// the catalog's max_hp. Attack and defense come from the catalog in both cases, before any level
// is applied.
WorldServer::Impl::BlowSide WorldServer::Impl::unitSideL(const json& e, std::int64_t type, std::int64_t level) const {
  BlowSide s;
  const json o = catalogObjectL(type);
  s.name = o.is_object() ? textOf(o, "name") : "unit";
  s.race = o.is_object() ? armyNum(o, "race") : 0;
  const json& st = memberOf(o, "stats");
  s.attack = armyNum(st, "attack");
  s.defense = armyNum(st, "defense");
  s.hp = e.is_object() ? armyNum(e, "hp") : armyNum(st, "max_hp");
  const std::string role = o.is_object() ? textOf(o, "role") : "";
  // Any role other than these three, or a type the catalog lacks, fights as infantry.
  s.cls = role == "archer" ? "ranged" : role == "cavalry" ? "cavalry" : role == "siege" ? "siege" : "infantry";
  s.level = std::max<std::int64_t>(level, 1);
  s.energyCost = 5;
  return s;
}

// ---- the orders ----

std::optional<Outbox> WorldServer::Impl::armyOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                    const json& id, const json& m) {
  static const std::set<std::string> ops = {"deaths",     "death_remove", "death_clear",  "promote",   "pool_state",
                                            "pool_spawn", "spawn_stored", "potion",       "combat_sim"};
  // nullopt means the order is not one of these and the caller may try elsewhere; a refusal is a
  // filled Outbox.
  if (!ops.contains(op)) return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) {
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", msg}}.dump()}};
  };
  auto ok = [&](json data) {
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump()}};
  };
  auto pit = players.find({s.world, s.account});
  // Must stay ahead of armySeededL, which would otherwise create a book for an account that does
  // not play here, and which writes the count of deaths into the player's record.
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& me = pit->second;
  WorldMap& map = mapOf(s.world);
  const auto mine = static_cast<std::int64_t>(s.account);
  const std::int64_t now = opts.now();
  ArmyBook& book = armySeededL(s.world, s.account);
  // Builds the record at the moment it is called, so it has to be called after the change to me.
  auto meMsg = [&] { return Outgoing{sid, json{{"type", "me"}, {"player", meRecordL(s.world, s.account)}}.dump()}; };
  // An empty result means success, with out pointing at the entity in the map so that writes reach
  // it. A filled one is the refusal, which the caller returns as it is. Existence is checked
  // first, then the owner, then the class.
  auto ownEntity = [&](const char* key, const char* cls, json*& out) -> std::optional<Outbox> {
    auto eid = intOf(m, key);
    auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
    if (it == map.entities.end()) return refuse("not_found", "world: there is no such thing");
    if (armyNum(it->second, "owner") != mine) return refuse("forbidden", "world: that is not yours to command");
    if (textOf(it->second, "class") != cls) return refuse("bad_target", fmt::format("world: that is not a {}", cls));
    out = &it->second;
    return std::nullopt;
  };
  // Puts the reply ahead of the change messages. The map must already hold the new state when this
  // is called.
  auto pushed = [&](Outbox out, std::vector<Changed> changes) {
    for (auto& o : pushChangesL(s.world, changes, false)) out.push_back(std::move(o));
    return out;
  };

  if (op == "deaths") return ok({{"deaths", book.deaths}});
  if (op == "death_remove") {
    auto target = armyUid(m, "target");
    if (!target) return refuse("bad_target", "world: which death is to be removed?");
    auto it = std::find_if(book.deaths.begin(), book.deaths.end(), [&](const json& d) {
      return d.contains("id") && d["id"].is_number_unsigned() && d["id"].get<std::uint64_t>() == *target;
    });
    if (it == book.deaths.end()) return refuse("not_found", "world: there is no such death in your list");
    book.deaths.erase(it);
    // The player's record keeps its own count of deaths, which has to follow the list before meMsg
    // reads it.
    me["deaths"] = book.deaths.size();
    Outbox out = ok({{"left", book.deaths.size()}});
    out.push_back(meMsg());
    return out;
  }
  if (op == "death_clear") {
    book.deaths = json::array();
    me["deaths"] = 0;
    Outbox out = ok({{"left", 0}});
    out.push_back(meMsg());
    return out;
  }

  if (op == "promote") {
    json* unit = nullptr;
    if (auto r = ownEntity("entity", "unit", unit)) return r;
    if (unit->contains("move")) return refuse("moving", "world: the troop must stand still to be promoted");
    const std::int64_t xpMax = armyNum(*unit, "xp_max");
    // An xp_max of 0 marks a troop with nothing further to reach, so it is refused here however
    // much experience it has.
    if (xpMax <= 0 || armyNum(*unit, "xp") < xpMax) return refuse("not_ready", "world: the troop lacks the experience");
    // Built before the edits so that it holds the troop as it was; after is filled in once they
    // are done.
    Changed c{"update", *unit, {}};
    const std::int64_t labMax = armyNum(*unit, "lab_max");
    // With lab levels the troop keeps its type and rises a level, otherwise it becomes the type in
    // promote_to. Example: level 1 with lab_max 3 and xp_max 100 goes to level 2 with xp_max 200,
    // and the next promotion to level 3 sets xp_max to 0, which ends the climb.
    if (labMax > 0) {
      const std::int64_t level = std::max<std::int64_t>(armyNum(*unit, "level"), 1) + 1;
      if (level > labMax) return refuse("max_level", "world: the troop is at its highest level");
      (*unit)["level"] = level;
      (*unit)["xp"] = 0;
      (*unit)["xp_max"] = level >= labMax ? 0 : xpMax * 2;
    } else {
      // The next type must be in the catalog before anything is written. promote_to is cleared
      // afterwards, so one entry serves for one promotion.
      const std::int64_t to = armyNum(*unit, "promote_to");
      if (to <= 0 || catalogObjectL(to).is_null()) return refuse("no_tier", "world: this troop has no next tier");
      (*unit)["type"] = to;
      (*unit)["xp"] = 0;
      (*unit)["xp_max"] = xpMax * 2;
      (*unit)["promote_to"] = 0;
    }
    c.after = *unit;
    return pushed(ok({{"entity", armyId(*unit)}}), {c});
  }

  if (op == "pool_state") {
    // A copy, so that count and trainers go into the answer without being stored in the book;
    // trainers depend on the buildings standing now.
    json p = book.pool;
    p["count"] = p["units"].size();
    for (json& u : p["units"]) u["trainers"] = poolTrainersL(s.world, s.account, armyNum(u, "type"));
    return ok(p);
  }
  if (op == "pool_spawn") {
    // The pool unit is looked up and its time checked before the building, so a missing target
    // reads as not_found and an expired unit is deleted even if the building would have been
    // refused.
    auto target = armyUid(m, "target");
    json& units = book.pool["units"];
    auto uit = std::find_if(units.begin(), units.end(), [&](const json& u) {
      return target && u.contains("id") && u["id"].is_number_unsigned() && u["id"].get<std::uint64_t>() == *target;
    });
    if (uit == units.end()) return refuse("not_found", "world: that unit is no longer in your pool");
    // A unit whose time in the pool is over is deleted, not spawned.
    if (uit->contains("expires") && armyNum(*uit, "expires") <= now) {
      // The deletion stands although the order is refused, so a second try gets not_found. A unit
      // with no "expires" has no time limit.
      units.erase(uit);
      return refuse("expired", "world: that unit's time in the pool has run out");
    }
    json* b = nullptr;
    if (auto r = ownEntity("entity", "building", b)) return r;
    // A building without ready_at reads as 0 and counts as finished.
    if (armyNum(*b, "ready_at") > now) return refuse("not_ready", "world: that building is not finished");
    const std::string role = roleOfL(armyNum(*b, "type"));
    bool trains = false;
    // A copy: the rule book is a temporary.
    if (const json ta = memberOf(memberOf(bookOfL(s.world), "training"), "trainable_at"); ta.is_object())
      if (auto l = ta.find(role); l != ta.end() && l->is_array())
        for (const json& v : *l) trains = trains || (v.is_number_integer() && v.get<std::int64_t>() == armyNum(*uit, "type"));
    if (!trains) return refuse("wrong_building", "world: that building does not train this unit");
    const int bx = armyCell(*b, "x"), by = armyCell(*b, "y");
    // A cell holding only a reservation is still free; any other entity or the map's edge blocks
    // it.
    auto freeCell = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= map.width || y >= map.height) return false;
      for (auto& [oid, o] : map.entities)
        if (armyCell(o, "x") == x && armyCell(o, "y") == y && textOf(o, "class") != "reservation") return false;
      return true;
    };
    std::optional<std::pair<int, int>> cell;
    // Searches the 8 cells around the building, then the 16 of the next ring; the test on
    // max(|dx|, |dy|) skips the inner cells in the second round. For a building at (5,5) the first
    // try is (4,4), then (5,4). The !cell in each loop stops at the first hit.
    for (int r = 1; r <= 2 && !cell; ++r)
      for (int dy = -r; dy <= r && !cell; ++dy)
        for (int dx = -r; dx <= r && !cell; ++dx)
          if (std::max(std::abs(dx), std::abs(dy)) == r && freeCell(bx + dx, by + dy)) cell = {bx + dx, by + dy};
    if (!cell) return refuse("no_room", "world: there is no free tile around that building");
    std::uint64_t eid = 900000;
    while (map.entities.contains(eid)) ++eid;
    const json o = catalogObjectL(armyNum(*uit, "type"));
    const std::int64_t maxE = armyNum(memberOf(o, "stats"), "max_energy");
    // The pool sets the share of energy a unit starts with, 25 % if it names none: a maximum of 80
    // starts at 20. No energy_at is written, so armyEnergy reads this figure as it stands.
    const std::int64_t pct = armyNum(book.pool, "energy_pct") > 0 ? armyNum(book.pool, "energy_pct") : 25;
    json e = {{"id", eid},           {"type", armyNum(*uit, "type")}, {"class", "unit"},   {"owner", mine},
              {"x", cell->first},    {"y", cell->second},         {"hp", armyNum(*uit, "hp")}, {"max_hp", armyNum(*uit, "max_hp")},
              {"level", armyNum(*uit, "level")}, {"energy", maxE * pct / 100}, {"max_energy", maxE}};
    map.entities[eid] = e;
    // Comes after e is built, since the erase ends the use of uit. With it the unit leaves the
    // pool in the same order that puts it on the map.
    units.erase(uit);
    return pushed(ok({{"entity", eid}}), {Changed{"add", nullptr, e}});
  }

  if (op == "spawn_stored") {
    json* castle = nullptr;
    if (auto r = ownEntity("entity", "building", castle)) return r;
    if (!map.castleTypes.contains(armyNum(*castle, "type"))) return refuse("bad_target", "world: that is not a castle");
    json& stored = (*castle)["stored"];
    if (!stored.is_array() || stored.empty()) return refuse("none_stored", "world: no troops are stored in that castle");
    const int cx = armyCell(*castle, "x"), cy = armyCell(*castle, "y");
    std::vector<std::pair<int, int>> free;
    // The free cells are gathered once, before any troop is placed. Each troop then takes the next
    // entry of the list, so no two can land on the same cell and at most 8 come out in one order.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int x = cx + dx, y = cy + dy;
        bool taken = x < 0 || y < 0 || x >= map.width || y >= map.height;
        for (auto& [oid, o] : map.entities)
          taken = taken || (armyCell(o, "x") == x && armyCell(o, "y") == y && textOf(o, "class") != "reservation");
        if (!taken) free.emplace_back(x, y);
      }
    std::vector<Changed> changes;
    std::int64_t spawned = 0;
    json kept = json::array();
    std::uint64_t eid = 910000;
    for (const json& t : stored) {
      // When the cells run out, the remaining troops stay in the castle in their order: 5 stored
      // and 3 free cells give Spawned 3 and Left 2.
      if (std::size_t(spawned) >= free.size()) {
        kept.push_back(t);
        continue;
      }
      while (map.entities.contains(eid)) ++eid;
      const json o = catalogObjectL(armyNum(t, "type"));
      // Unlike units from the pool, these start with full energy.
      const std::int64_t maxE = armyNum(memberOf(o, "stats"), "max_energy");
      json e = {{"id", eid},          {"type", armyNum(t, "type")},        {"class", "unit"}, {"owner", mine},
                {"x", free[std::size_t(spawned)].first}, {"y", free[std::size_t(spawned)].second},
                {"hp", armyNum(t, "hp")}, {"max_hp", armyNum(t, "max_hp")},    {"level", 1},      {"energy", maxE},
                {"max_energy", maxE}};
      map.entities[eid] = e;
      changes.push_back({"add", nullptr, e});
      ++spawned;
    }
    // Replaced only after the loop, which walks this same array.
    stored = kept;
    return pushed(ok({{"Spawned", spawned}, {"Left", kept.size()}}), changes);
  }

  if (op == "potion") {
    json* p = nullptr;
    if (auto r = ownEntity("entity", "unit", p)) return r;
    if (roleOfL(armyNum(*p, "type")) != "potionist") return refuse("not_potionist", "world: only a potionist brews potions");
    auto tid = intOf(m, "target");
    auto tit = tid && *tid > 0 ? map.entities.find(static_cast<std::uint64_t>(*tid)) : map.entities.end();
    // A unit that exists but is out of sight gets the same answer as none at all, so the reply
    // does not reveal it.
    if (tit == map.entities.end() || textOf(tit->second, "class") != "unit" || !seesL(map, s, tit->second))
      return refuse("not_found", "world: there is no such unit in sight");
    json& t = tit->second;
    const std::string kind = textOf(m, "potion");
    if (kind != "health" && kind != "energy" && kind != "drain") return refuse("bad_potion", "world: there is no such potion");
    // Reach: one cell plus the lab levels' range (1 a level above the first).
    const std::int64_t reach = 1 + std::max<std::int64_t>(armyNum(*p, "level") - 1, 0) * (armyNum(*p, "lab_max") > 0 ? 1 : 0);
    // Each axis is compared on its own, so the reach is a square and a diagonal neighbour is at
    // distance 1.
    if (std::abs(armyCell(*p, "x") - armyCell(t, "x")) > reach || std::abs(armyCell(*p, "y") - armyCell(t, "y")) > reach)
      return refuse("out_of_reach", "world: that unit is out of the potionist's reach");
    const std::int64_t owner = armyNum(t, "owner");
    const std::string rel = owner == mine ? "" : relationL(s.world, s.account, static_cast<std::uint64_t>(std::max<std::int64_t>(owner, 0)));
    bool friendly = owner == mine || rel == "member" || rel.empty();
    bool foe = owner != mine && rel != "member" && rel != "nature" && rel != "ruined" && rel != "admin";
    // These two owners are neither friend nor foe, and since each potion needs one or the other,
    // their units can receive none.
    if (owner == 0 || owner == 4294967294LL) friendly = foe = false;
    const json potionRules = memberOf(bookOfL(s.world), "potionist");
    const std::int64_t cost = armyNum(potionRules, "energy_cost") > 0 ? armyNum(potionRules, "energy_cost") : 200;
    std::int64_t lo = armyNum(potionRules, "min_amount"), hi = armyNum(potionRules, "max_amount");
    // The range falls back as a pair when the rules give no maximum; 60 to 150 then yields 105
    // before the limits of the target.
    if (hi <= 0) lo = 60, hi = 150;
    const std::int64_t tEnergy = armyEnergy(t, now), tMax = armyNum(t, "max_energy");
    bool allowed = false;
    if (kind == "health") allowed = friendly && armyNum(t, "hp") < armyNum(t, "max_hp");
    // The address test stops a potionist from giving energy to itself. Healing itself is allowed.
    if (kind == "energy") allowed = friendly && &t != p && tMax > 0 && tEnergy < tMax;
    if (kind == "drain") allowed = foe && tMax > 0 && tEnergy > 0;
    if (!allowed) return refuse("not_allowed", "world: that unit cannot receive this potion now");
    const std::int64_t have = armyEnergy(*p, now);
    if (have < cost) return refuse("no_energy", fmt::format("world: a potion costs {} energy; the potionist has {}", cost, have));
    // The amount: the middle of the range, held to what the target can take.
    std::int64_t amount = (lo + hi) / 2;
    std::vector<Changed> changes;
    // Must come before the cost is taken, so that it holds the potionist as it was.
    Changed pc{"update", *p, {}};
    (*p)["energy"] = have - cost;
    // The figure just written already includes the growth up to now; with the old energy_at left
    // in place armyEnergy would add that growth again.
    p->erase("energy_at");
    if (kind == "health") {
      amount = std::min(amount, armyNum(t, "max_hp") - armyNum(t, "hp"));
      Changed tc{"update", t, {}};
      t["hp"] = armyNum(t, "hp") + amount;
      tc.after = t;
      // A potionist that heals itself is both p and t. One change is then enough, because pc takes
      // its after state below, with both the new hp and the spent energy.
      if (&t != p) changes.push_back(tc);
    } else {
      // Neither potion can leave the range: energy stops at the target's maximum, and a drain of
      // 105 on a unit with 40 takes 40 and leaves 0.
      amount = kind == "energy" ? std::min(amount, tMax - tEnergy) : std::min(amount, tEnergy);
      Changed tc{"update", t, {}};
      t["energy"] = kind == "energy" ? tEnergy + amount : tEnergy - amount;
      t.erase("energy_at");
      tc.after = t;
      changes.push_back(tc);
    }
    pc.after = *p;
    changes.insert(changes.begin(), pc);
    return pushed(ok({{"amount", amount}, {"target_hp", armyNum(t, "hp")}, {"target_energy", armyNum(t, "energy")},
                      {"energy", armyNum(*p, "energy")}}),
                  changes);
  }

  // "combat_sim": a building lookup or one simulated blow.
  const json& sim = memberOf(m, "sim");
  if (!sim.is_object()) return refuse("bad_sim", "world: a simulation needs its \"sim\"");
  auto typeOk = [&](std::int64_t type, const char* kind) {
    const json o = catalogObjectL(type);
    return o.is_object() && textOf(o, "kind") == kind;
  };
  // The lookup, without a fight: level 2 answers 800 hp and 20 defense. The building side of a
  // simulated blow below uses the same two formulas, so they must change together.
  if (armyFlag(sim, "def_building") && !armyFlag(sim, "fight")) {
    const std::int64_t type = armyNum(sim, "def_type"), level = armyNum(sim, "def_level");
    if (!typeOk(type, "building")) return refuse("bad_type", "world: there is no such building");
    if (level < 1 || level > 3) return refuse("bad_level", "world: a building's level is 1 to 3");
    const json o = catalogObjectL(type);
    const std::int64_t hp = 400 * level, def = 10 * level;
    return ok({{"defender", {{"name", textOf(o, "name")}, {"race", armyNum(o, "race")}, {"level", level}, {"hp", hp},
                             {"defense", def}}}});
  }
  if (!armyFlag(sim, "fight")) return refuse("bad_sim", "world: that simulation cannot be read");
  const std::int64_t at = armyNum(sim, "att_type"), dt = armyNum(sim, "def_type");
  if (!typeOk(at, "unit")) return refuse("bad_type", "world: there is no such attacker");
  const bool bld = armyFlag(sim, "def_building");
  if (!typeOk(dt, bld ? "building" : "unit")) return refuse("bad_type", "world: there is no such defender");
  const std::int64_t al = armyNum(sim, "att_level"), dl = armyNum(sim, "def_level");
  // A unit may be sent with level 0, which unitSideL raises to 1; a building must be 1 to 3.
  if (al < 0 || al > 100 || dl < 0 || dl > 100 || (bld && (dl < 1 || dl > 3)))
    return refuse("bad_level", "world: that level is out of range");
  BlowSide a = unitSideL(nullptr, at, al);
  a.hero = armyFlag(sim, "att_hero");
  a.neutral = armyFlag(sim, "att_neutralizer");
  BlowSide d;
  if (bld) {
    const json o = catalogObjectL(dt);
    d.name = textOf(o, "name"), d.race = armyNum(o, "race"), d.building = true, d.level = dl, d.hp = 400 * dl,
    d.defense = 10 * dl;
  } else {
    d = unitSideL(nullptr, dt, dl);
    d.neutral = armyFlag(sim, "def_neutralizer");
  }
  // Nothing on the map or in the books is touched; both sides exist for this answer alone.
  const Blow b = blowL(s.world, a, d);
  // Held at 0 when the blow does more than the defender has. The report covers one blow: killed
  // and won mean that this first blow was enough, while "blows" says how many it takes in all.
  const std::int64_t left = std::max<std::int64_t>(d.hp - b.damage, 0);
  json report = {{"damage", b.damage},      {"recoil", 0},         {"target_hp", left}, {"attacker_hp", a.hp},
                 {"target_killed", left == 0}, {"attacker_died", false}, {"attacker_won", left == 0},
                 {"bounty_lost", false},     {"final_attack", b.fight["final_attack"]},
                 {"final_defense", b.fight["final_defense"]}, {"fight", b.fight}};
  return ok({{"report", report}, {"blows", b.blows}});
}

json WorldServer::Impl::poolTrainersL(const std::string& world, std::uint64_t account, std::int64_t type) {
  const std::int64_t now = opts.now();
  const WorldMap& map = mapOf(world);
  // Held by value because the book it comes from is a temporary; list below is read out of it on
  // each turn of the loop.
  const json training = memberOf(memberOf(bookOfL(world), "training"), "trainable_at");
  json trainers = json::array();
  for (const auto& [eid, e] : map.entities) {
    if (armyNum(e, "owner") != static_cast<std::int64_t>(account) || textOf(e, "class") != "building" ||
        armyNum(e, "ready_at") > now)
      continue;
    const json& list = memberOf(training, roleOfL(armyNum(e, "type")).c_str());
    if (!list.is_array()) continue;
    for (const json& t : list)
      if (t.is_number_integer() && t.get<std::int64_t>() == type) {
        trainers.push_back({{"id", eid}, {"name", textOf(e, "name").empty() ? roleOfL(armyNum(e, "type")) : textOf(e, "name")},
                            {"x", armyNum(e, "x")}, {"y", armyNum(e, "y")}});
        // Lists a building once, even if its role's list names the type twice.
        break;
      }
  }
  return trainers;
}

WorldServer::Impl::ArmyBook& WorldServer::Impl::armySeededL(const std::string& world, std::uint64_t account) {
  auto [it, fresh] = armyBooks.try_emplace({world, account});
  ArmyBook& b = it->second;
  // Only the first call for a player in a world reads the fixture. Later calls return the book as
  // it stands, so deaths removed and units spawned do not come back.
  if (!fresh) return b;
  const std::int64_t now = opts.now();
  const json& army = memberOf(mapFixtureExtras(opts.mapFile), "army");
  const std::string key = std::to_string(account);
  if (const json& d = memberOf(memberOf(army, "deaths"), key.c_str()); d.is_array()) b.deaths = d;
  // Defaults go in first and the fixture's members are laid over them, so a pool that names only
  // some of them still has a "units" array.
  b.pool = {{"max", 0}, {"keep_seconds", 0}, {"energy_pct", 0}, {"units", json::array()}};
  if (const json& p = memberOf(memberOf(army, "pool"), key.c_str()); p.is_object()) {
    for (auto& [k, v] : p.items()) b.pool[k] = v;
    // Relative times become absolute milliseconds, counted from the moment the book is first made:
    // 30 becomes now + 30000. The relative member is dropped so that only "expires" remains.
    for (json& u : b.pool["units"])
      if (auto in = intOf(u, "expires_in_s")) u["expires"] = now + *in * 1000, u.erase("expires_in_s");
  }
  // Brings the count in the player's record in line with the seeded list; with no deaths seeded
  // the record is left alone.
  if (auto p = players.find({world, account}); p != players.end() && !b.deaths.empty())
    p->second["deaths"] = b.deaths.size();
  return b;
}

}  // namespace qm::peer
