// The world server's attack, move, demolish and keeper orders: the price and
// risks of an attack ("attack_check") and the attack itself, both refused
// for a target out of the unit's reach, a thief's target that is no barn, a
// king's that is no castle and a unit short of energy, and the attack for a
// marked target or one above the attacker's tier until confirmed; the ways to
// a cell ("move_options") and the risks a move's path runs ("move" refuses
// them until confirmed); what tearing a building down gives back and takes
// ("demolish_info", "demolish": the refund, and a house's room for people or
// a barn's storage with the stock above it); and the keeper ritual ("keeper_info",
// "keeper_sacrifice"), whose waiting time and deadline run on the world's
// clock. The map fixture's "empire_marks" (empire -> player id -> mark) and
// "keeper_ritual" (waiting time, deadline, the six required troops and the
// summoned monster's type) feed them.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// One constant serves the energy test, the charge and the quote, so all three agree. A unit with 5
// energy may attack and ends at 0; one with 4 is refused.
constexpr std::int64_t kAttackEnergy = 5;
// Matters only together with the role "kobold". An attack check casts the target's owner to
// unsigned before comparing, and a negative owner then becomes far larger than this, so it cannot
// match.
constexpr std::uint64_t kRuinedOwner = 4294967294ULL;

// A field that yields no integer counts as 0, and the rules below lean on that: without "energy" a
// unit has too little, without "ready_at" a building is finished, without "level" nothing was
// upgraded.
std::int64_t num(const json& j, const char* key) { return intOf(j, key).value_or(0); }
// A value beyond the range of int becomes 0 instead of being cut down to some other cell:
// 4294967301 would otherwise turn into 5.
int cellOf(const json& e, const char* key) {
  auto v = intOf(e, key);
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? static_cast<int>(*v) : 0;
}
// Diagonal neighbours count, and so does the cell itself. From (4, 4) both (5, 5) and (4, 4) pass,
// while (6, 4) does not. A caller that needs a different cell has to test for that itself, as the
// sacrifice does for its troop.
bool adjacent(const json& a, int x, int y) {
  return std::abs(cellOf(a, "x") - x) <= 1 && std::abs(cellOf(a, "y") - y) <= 1;
}
// Takes only a number the JSON library holds as unsigned, which is how it parses a non-negative
// integer. Any other value gives 0.
std::uint64_t idOfEntity(const json& e) {
  auto v = e.find("id");
  return v != e.end() && v->is_number_unsigned() ? v->get<std::uint64_t>() : 0;
}
// Only a JSON true sets a flag. The number 1 or the text "true" confirms nothing.
bool flagOf(const json& m, const char* key) {
  auto it = m.find(key);
  return it != m.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

// The cells a unit's attack reaches: its rule's "range" (1 at least) and,
// for a laboratory unit, the rule book's "range_per_level" for each level
// above the first.
std::int64_t WorldServer::Impl::unitReachL(const std::string& world, const json& unit) const {
  const json book = bookOfL(world);
  // The rules under "by_id" are keyed by the type number written as text, so type 111 is looked up
  // as "111".
  const json& rule = memberOf(memberOf(memberOf(memberOf(book, "objects"), "by_id"),
                                       std::to_string(num(unit, "type")).c_str()),
                              "unit");
  std::int64_t reach = std::max<std::int64_t>(num(rule, "range"), 1);
  // With a range of 2 and 1 cell per level, a laboratory unit of level 3 reaches 2 + 1 * 2 = 4
  // cells. At level 1 nothing is added.
  if (num(unit, "lab_max") > 0) {
    const std::int64_t per = num(memberOf(memberOf(book, "xp"), "lab_levels"), "range_per_level");
    // The level is held to 1000 and the gain per level to 1,000,000, so the product stays at or
    // below 999,000,000 and cannot overflow whatever the rule book or the unit says.
    const std::int64_t levels = std::clamp<std::int64_t>(num(unit, "level"), 1, 1000) - 1;
    if (per > 0) reach += std::min<std::int64_t>(per, 1'000'000) * levels;
  }
  return reach;
}

// Gives an empty text when there is no catalog or no entry for the type. That equals none of the
// roles the orders compare with, so such a unit is bound by neither the thief's nor the king's
// rule.
std::string WorldServer::Impl::roleOfL(std::int64_t type) const {
  if (!catalog) return {};
  auto objs = catalog->find("objects");
  if (objs == catalog->end() || !objs->is_array()) return {};
  for (const json& o : *objs)
    if (num(o, "id") == type) return textOf(o, "role");
  return {};
}

// A type without a "cost" object costs 0 of everything, which the demolish quote then reads as
// "free" and refunds nothing for.
json WorldServer::Impl::costOfL(std::int64_t type) const {
  if (catalog)
    if (auto objs = catalog->find("objects"); objs != catalog->end() && objs->is_array())
      for (const json& o : *objs)
        if (num(o, "id") == type)
          if (auto c = o.find("cost"); c != o.end() && c->is_object()) return *c;
  return {{"food", 0}, {"iron", 0}, {"gold", 0}, {"wood", 0}};
}

// Returns nothing for an order that is not one of its own, which is different from a refusal: that
// is an Outbox with an answer in it. Refusals come before the first change to the map or to the
// player, so a refused attack or demolition costs nothing.
std::optional<Outbox> WorldServer::Impl::attackOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                      const json& id, const json& m) {
  static const std::set<std::string> ops = {"attack_check", "attack", "move_options", "demolish_info", "demolish",
                                            "keeper_info", "keeper_sacrifice"};
  if (!ops.contains(op)) return std::nullopt;
  // The extra fields land at the top level of the answer, beside "error", and one with the same
  // name as a standard field would replace it.
  auto refuse = [&](std::string_view code, std::string_view msg, json extra = json::object()) {
    json r = {{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", msg}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return Outbox{{sid, r.dump()}};
  };
  auto ok = [&](json data) {
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump()}};
  };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  // A reference into the player table: writing to it changes the player's record, as the raised
  // tier and the demolish refund do.
  json& me = pit->second;
  WorldMap& map = mapOf(s.world);
  const auto mine = static_cast<std::int64_t>(s.account);
  const std::int64_t now = opts.now();
  // The asker's own entity of that class, or a refusal saying why not.
  auto own = [&](const char* key, const char* cls, json*& out) -> std::optional<Outbox> {
    // An id of 0 or below is sent to end() before the cast, since a negative number would turn
    // into a huge unsigned one.
    auto eid = intOf(m, key);
    auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
    // A missing thing and a stranger's thing out of sight get the same answer, so ids cannot be
    // probed for what stands in the dark. The asker's own things need no sight test.
    if (it == map.entities.end() || (num(it->second, "owner") != mine && !seesL(map, s, it->second)))
      return refuse("not_found", "world: there is no such thing in sight");
    if (num(it->second, "owner") != mine) return refuse("forbidden", "world: that is not yours to command");
    if (textOf(it->second, "class") != cls) return refuse("bad_target", fmt::format("world: that is not a {}", cls));
    out = &it->second;
    return std::nullopt;
  };

  if (op == "attack_check" || op == "attack") {
    json* unit = nullptr;
    if (auto r = own("entity", "unit", unit)) return r;
    auto tid = intOf(m, "target");
    auto tit = tid && *tid > 0 ? map.entities.find(static_cast<std::uint64_t>(*tid)) : map.entities.end();
    if (tit == map.entities.end() || !seesL(map, s, tit->second))
      return refuse("not_found", "world: there is no such target in sight");
    json& target = tit->second;
    const std::string tcls = textOf(target, "class");
    if ((tcls != "unit" && tcls != "building") || num(target, "owner") == mine)
      return refuse("bad_target", "world: that cannot be attacked");
    const std::int64_t owner = num(target, "owner");
    // A thief steals from barns only, a king lowers castles' loyalty only,
    // and every unit strikes within its reach.
    const std::string unitRole = roleOfL(num(*unit, "type"));
    if (unitRole == "thief" && (tcls != "building" || roleOfL(num(target, "type")) != "barn"))
      return refuse("bad_target", "world: a thief can only steal from barns");
    if (unitRole == "king" && (tcls != "building" || !map.castleTypes.contains(num(target, "type"))))
      return refuse("bad_target", "world: a king can only attack castles");
    // The larger of the two differences, so a diagonal step counts as one: from (3, 3) to (5, 4)
    // the distance is max(2, 1) = 2.
    const std::int64_t dist = std::max(std::abs(cellOf(*unit, "x") - cellOf(target, "x")),
                                       std::abs(cellOf(*unit, "y") - cellOf(target, "y")));
    if (dist > unitReachL(s.world, *unit))
      return refuse("out_of_reach", "world: the target is out of the unit's reach");
    // Tested before the quote is built, so the check is refused for want of energy just as the
    // attack is.
    if (num(*unit, "energy") < kAttackEnergy) return refuse("no_energy", "world: the unit has too little energy");
    // The attack reads "outside_tier" and "raise_to" back from this object, so the check and the
    // attack judge the tier alike.
    json check = {{"energy_cost", kAttackEnergy}, {"unit_energy", num(*unit, "energy")},
                  {"max_energy", num(*unit, "max_energy")}, {"outside_tier", false}, {"raise_to", 0}};
    // An owner without a player record in this world leaves "outside_tier" false, so no
    // confirmation of the tier is asked for.
    auto tp = players.find({s.world, static_cast<std::uint64_t>(std::max<std::int64_t>(owner, 0))});
    const std::int64_t myTier = num(me, "tier");
    if (tp != players.end() && num(tp->second, "tier") > myTier) {
      check["outside_tier"] = true;
      check["raise_to"] = num(tp->second, "tier");
    }
    const std::string empire = textOf(me, "empire");
    json marked = nullptr;
    // Marks are found by the attacker's empire and then by the owner's id as text, for example
    // "1201". A player without an empire has no marks.
    if (const json& marks = memberOf(mapFixtureExtras(opts.mapFile), "empire_marks"); marks.is_object() && !empire.empty())
      if (auto e = marks.find(empire); e != marks.end() && e->is_object())
        if (auto mk = e->find(std::to_string(owner)); mk != e->end() && mk->is_string())
          marked = {{"mark", mk->get<std::string>()},
                    {"handle", tp != players.end() ? textOf(tp->second, "handle") : ""},
                    {"empire", empire}};
    // The check leaves out the empire's name; the refusal of an unconfirmed attack carries it in
    // its "detail".
    if (!marked.is_null()) check["marked"] = {{"mark", marked["mark"]}, {"handle", marked["handle"]}};
    if (static_cast<std::uint64_t>(owner) == kRuinedOwner && roleOfL(num(target, "type")) == "kobold") {
      json taken = target.value("taken", json::object());
      json back = json::object();
      // Whole-number division rounds down: of 101 Food taken, 50 comes back. The keys here are
      // capitalised, unlike those of a player's stock.
      for (const char* k : {"Food", "Iron", "Gold", "Wood"}) back[k] = num(taken, k) / 2;
      check["kobold"] = {{"owner", textOf(target, "kobold_owner")}, {"taken", taken}, {"back", back}, {"pct", 50}};
    }
    // Up to here nothing has changed, which is what lets the check share this path. It also asks
    // for no confirmation but reports the mark and the tier.
    if (op == "attack_check") return ok(check);

    // The mark is asked about before the tier, each with its own flag. An attack on a marked
    // player of a higher tier needs both "confirm_marked" and "confirm"; with neither, the first
    // refusal names only the mark.
    if (!marked.is_null() && !flagOf(m, "confirm_marked"))
      return refuse("marked_target", "world: your empire has marked this player", {{"detail", marked}});
    if (check["outside_tier"].get<bool>() && !flagOf(m, "confirm"))
      return refuse("outside_attack_tier", "world: this player is above your attack tier",
                    {{"raise_to", check["raise_to"]}});
    std::vector<Changed> changes;
    // The unit is copied as it was before its energy is lowered, because a change carries both the
    // state before and the state after.
    Changed u{"update", *unit, {}};
    (*unit)["energy"] = num(*unit, "energy") - kAttackEnergy;
    u.after = *unit;
    changes.push_back(u);
    // The blow follows the peer's rule (world/army.cpp), so the report
    // carries its whole breakdown.
    BlowSide att = unitSideL(*unit, num(*unit, "type"), num(*unit, "level"));
    att.energyCost = kAttackEnergy;
    BlowSide def;
    if (tcls == "unit") {
      def = unitSideL(target, num(target, "type"), num(target, "level"));
    } else {
      // A building has no unit values to fight with, so its side is made up here. Its defense is
      // 10 per level, with a level below 1 counted as 1: level 3 gives 30 and level 0 gives 10.
      // Without a catalog entry it is called "building" and has race 0.
      const json o = catalogObjectL(num(target, "type"));
      def.name = o.is_object() ? textOf(o, "name") : "building";
      def.race = o.is_object() ? num(o, "race") : 0;
      def.building = true;
      def.level = std::max<std::int64_t>(num(target, "level"), 1);
      def.hp = num(target, "hp");
      def.defense = 10 * def.level;
    }
    const Blow blow = blowL(s.world, att, def);
    // Hit points stop at 0, and exactly 0 means destroyed: 40 hit points under a blow of 55 leave
    // 0, not -15, so the tests for 0 below hold.
    const std::int64_t hp = std::max<std::int64_t>(num(target, "hp") - blow.damage, 0);
    json report = {{"damage", blow.damage}, {"recoil", 0}, {"target_hp", hp}, {"attacker_hp", num(*unit, "hp")},
                   {"target_killed", hp == 0}, {"attacker_died", false}, {"attacker_won", hp == 0},
                   {"loyalty_damage", 0}, {"loyalty", 0}, {"conquered", false}, {"bounty_lost", false},
                   {"raised_tier", check["outside_tier"]}, {"final_attack", blow.fight["final_attack"]},
                   {"final_defense", blow.fight["final_defense"]}, {"fight", blow.fight}};
    // The raise stays in the player's record. An attacker of tier 2 who confirms an attack on a
    // player of tier 4 is of tier 4 from then on.
    if (check["outside_tier"].get<bool>()) me["tier"] = check["raise_to"];
    // Both sides' logs keep the fight.
    const std::string attacker = textOf(catalogObjectL(num(*unit, "type")), "name");
    noteActivityL(s.world, static_cast<std::uint64_t>(num(*unit, "id")),
                  hp == 0 ? fmt::format("Attacked {} for {} damage and destroyed it.", def.name, blow.damage)
                          : fmt::format("Attacked {} for {} damage.", def.name, blow.damage));
    // Has to come before the removal below, since erasing the entity ends both the iterator and
    // the target reference.
    noteActivityL(s.world, tit->first,
                  fmt::format("Attacked by {} for {} damage.", attacker.empty() ? "a troop" : attacker, blow.damage));
    if (hp == 0) {
      // The change takes its copy of the target first and the cell is bumped from the live entity;
      // only then may the entity be erased.
      changes.push_back({"remove", target, nullptr});
      bumpCell(map, target);
      map.entities.erase(tit);
    } else {
      Changed t{"update", target, {}};
      target["hp"] = hp;
      t.after = target;
      changes.push_back(t);
    }
    // The asker's answer goes first in the Outbox and the pushes about the changed entities follow
    // it.
    Outbox out = ok(report);
    for (auto& o : pushChangesL(s.world, changes, false)) out.push_back(std::move(o));
    return out;
  }

  if (op == "move_options") {
    json* unit = nullptr;
    if (auto r = own("entity", "unit", unit)) return r;
    auto x = intOf(m, "x"), y = intOf(m, "y");
    // Cells run from 0 to width - 1 and height - 1. The test is made on the 64-bit values, so the
    // casts to int that follow cannot lose anything.
    if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
      return refuse("bad_target", "world: that cell is outside the map");
    const int tx = static_cast<int>(*x), ty = static_cast<int>(*y);
    const int d = std::max(std::abs(tx - cellOf(*unit, "x")), std::abs(ty - cellOf(*unit, "y")));
    const std::int64_t energy = num(*unit, "energy");
    // A walk costs 1 energy per cell. The duration turns milliseconds into nanoseconds: 3 cells at
    // 200 ms each give 600,000,000.
    json q = {{"plain", {{"Distance", d}, {"Duration", d * opts.msPerCell * 1'000'000}, {"EnergyCost", d},
                         {"Instant", d == 0}}},
              {"plain_ok", energy >= d},
              {"unit_energy", energy}};
    // The same two conditions under which moveRefusalL lets a teleport pass, so an offered
    // teleport is not refused for them while nothing changes. Its price does not grow with the
    // distance.
    if (hasTeleporterL(map, mine) && energy >= kTeleportEnergy)
      q["teleport"] = {{"teleporter", 0}, {"distance", d}, {"seconds", 0}, {"energy_cost", kTeleportEnergy},
                       {"energy_before", energy}, {"energy_after", energy - kTeleportEnergy}, {"instant", true}};
    // The quote names the risks of the cell itself; a path's risks come
    // only with the move.
    if (auto why = moveRiskAtL(s.world, map, mine, tx, ty, "bunker_risk")) q["bunker_risk"] = {{"message", *why}};
    if (auto why = moveRiskAtL(s.world, map, mine, tx, ty, "exposure_risk")) q["exposure_risk"] = {{"message", *why}};
    return ok(q);
  }

  if (op == "demolish_info" || op == "demolish") {
    json* b = nullptr;
    if (auto r = own("entity", "building", b)) return r;
    const std::string role = roleOfL(num(*b, "type"));
    if (role == "castle") return refuse("castle", "world: a castle cannot be demolished");
    // A ritual whose deadline has passed no longer holds its gate, even if its keeper has had no
    // order since.
    if (ritualGateL(s.world, num(*b, "id"), now)) return refuse("locked", "world: a keeper's ritual is using this gate");
    // Both orders use the same quote, so demolishing takes exactly what this calculation says at
    // that moment. An earlier "demolish_info" reserves nothing.
    json q = demolishQuoteL(s.world, me, *b, role, now);
    if (op == "demolish_info") return ok(q);
    if (q["busy"].get<bool>()) return refuse("busy", "world: the building is still in use");
    // What the quote said: the refund comes in, a house takes its room for
    // people with it, a barn its storage and the stock above the new limit.
    for (const char* k : {"food", "iron", "gold", "wood"})
      me[k] = num(me, k) + num(q["refund"], k) - num(q["lost"], k);
    // The quote carries both limits for every building, unchanged where they do not apply, so they
    // are written back only for the roles that alter them.
    if (role == "house" || role == "hotel") me["max_pop"] = q["pop_after"];
    if (role == "barn") me["max_storage"] = q["storage_after"];
    // The id is kept because the building is gone after the erase, and it also clears what was
    // still due for this building in the two tables below.
    const std::uint64_t bid = idOfEntity(*b);
    housesDue.erase({s.world, bid});
    developmentDue.erase({s.world, bid});
    Changed c{"remove", *b, nullptr};
    bumpCell(map, *b);
    map.entities.erase(bid);
    Outbox out = ok(q);
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
    return out;
  }

  // The keeper ritual.
  json* keeper = nullptr;
  if (auto r = own("entity", "unit", keeper)) return r;
  if (roleOfL(num(*keeper, "type")) != "keeper") return refuse("not_a_keeper", "world: only a keeper holds a ritual");
  const json& rules = memberOf(mapFixtureExtras(opts.mapFile), "keeper_ritual");
  const std::uint64_t kid = idOfEntity(*keeper);
  // Asking about a keeper for the first time creates an idle entry here. It blocks no gate,
  // because each test for a gate in use also wants charges above 0.
  ritual& rt = rituals[kid];
  rt.world = s.world;
  // Both are in seconds while the world's clock runs in milliseconds, hence the factor 1000
  // further down.
  const std::int64_t cooldown = num(rules, "cooldown_s"), failS = num(rules, "fail_s");
  // A ritual whose deadline passed fails: the charges and the gate go.
  if (rt.charges > 0 && rt.failAt > 0 && now >= rt.failAt) rt = ritual{s.world};
  json needs = memberOf(rules, "requirements");
  if (!needs.is_array()) needs = json::array();
  // Keeps one tick per requirement, so the indexes used below are valid. A new or failed ritual
  // gets its ticks here, and a changed number of requirements clears them all.
  if (rt.done.size() != needs.size()) rt.done.assign(needs.size(), false);
  auto info = [&] {
    json gates = json::array();
    for (auto& [gid, g] : map.entities)
      if (num(g, "owner") == mine && textOf(g, "class") == "building" && roleOfL(num(g, "type")) == "gate" &&
          adjacent(g, cellOf(*keeper, "x"), cellOf(*keeper, "y"))) {
        bool taken = false;
        for (auto& [oid, o] : rituals)
          if (oid != kid && o.world == s.world && o.gate == static_cast<std::int64_t>(gid) && o.charges > 0) taken = true;
        // A gate is offered only if it is finished, is not held by another keeper's running ritual
        // and is not a different gate from the one this ritual is bound to. Once bound to gate 12,
        // a neighbouring gate 13 is still listed but not available.
        const bool finished = num(g, "ready_at") <= now;
        gates.push_back({{"id", gid}, {"x", cellOf(g, "x")}, {"y", cellOf(g, "y")},
                         {"available", finished && !taken && (rt.gate == 0 || rt.gate == static_cast<std::int64_t>(gid))}});
      }
    json reqs = json::array();
    for (std::size_t i = 0; i < needs.size(); ++i) {
      const std::int64_t type = num(needs[i], "unit");
      std::string name;
      if (catalog)
        if (auto objs = catalog->find("objects"); objs != catalog->end() && objs->is_array())
          for (const json& o : *objs)
            if (num(o, "id") == type) name = textOf(o, "name");
      reqs.push_back({{"label", textOf(needs[i], "label")}, {"unit_name", name}, {"unit", type}, {"done", bool(rt.done[i])}});
    }
    return json{{"charges", rt.charges}, {"max_charges", needs.size()}, {"status", rt.charges > 0 ? "summoning" : "idle"},
                {"cooldown_s", cooldown}, {"next_sacrifice_at", rt.nextAt}, {"fail_at", rt.failAt}, {"fail_s", failS},
                {"gate", rt.gate}, {"nearby_gates", gates}, {"requirements", reqs}};
  };
  if (op == "keeper_info") return ok(info());

  // Only the sacrifice is refused on the way; the information above is given to a walking keeper
  // too.
  if (keeper->contains("move")) return refuse("moving", "world: a keeper on its way cannot take a sacrifice");
  json* gate = nullptr;
  if (auto r = own("gate", "building", gate)) return r;
  const auto gid = static_cast<std::int64_t>(idOfEntity(*gate));
  if (roleOfL(num(*gate, "type")) != "gate" || !adjacent(*gate, cellOf(*keeper, "x"), cellOf(*keeper, "y")))
    return refuse("bad_gate", "world: that gate does not stand next to the keeper");
  // A gate of 0 means the ritual is not bound yet. The first sacrifice binds it, and every later
  // one must use the same gate.
  if (rt.gate != 0 && rt.gate != gid) return refuse("bad_gate", "world: the ritual is bound to another gate");
  for (auto& [oid, o] : rituals)
    if (oid != kid && o.world == s.world && o.gate == gid && o.charges > 0)
      return refuse("locked", "world: another ritual is using this gate");
  // The sacrifice is allowed from the very millisecond of "nextAt" on.
  if (now < rt.nextAt) return refuse("cooldown", "world: the next sacrifice cannot be made yet");
  json* troop = nullptr;
  if (auto r = own("target", "unit", troop)) return r;
  const int gx = cellOf(*gate, "x"), gy = cellOf(*gate, "y");
  // The troop must be someone other than the keeper, stand still and be on one of the eight cells
  // around the gate. The last test is needed because adjacent() accepts the gate's own cell as
  // well.
  if (troop == keeper || troop->contains("move") || !adjacent(*troop, gx, gy) ||
      (cellOf(*troop, "x") == gx && cellOf(*troop, "y") == gy))
    return refuse("bad_target", "world: that troop does not stand ready next to the gate");
  // The size of the list stands for "none found". The first open requirement of the troop's type
  // is taken, so equal ones fill in turn: with needs 7, 7, 9 and only the first done, a troop of
  // type 7 gets slot 1.
  std::size_t slot = needs.size();
  for (std::size_t i = 0; i < needs.size() && slot == needs.size(); ++i)
    if (!rt.done[i] && num(needs[i], "unit") == num(*troop, "type")) slot = i;
  if (slot == needs.size()) return refuse("bad_target", "world: the ritual needs no troop of that kind");
  // The last refusal lies behind; from here on the ritual and the map change.
  rt.done[slot] = true;
  ++rt.charges;
  rt.gate = gid;
  rt.nextAt = now + cooldown * 1000;
  // The deadline counts from the end of the wait, not from now. With a wait of 3600 s and 600 s to
  // fail, the next sacrifice opens at now + 3,600,000 and the ritual fails at now + 4,200,000. A
  // "fail_s" of 0 or less sets no deadline.
  rt.failAt = failS > 0 ? rt.nextAt + failS * 1000 : 0;
  std::vector<Changed> changes{{"remove", *troop, nullptr}};
  bumpCell(map, *troop);
  map.entities.erase(idOfEntity(*troop));
  const bool complete = rt.charges >= static_cast<std::int64_t>(needs.size());
  json answer = {{"charges", rt.charges}, {"complete", complete}};
  if (complete) {
    // The sixth sacrifice summons the monster in the keeper's place.
    json monster = *keeper;
    // Only the type changes, so the monster keeps the keeper's id, owner, cell and remaining
    // fields, and clients get an update rather than a removal and an arrival.
    monster["type"] = num(rules, "monster");
    changes.push_back({"update", *keeper, monster});
    *keeper = monster;
    bumpCell(map, monster);
    // Ends the reference "rt" as well, so it must not be used after this; the answer was built
    // before for that reason.
    rituals.erase(kid);
  }
  Outbox out = ok(answer);
  for (auto& o : pushChangesL(s.world, changes, false)) out.push_back(std::move(o));
  return out;
}

