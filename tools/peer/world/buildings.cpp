// The world server's building orders: placing a new building ("build"), a
// bunker's firing timer ("bunker_info") and the staff power that fires a
// bunker at once ("admin_finish" with "text" "bunker").
//
// "build" checks what the world server checks: the kind is buildable by the
// player's race, the cell is on the map, in sight, inside one of the
// player's castle areas and free, the town has no second scout tower or
// Excursion Post, the castle keeps its free ring, and the stock pays. A
// free first build is noted in "free_builds"; a scout tower costs
// "next_scout_tower_cost", which then grows. The building stands unfinished
// for the role's "quick_builds" seconds, else the rule book's build time;
// its "built_at" is the moment it was placed (what demolishing counts its
// age from). A production site carries the nodes round it ("bonus") and a
// role with the water bonus whether water lies in reach ("water").
//
// A bunker fires every "period_seconds" of the peer's clock counted from its
// "fired_at" (the world's first bunker answer when it has none).
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::string bOk(const json& id, json data) {
  return json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump();
}
std::string bRefuse(const json& id, std::string_view code, std::string_view message) {
  return json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", message}}.dump();
}
std::int64_t bInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }
const json& bSection(const json& book, const char* key) {
  static const json none = json::object();
  auto it = book.find(key);
  return it != book.end() && it->is_object() ? *it : none;
}

const char* const kBRes[4] = {"food", "iron", "gold", "wood"};

std::int64_t bCheb(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  return std::max(std::llabs(ax - bx), std::llabs(ay - by));
}

// The level growth of a bunker value: for each level from 2, the list's entry in per cent.
std::int64_t bStepsUp(std::int64_t base, const json& pcts, std::int64_t level) {
  std::int64_t v = base;
  for (std::int64_t l = 2; l <= level && pcts.is_array() && static_cast<std::size_t>(l - 2) < pcts.size(); ++l)
    if (pcts[static_cast<std::size_t>(l - 2)].is_number_integer())
      v = v * (100 + pcts[static_cast<std::size_t>(l - 2)].get<std::int64_t>()) / 100;
  return v;
}

}  // namespace

