// The tutorial's orders, as the world server keeps them per player:
// "tutorial" (the player's record: "active", "done" or "skipped", the step
// reached, the tutorial quests, the race's military building and the first
// troop's unit type, whether a Ruined foe belongs to the lesson),
// "tutorial_do" ("step N", the highest kept; "done" or "skip"; nothing else), "tutorial_spot"
// (a free cell by the castle for a building role, with its resource nodes,
// bonus and water), "tutorial_train" (the free first troop, once, at the
// player's own military building while the tutorial runs) and
// "tutorial_ruined" (a Ruined creature for that troop, once, just outside
// the castle area). A player without a tutorial record reads "done".
//
// The record lives in the player's fixture under "tutorial"; the troop and
// the foe the peer made are kept there too ("unit_id", "foe_id") and never
// shown in the player record.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "world/impl.h"

namespace qm::peer {

using json = nlohmann::json;

namespace {

constexpr std::uint64_t kTutRuinedOwner = 4294967294ULL;
constexpr std::int64_t kTutFoeType = 300;   // a Ruined creature
constexpr std::int64_t kTutWaterType = 194;

std::int64_t tInt(const json& j, const char* key) { return intOf(j, key).value_or(0); }
std::int64_t tCheb(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
  return std::max(std::llabs(ax - bx), std::llabs(ay - by));
}
const json& tSection(const json& j, const char* key) {
  static const json none = json::object();
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? *it : none;
}

// The node type and resource of a production site's role.
struct tutSite {
  const char* role;
  std::int64_t node;
  const char* res;
};
constexpr tutSite kTutSites[] = {
    {"sawmill", 1, "wood"}, {"windmill", 188, "food"}, {"gold_mine", 187, "gold"}, {"iron_mine", 186, "iron"}};

}  // namespace

WorldServer::Impl::siteBonus WorldServer::Impl::siteBonusL(const WorldMap& map, const json& book, const std::string& role,
                                                          std::int64_t x, std::int64_t y) const {
  siteBonus out;
  const tutSite* site = nullptr;
  for (const tutSite& t : kTutSites)
    if (role == t.role) site = &t;
  const json& coll = tSection(tSection(book, "economy"), "collection");
  const std::int64_t waterR = tInt(coll, "water_bonus_radius");
  bool waterRole = false;
  if (auto wr = coll.find("water_bonus_roles"); wr != coll.end() && wr->is_array())
    for (const json& r : *wr) waterRole = waterRole || (r.is_string() && r.get<std::string>() == role);
  waterRole = waterRole && waterR > 0 && tInt(coll, "water_bonus_pct") > 0;
  for (const auto& [eid, e] : map.entities) {
    const std::int64_t d = tCheb(tInt(e, "x"), tInt(e, "y"), x, y);
    if (site && d == 1 && textOf(e, "class") == "nature" && tInt(e, "type") == site->node) ++out.nodes;
    if (waterRole && d <= waterR && tInt(e, "type") == kTutWaterType) out.water = true;
  }
  return out;
}

bool WorldServer::Impl::tutorialCellFreeL(const WorldMap& map, std::int64_t x, std::int64_t y) const {
  if (x < 0 || y < 0 || x >= map.width || y >= map.height) return false;
  for (const auto& [eid, e] : map.entities)
    if (tInt(e, "x") == x && tInt(e, "y") == y && textOf(e, "class") != "reservation") return false;
  return true;
}

std::optional<Outbox> WorldServer::Impl::tutorialOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                        const json& id, const json& m) {
  if (op != "tutorial" && op != "tutorial_do" && op != "tutorial_spot" && op != "tutorial_train" &&
      op != "tutorial_ruined")
    return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, refusal(id, code, msg)}}; };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  json& player = pit->second;
  const json none = {{"state", "done"}, {"step", 0}};
  json* tut = player.contains("tutorial") && player["tutorial"].is_object() ? &player["tutorial"] : nullptr;

  if (op == "tutorial") {
    json view = tut ? *tut : none;
    view.erase("unit_id");
    view.erase("foe_id");
    return Outbox{{sid, resultOk(id, {{"tutorial", view}})}};
  }
  if (!tut || textOf(*tut, "state") != "active") return refuse("not_active", "world: your tutorial is not running");

  if (op == "tutorial_do") {
    const std::string text = textOf(m, "text");
    static const std::regex step("step (0|[1-9][0-9]{0,5})");
    std::smatch sm;
    if (text == "done") (*tut)["state"] = "done";
    else if (text == "skip") (*tut)["state"] = "skipped";
    // Orders on the link may overtake one another: a report never moves the
    // tutorial back.
    else if (std::regex_match(text, sm, step)) (*tut)["step"] = std::max<std::int64_t>(tInt(*tut, "step"), std::stoll(sm[1].str()));
    else return refuse("bad_request", "world: the tutorial takes \"step N\", \"done\" or \"skip\"");
    tutorialDone.push_back({s.account, text});
    return Outbox{{sid, resultOk(id, {{"tutorial", (*tut)["state"]}})}};
  }

  WorldMap& map = mapOf(s.world);
  const json book = bookOfL(s.world);
  const std::int64_t R = tInt(tSection(book, "castle"), "radius");
  const auto me = static_cast<std::int64_t>(s.account);
  const json castles = player.value("castles", json::array());
  if (!castles.is_array() || castles.empty()) return refuse("no_castle", "world: you have no castle");
  const std::int64_t cx = tInt(castles[0], "x"), cy = tInt(castles[0], "y");

  if (op == "tutorial_spot") {
    const std::string role = textOf(m, "text");
    bool buildable = false;
    if (catalog && catalog->contains("objects"))
      for (const json& o : (*catalog)["objects"])
        buildable = buildable || (o.is_object() && textOf(o, "kind") == "building" && o.value("buildable", false) &&
                                  textOf(o, "role") == role && tInt(o, "race") == tInt(player, "race"));
    if (!buildable) return refuse("not_buildable", "world: your people cannot build that");
    const tutSite* site = nullptr;
    for (const tutSite& t : kTutSites)
      if (role == t.role) site = &t;
    const json& coll = tSection(tSection(book, "economy"), "collection");
    const std::int64_t base = std::max<std::int64_t>(tInt(coll, "base_per_worker"), 1);
    // The best free cell of the castle area off the castle's ring: the most
    // nodes of the site beside it (a military building: the most free cells
    // round it), then the nearest to the castle, then the smallest y and x.
    std::optional<std::array<std::int64_t, 4>> best;  // score, -distance, x, y
    for (std::int64_t y = cy - R; y <= cy + R; ++y)
      for (std::int64_t x = cx - R; x <= cx + R; ++x) {
        const std::int64_t d = tCheb(cx, cy, x, y);
        if (d < 2 || !tutorialCellFreeL(map, x, y)) continue;
        std::int64_t score = 0;
        if (site) {
          score = siteBonusL(map, book, role, x, y).nodes;
        } else {
          for (std::int64_t dy = -1; dy <= 1; ++dy)
            for (std::int64_t dx = -1; dx <= 1; ++dx)
              if (dx != 0 || dy != 0) score += tutorialCellFreeL(map, x + dx, y + dy);
        }
        const std::array<std::int64_t, 4> key{score, -d, -y, -x};
        if (!best || key > *best) best = key;
      }
    if (!best) return refuse("no_room", "world: there is no free cell by your castle");
    const std::int64_t x = -(*best)[3], y = -(*best)[2];
    // What the spot promises is what a building placed there gets.
    const siteBonus got = siteBonusL(map, book, role, x, y);
    const std::int64_t mult = site ? tInt(tSection(coll, "bonus_multiplier"), site->res) : 0;
    json spot = {{"x", x},
                 {"y", y},
                 {"role", role},
                 {"nodes", got.nodes},
                 {"resource", site ? site->res : ""},
                 {"bonus_pct", mult * 100 / base},
                 {"water", got.water},
                 {"water_pct", got.water ? tInt(coll, "water_bonus_pct") : 0}};
    return Outbox{{sid, resultOk(id, {{"spot", spot}})}};
  }

  auto alive = [&](const char* key) {
    const std::int64_t eid = tInt(*tut, key);
    return eid > 0 && map.entities.contains(static_cast<std::uint64_t>(eid));
  };

  if (op == "tutorial_train") {
    auto eid = intOf(m, "entity");
    auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
    if (it == map.entities.end() || textOf(it->second, "class") != "building")
      return refuse("not_found", "world: there is no such building");
    const json b = it->second;
    if (tInt(b, "owner") != me) return refuse("forbidden", "world: that building is not yours");
    if (roleOfL(tInt(b, "type")) != textOf(*tut, "military"))
      return refuse("wrong_building", "world: the tutorial's troop is trained at your military building");
    if (alive("unit_id")) return refuse("already_trained", "world: your tutorial troop is already trained");
    const std::int64_t bx = tInt(b, "x"), by = tInt(b, "y");
    std::optional<std::pair<std::int64_t, std::int64_t>> cell;
    for (std::int64_t r = 1; r <= 3 && !cell; ++r)
      for (std::int64_t dy = -r; dy <= r && !cell; ++dy)
        for (std::int64_t dx = -r; dx <= r && !cell; ++dx)
          if (tCheb(0, 0, dx, dy) == r && tutorialCellFreeL(map, bx + dx, by + dy)) cell = {{bx + dx, by + dy}};
    if (!cell) return refuse("no_room", "world: there is no free cell beside the building");
    const std::uint64_t nid = (map.entities.empty() ? 0 : map.entities.rbegin()->first) + 1;
    json e = {{"id", nid},         {"type", tInt(*tut, "unit")}, {"class", "unit"}, {"owner", me},
              {"x", cell->first},  {"y", cell->second},           {"hp", 60},        {"max_hp", 60},
              {"level", 1},        {"energy", 100},               {"max_energy", 100}};
    (*tut)["unit_id"] = nid;
    Outbox out{{sid, resultOk(id, {{"unit", {{"id", nid}, {"ruined", tut->value("ruined", false)}}}})}};
    Changed c;
    if (applyChangeL(s.world, "change", e, c))
      for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
    return out;
  }

  // tutorial_ruined: the foe for the tutorial's own troop, once.
  if (!tut->value("ruined", false)) return refuse("no_fight", "world: your tutorial has no fight");
  auto eid = intOf(m, "entity");
  if (!eid || *eid <= 0 || *eid != tInt(*tut, "unit_id") || !alive("unit_id"))
    return refuse("not_found", "world: that is not your tutorial troop");
  if (tut->contains("foe_id")) return refuse("already_placed", "world: the Ruined creature was placed already");
  // Just outside the castle area, on the first free cell going round; the
  // troop's stand cell inside its reach, towards the castle.
  const std::int64_t range = unitReachL(s.world, map.entities.at(static_cast<std::uint64_t>(*eid)));
  std::optional<std::array<std::int64_t, 4>> at;  // foe x, y, stand x, y
  const std::int64_t ring = R + 1;
  for (std::int64_t dy = -ring; dy <= ring && !at; ++dy)
    for (std::int64_t dx = -ring; dx <= ring && !at; ++dx) {
      if (tCheb(0, 0, dx, dy) != ring) continue;
      const std::int64_t fx = cx + dx, fy = cy + dy;
      const std::int64_t sx = fx - (dx > 0) * range + (dx < 0) * range;
      const std::int64_t sy = fy - (dy > 0) * range + (dy < 0) * range;
      if (tutorialCellFreeL(map, fx, fy) && tutorialCellFreeL(map, sx, sy)) at = {{fx, fy, sx, sy}};
    }
  if (!at) return refuse("no_room", "world: there is no room for a Ruined creature by your castle");
  const std::uint64_t nid = (map.entities.empty() ? 0 : map.entities.rbegin()->first) + 1;
  json e = {{"id", nid},      {"type", kTutFoeType}, {"class", "unit"}, {"owner", kTutRuinedOwner},
            {"x", (*at)[0]},  {"y", (*at)[1]},       {"hp", 1},         {"max_hp", 1},
            {"level", 1}};
  (*tut)["foe_id"] = nid;
  Outbox out{{sid, resultOk(id, {{"foe",
                                  {{"x", (*at)[0]},
                                   {"y", (*at)[1]},
                                   {"stand_x", (*at)[2]},
                                   {"stand_y", (*at)[3]},
                                   {"range", range}}}})}};
  Changed c;
  if (applyChangeL(s.world, "change", e, c))
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
  return out;
}

bool WorldServer::Impl::tutorialFreeBuildL(const std::string& world, std::uint64_t account, const std::string& role) {
  auto pit = players.find({world, account});
  if (pit == players.end()) return false;
  const json& p = pit->second;
  auto t = p.find("tutorial");
  if (t == p.end() || !t->is_object() || textOf(*t, "state") != "active") return false;
  if (role.empty() || role != textOf(*t, "military")) return false;
  for (const auto& [eid, e] : mapOf(world).entities)
    if (textOf(e, "class") == "building" && tInt(e, "owner") == static_cast<std::int64_t>(account) &&
        roleOfL(tInt(e, "type")) == role)
      return false;
  return true;
}

std::vector<std::pair<std::uint64_t, std::string>> WorldServer::tutorialSteps() const {
  std::lock_guard lk(impl_->mu);
  return impl_->tutorialDone;
}

}  // namespace qm::peer