bool WorldServer::Impl::hasTeleporterL(const WorldMap& map, std::int64_t owner) const {
  for (auto& [id, e] : map.entities)
    if (num(e, "owner") == owner && textOf(e, "class") == "building" && roleOfL(num(e, "type")) == "teleporter")
      return true;
  return false;
}

// Judges a single cell for a single kind of risk and returns the text for the first building that
// causes it, or nothing. The player's own buildings and those of owner 0 are no risk.
std::optional<std::string> WorldServer::Impl::moveRiskAtL(const std::string& world, const WorldMap& map,
                                                          std::int64_t owner, int x, int y, const std::string& kind) const {
  const json book = bookOfL(world);
  // A bunker covers at least the cells around it, while a castle's radius may be 0 and then covers
  // only its own cell. Both areas are squares: a bunker at (10, 10) with radius 2 covers (12, 8)
  // but not (13, 10).
  const std::int64_t bunkerR = std::max<std::int64_t>(num(book.value("bunker", json::object()), "radius"), 1);
  const std::int64_t castleR = num(book.value("castle", json::object()), "radius");
  for (auto& [id, e] : map.entities) {
    const std::int64_t o = num(e, "owner");
    if (o == owner || o == 0 || textOf(e, "class") != "building") continue;
    const std::int64_t dx = std::abs(cellOf(e, "x") - x), dy = std::abs(cellOf(e, "y") - y);
    if (kind == "bunker_risk" && roleOfL(num(e, "type")) == "bunker" && dx <= bunkerR && dy <= bunkerR)
      return fmt::format("A bunker at {}, {} could shoot this unit on its way.", cellOf(e, "x"), cellOf(e, "y"));
    if (kind == "exposure_risk" && map.castleTypes.contains(num(e, "type")) && dx <= castleR && dy <= castleR)
      return std::string("This unit would pass through another player's town and may lose its protection there.");
  }
  return std::nullopt;
}