std::optional<Outbox> WorldServer::Impl::buildingOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                        const json& id, const json& m) {
  const bool fire = op == "admin_finish" && textOf(m, "text") == "bunker";
  if (op != "build" && op != "bunker_info" && !fire) return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, bRefuse(id, code, msg)}}; };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& player = pit->second;
  WorldMap& map = mapOf(s.world);
  const std::int64_t now = opts.now();
  const auto me = static_cast<std::int64_t>(s.account);
  const json book = bookOfL(s.world);
  auto objectOf = [&](std::int64_t type) -> const json* {
    if (catalog && catalog->contains("objects"))
      for (const json& o : (*catalog)["objects"])
        if (o.is_object() && bInt(o, "id") == type) return &o;
    return nullptr;
  };

  if (op == "build") {
    const json* o = objectOf(bInt(m, "type"));
    if (!o || textOf(*o, "kind") != "building" || !o->value("buildable", false) ||
        bInt(*o, "race") != bInt(player, "race"))
      return refuse("not_buildable", "world: your people cannot build that");
    const std::string role = textOf(*o, "role");
    auto xo = intOf(m, "x"), yo = intOf(m, "y");
    if (!xo || !yo || *xo < 0 || *yo < 0 || *xo >= map.width || *yo >= map.height)
      return refuse("bad_target", "world: that cell is outside the map");
    const std::int64_t x = *xo, y = *yo;
    if (!seesL(map, s, json{{"x", x}, {"y", y}})) return refuse("not_seen", "world: you cannot see that cell");
    const std::int64_t R = bInt(bSection(book, "castle"), "radius");
    bool inArea = false;
    if (auto cs = player.find("castles"); cs != player.end() && cs->is_array())
      for (const json& c : *cs) inArea = inArea || bCheb(bInt(c, "x"), bInt(c, "y"), x, y) <= R;
    if (!inArea) return refuse("outside", "world: that cell is outside your castles' areas");
    for (const auto& [eid, e] : map.entities)
      if (bInt(e, "x") == x && bInt(e, "y") == y && textOf(e, "class") != "reservation")
        return refuse("occupied", "world: that cell is taken");
    // The town: the player's castle of the area with the smallest id.
    const json* castle = nullptr;
    for (const auto& [eid, e] : map.entities)
      if (textOf(e, "class") == "building" && bInt(e, "owner") == me && map.castleTypes.contains(bInt(e, "type")) &&
          bCheb(bInt(e, "x"), bInt(e, "y"), x, y) <= R) {
        castle = &e;
        break;
      }
    if (castle && (role == "scout_tower" || role == "adventure_center"))
      for (const auto& [eid, e] : map.entities) {
        const json* eo = objectOf(bInt(e, "type"));
        if (textOf(e, "class") == "building" && bInt(e, "owner") == me && eo && textOf(*eo, "role") == role &&
            bCheb(bInt(e, "x"), bInt(e, "y"), bInt(*castle, "x"), bInt(*castle, "y")) <= R)
          return refuse("one_per_town", role == "scout_tower" ? "world: this town already has a scout tower"
                                                              : "world: this village already has an Excursion Post");
      }
    if (const std::int64_t need = bInt(bSection(book, "castle"), "min_free_adjacent");
        castle && need > 0 && bCheb(bInt(*castle, "x"), bInt(*castle, "y"), x, y) == 1) {
      std::int64_t freeN = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const std::int64_t cx = bInt(*castle, "x") + dx, cy = bInt(*castle, "y") + dy;
          if ((dx == 0 && dy == 0) || (cx == x && cy == y)) continue;
          bool taken = false;
          for (const auto& [eid, e] : map.entities)
            taken = taken || (bInt(e, "x") == cx && bInt(e, "y") == cy &&
                              (textOf(e, "class") == "building" || textOf(e, "class") == "nature"));
          if (!taken) ++freeN;
        }
      if (freeN < need) return refuse("ring", fmt::format("world: the castle needs {} free tiles round it", need));
    }
    // The price: a free first build, the scout tower's growing price, else the catalog's.
    const json& firsts = bSection(bSection(book, "buildings"), "free_first_build");
    const std::string freeKey = firsts.contains(role) && firsts[role].is_string() ? firsts[role].get<std::string>() : "";
    const std::string used = textOf(player, "free_builds");
    const bool tutorialFree = tutorialFreeBuildL(s.world, s.account, role);
    const bool free = tutorialFree || (!freeKey.empty() && used.find(freeKey) == std::string::npos);
    std::array<std::int64_t, 4> cost{};
    const json& tower = bSection(book, "scout_tower");
    if (!free) cost = role == "scout_tower" && player.contains("next_scout_tower_cost")
                          ? resourceCost(player["next_scout_tower_cost"])
                          : role == "scout_tower" ? resourceCost(tower.value("base", json::object()))
                                                  : resourceCost(o->value("cost", json::object()));
    if (auto lack = resourceShortfall(player, cost); !lack.empty())
      return refuse("not_enough", fmt::format("world: you need {} more", lack));
    debitResources(player, cost);
    if (free && !tutorialFree && !freeKey.empty()) player["free_builds"] = used.empty() ? freeKey : used + "," + freeKey;
    if (role == "scout_tower" && !free) {
      const std::int64_t built = bInt(player, "scout_towers_built") + 1, step = std::max<std::int64_t>(bInt(tower, "round_to"), 1);
      json next = json::object();
      for (int i = 0; i < 4; ++i) {
        const std::int64_t v = cost[static_cast<std::size_t>(i)] * (100 + bInt(tower, "step_pct")) / 100;
        next[kBRes[i]] = (v + step - 1) / step * step;
      }
      player["scout_towers_built"] = built;
      player["next_scout_tower_cost"] = next;
    }
    std::int64_t seconds = bInt(bSection(book, "economy"), "build_seconds");
    if (auto q = player.find("quick_builds"); q != player.end() && q->is_object() && bInt(*q, role.c_str()) > 0)
      seconds = bInt(*q, role.c_str());
    if (free) seconds = 0;
    const std::uint64_t nid = (map.entities.empty() ? 0 : map.entities.rbegin()->first) + 1;
    const std::int64_t hp = std::max<std::int64_t>(bInt(bSection(bSection(bSection(book, "buildings"), "spec"), role.c_str()), "hp"), 100);
    json e = {{"id", nid}, {"type", bInt(*o, "id")}, {"class", "building"}, {"owner", me}, {"x", x}, {"y", y},
              {"hp", hp}, {"max_hp", hp}, {"level", 1}, {"built_at", now}};
    if (seconds > 0) e["ready_at"] = now + seconds * 1000;
    // A production site carries the nodes round it, and a water-bonus kind
    // placed within reach of water says so, as the placing dialog promised.
    if (const siteBonus sb = siteBonusL(map, book, role, x, y); sb.nodes > 0 || sb.water) {
      if (sb.nodes > 0) e["bonus"] = sb.nodes;
      if (sb.water) e["water"] = true;
    }
    // A house or a hotel gives its room for people once it stands: at once
    // when built free, else when its construction is over (housesDoneL).
    if (const std::int64_t dev = developmentOfL(s.world, role); dev > 0) {
      if (seconds > 0) developmentDue[{s.world, nid}] += dev;
      else player["score"] = bInt(player, "score") + dev;
    }
    if (role == "house" || role == "hotel") {
      if (seconds > 0) housesDue[{s.world, nid}] = role;
      else player["max_pop"] = bInt(player, "max_pop") + housePopL(s.world, role, e);
    }
    Outbox out{{sid, bOk(id, {{"entity", nid}})}};
    Changed c;
    if (applyChangeL(s.world, "build", e, c))
      for (auto& o2 : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o2));
    out.push_back({sid, json{{"type", "me"}, {"player", meRecordL(s.world, s.account)}}.dump()});
    return out;
  }

  // bunker_info and the staff's fire: one bunker.
  auto eid = intOf(m, "entity");
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end()) return refuse("not_found", "world: there is no such bunker");
  json& e = it->second;
  const json* o = objectOf(bInt(e, "type"));
  if (textOf(e, "class") != "building" || !o || textOf(*o, "role") != "bunker")
    return refuse("not_found", "world: there is no such bunker");
  const json& rules = bSection(book, "bunker");
  const std::int64_t period = bInt(rules, "period_seconds");
  auto [epochIt, fresh] = bunkerEpoch.try_emplace(s.world, now);
  const std::int64_t firedAt = intOf(e, "fired_at").value_or(epochIt->second);

  if (fire) {
    // As the other staff finishes: super administrators with two-factor sign-in.
    if (!staffMay(s.who, s.world, kSuperAdminOnly)) return refuse("forbidden", "world: only staff may fire a bunker");
    if (period <= 0) return refuse("bunkers_off", "world: bunkers do not shoot in this world");
    e["fired_at"] = now;
    return Outbox{{sid, bOk(id, {{"fired", true}})}};
  }

  // Its owner reads the timer, and staff who may read others' things.
  if (bInt(e, "owner") != me && !staffReader(s.who, s.world)) return refuse("forbidden", "world: that bunker is not yours");
  if (bInt(e, "ready_at") > now) return refuse("busy", "world: that bunker is still being built");
  if (period <= 0) return refuse("bunkers_off", "world: bunkers do not shoot in this world");
  if (bunkerFault == "not_json") return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", "not json"}}.dump()}};
  const std::int64_t level = std::max<std::int64_t>(bInt(e, "level"), 1);
  std::int64_t reach = std::max<std::int64_t>(bInt(rules, "radius"), 1);
  if (auto lr = rules.find("level_range"); lr != rules.end() && lr->is_array())
    for (std::int64_t l = 2; l <= level && static_cast<std::size_t>(l - 2) < lr->size(); ++l)
      if ((*lr)[static_cast<std::size_t>(l - 2)].is_number_integer()) reach += (*lr)[static_cast<std::size_t>(l - 2)].get<std::int64_t>();
  // The next shot: the first multiple of the period after the last one.
  std::int64_t next = firedAt + period * 1000;
  const bool ready = now >= next;
  json d = {{"ready", ready},
            {"next_ms", bunkerFault == "next_ms_0" ? 0 : ready ? now : next},
            {"now_ms", now},
            {"period_s", period},
            {"radius", reach},
            {"damage", bStepsUp(bInt(rules, "damage"), rules.value("level_damage_pct", json::array()), level)}};
  return Outbox{{sid, bOk(id, std::move(d))}};
}