// Returning nothing means these checks have no objection to the move; it does not start the move.
std::optional<Outbox> WorldServer::Impl::moveRefusalL(std::uint64_t sid, const Sock& s, const WorldMap& map,
                                                      const json& unit, const json& id, const json& m, int tx, int ty) {
  const auto mine = static_cast<std::int64_t>(s.account);
  auto refuse = [&](std::string_view code, std::string_view msg, json extra = json::object()) {
    json r = {{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", msg}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return Outbox{{sid, r.dump()}};
  };
  if (flagOf(m, "teleport") && (!hasTeleporterL(map, mine) || num(unit, "energy") < kTeleportEnergy))
    return refuse("no_teleport", "world: no teleporter can take this unit");
  if (flagOf(m, "teleport")) return std::nullopt;  // a teleport passes nothing on its way
  // Every cell of the straight path, the last one included.
  const int fx = cellOf(unit, "x"), fy = cellOf(unit, "y");
  // When the target is the unit's own cell this is 0, so the loop does not run and nothing is
  // divided by it.
  const int steps = std::max(std::abs(tx - fx), std::abs(ty - fy));
  // The whole path is searched for bunkers before it is searched for towns, and each risk has its
  // own confirmation. A path with both, sent without flags, is refused for the bunker first and,
  // once that is confirmed, for the exposure.
  for (const char* kind : {"bunker_risk", "exposure_risk"}) {
    if (flagOf(m, kind == std::string("bunker_risk") ? "confirm_bunker" : "confirm_exposure")) continue;
    for (int i = 1; i <= steps; ++i) {
      // Steps along the longer axis and rounds the other one, halves away from zero. From (0, 0)
      // to (4, 2) the path is (1, 1), (2, 1), (3, 2), (4, 2).
      const int x = fx + static_cast<int>(std::lround(double(tx - fx) * i / steps));
      const int y = fy + static_cast<int>(std::lround(double(ty - fy) * i / steps));
      if (auto why = moveRiskAtL(s.world, map, mine, x, y, kind))
        return refuse(kind, "world: the move runs a risk", {{"detail", {{"message", *why}}}});
    }
  }
  return std::nullopt;
}

// A ritual without a deadline ("failAt" of 0) holds its gate as long as it has charges. With one,
// the gate is free from the moment now equals "failAt", the same moment at which the keeper's
// orders count the ritual as failed.
bool WorldServer::Impl::ritualGateL(const std::string& world, std::int64_t gate, std::int64_t now) const {
  for (const auto& [kid, r] : rituals)
    if (r.world == world && r.gate == gate && r.charges > 0 && (r.failAt <= 0 || now < r.failAt)) return true;
  return false;
}

// Works out the terms without changing the player or the building, so it can be asked any number
// of times.
json WorldServer::Impl::demolishQuoteL(const std::string& world, const json& me, const json& b, const std::string& role,
                                       std::int64_t now) const {
  json q = {{"busy", false}, {"busy_why", ""}, {"pop_now", num(me, "pop")}, {"pop_after", num(me, "max_pop")},
            {"storage_after", num(me, "max_storage")}, {"lost", {{"food", 0}, {"iron", 0}, {"gold", 0}, {"wood", 0}}}};
  const bool building = num(b, "ready_at") > now;
  json cost = costOfL(num(b, "type"));
  bool free = true;
  // A building counts as free only if none of the four goods has a price above 0.
  for (const char* k : {"food", "iron", "gold", "wood"}) free = free && num(cost, k) <= 0;
  // Its age counts from its placing ("built_at"), else from the world's start.
  const std::int64_t builtAt = num(b, "built_at") > 0 ? num(b, "built_at") : startedAt;
  // The first reason that fits wins: "free" and "upgraded" give nothing back, "used" and "old"
  // give half, "fresh" gives all. A used house of level 2 thus gets 0, not 50. One still being
  // built is neither used nor old, and "old" needs more than 86,400,000 ms.
  int pct = 100;
  std::string reason = "fresh";
  if (free) pct = 0, reason = "free";
  else if (num(b, "level") > 1) pct = 0, reason = "upgraded";
  else if (!building && (b.contains("jobs") || num(b, "workers") > 0 || flagOf(b, "used"))) pct = 50, reason = "used";
  else if (!building && now - builtAt > 24LL * 3600 * 1000) pct = 50, reason = "old";
  // An armory's research counts as done once its time has come.
  json armory = b;
  // Settled on the copy, so that asking for a quote does not finish the research in the world
  // itself.
  settleArmory(armory, nullptr, now);
  const bool researching = num(armory, "research") != 0 || !memberOf(armory, "research_queue").empty();
  // Only one reason is named, in the order queue, workers, research; "population" below is given
  // only when none of these applies.
  if (auto j = b.find("jobs"); j != b.end() && j->is_array() && !j->empty()) q["busy"] = true, q["busy_why"] = "queue";
  else if (num(b, "workers") > 0) q["busy"] = true, q["busy_why"] = "workers";
  else if (researching) q["busy"] = true, q["busy_why"] = "research";
  if (role == "house" || role == "hotel") {
    // A standing house or hotel takes the room it gave; one still being built gave none yet.
    const std::int64_t after = num(me, "max_pop") - (building ? 0 : housePopL(world, role, b));
    // With room for 40, 35 people and a house that gave 10, 30 places remain for 35 people and the
    // house counts as busy. With 30 people or fewer it may go.
    q["pop_after"] = after;
    if (after < num(me, "pop") && !q["busy"].get<bool>()) q["busy"] = true, q["busy_why"] = "population";
  }
  if (role == "barn") {
    // A barn takes 4000 of the limit, which does not fall below 0. From 5000 it drops to 1000; a
    // stock of 1200 food then loses 200, and 300 iron loses nothing.
    const std::int64_t after = std::max<std::int64_t>(num(me, "max_storage") - 4000, 0);
    q["storage_after"] = after;
    for (const char* k : {"food", "iron", "gold", "wood"}) q["lost"][k] = std::max<std::int64_t>(num(me, k) - after, 0);
  }
  json refund = json::object();
  // Multiplied before dividing, so half is not lost to rounding early; the result rounds down, and
  // 50 percent of 75 is 37.
  for (const char* k : {"food", "iron", "gold", "wood"}) refund[k] = num(cost, k) * pct / 100;
  q["refund"] = refund;
  q["percent"] = pct;
  q["reason"] = reason;
  return q;
}

}  // namespace qm::peer