void WorldServer::scriptBunkerInfo(const std::string& fault) {
  std::lock_guard lk(impl_->mu);
  impl_->bunkerFault = fault;
}

void WorldServer::bunkersOff(const std::string& world, bool off) {
  std::lock_guard lk(impl_->mu);
  json& over = impl_->rulesOver[world];
  if (!over.is_object()) over = json::object();
  if (off)
    over["bunker"]["period_seconds"] = 0;
  else if (over.contains("bunker"))
    over["bunker"].erase("period_seconds");
}

std::int64_t WorldServer::Impl::housePopL(const std::string& world, const std::string& role, const json& e) const {
  if (role != "house" && role != "hotel") return 0;
  const json book = bookOfL(world);
  const json& b = bSection(book, "buildings");
  auto it = b.find("house_pop");
  if (it == b.end() || !it->is_array() || it->empty()) return 0;
  const auto last = static_cast<std::int64_t>(it->size());
  const json& v = (*it)[static_cast<std::size_t>(std::clamp<std::int64_t>(bInt(e, "level"), 1, last) - 1)];
  const std::int64_t pop = v.is_number_integer() ? std::max<std::int64_t>(v.get<std::int64_t>(), 0) : 0;
  // The water bonus, as the level effects count it.
  const json& coll = bSection(bSection(book, "economy"), "collection");
  bool waterRole = false;
  if (auto wr = coll.find("water_bonus_roles"); wr != coll.end() && wr->is_array())
    for (const json& r : *wr) waterRole = waterRole || (r.is_string() && r.get<std::string>() == role);
  const bool water = waterRole && boolOf(e, "water") && bInt(coll, "water_bonus_pct") > 0 &&
                     bInt(coll, "water_bonus_radius") > 0;
  return pop + (water ? pop * bInt(coll, "water_bonus_pct") / 100 : 0);
}

std::int64_t WorldServer::Impl::developmentOfL(const std::string& world, const std::string& role) const {
  const json book = bookOfL(world);
  return std::max<std::int64_t>(bInt(bSection(bSection(bSection(book, "buildings"), "spec"), role.c_str()), "score_per_level"), 0);
}

Outbox WorldServer::Impl::housesDoneL() {
  Outbox out;
  if (housesDue.empty() && developmentDue.empty()) return out;
  const std::int64_t now = opts.now();
  std::set<std::pair<std::string, std::uint64_t>> owners;
  // A finished construction or upgrade raises its owner's development.
  for (auto it = developmentDue.begin(); it != developmentDue.end();) {
    const auto& [world, bid] = it->first;
    auto e = mapOf(world).entities.find(bid);
    if (e == mapOf(world).entities.end()) {
      it = developmentDue.erase(it);
      continue;
    }
    if (bInt(e->second, "ready_at") > now) {
      ++it;
      continue;
    }
    const auto owner = static_cast<std::uint64_t>(bInt(e->second, "owner"));
    if (auto p = players.find({world, owner}); p != players.end()) {
      p->second["score"] = bInt(p->second, "score") + it->second;
      owners.insert({world, owner});
    }
    it = developmentDue.erase(it);
  }
  for (auto it = housesDue.begin(); it != housesDue.end();) {
    const auto& [world, hid] = it->first;
    WorldMap& map = mapOf(world);
    auto e = map.entities.find(hid);
    if (e == map.entities.end()) {  // demolished or gone before it stood
      it = housesDue.erase(it);
      continue;
    }
    if (bInt(e->second, "ready_at") > now) {
      ++it;
      continue;
    }
    const auto owner = static_cast<std::uint64_t>(bInt(e->second, "owner"));
    if (auto p = players.find({world, owner}); p != players.end()) {
      p->second["max_pop"] = bInt(p->second, "max_pop") + housePopL(world, it->second, e->second);
      owners.insert({world, owner});
    }
    it = housesDue.erase(it);
  }
  for (const auto& [world, owner] : owners)
    for (const auto& [sid, s] : socks)
      if (!s.replaced && s.world == world && s.account == owner)
        out.push_back({sid, json{{"type", "me"}, {"player", meRecordL(world, owner)}}.dump()});
  return out;
}

}  // namespace qm::peer

