// The staff tools inside a world on the world side: restoring hit points
// ("admin_finish" with "text" "health"), destroying a unit
// ("admin_destroy_unit"), removing or placing nature ("admin_remove_nature",
// "admin_place_nature") and taking a town of nature over or giving it back
// ("admin_takeover", "admin_release"). The dispatcher has already refused
// every "admin_" op of anyone but a super administrator with two-factor
// sign-in; what changes is pushed to everyone who sees it.
//
// A castle keeps at least 3 of the 8 cells round it free of buildings and
// nature: a placing that leaves one with fewer is refused "castle_ring"
// unless the order says "confirm" true. A takeover makes the castle, and the
// buildings and troops of nature in its area, the staff member's own; a
// release gives the castle and everything the staff member owns in its area
// to nature.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t adNum(const json& j, const char* key) { return intOf(j, key).value_or(0); }

// The nature a staff member may place: tree, water, berries, iron and gold.
constexpr std::array<std::int64_t, 5> kPlaceable = {1, 194, 188, 186, 187};

constexpr int kRingKept = 3;  // of the 8 cells round a castle, at least this many stay free

bool blocksRing(const json& e) {
  const std::string c = textOf(e, "class");
  return c == "building" || c == "nature";
}

}  // namespace

std::optional<Outbox> WorldServer::Impl::adminOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                     const json& id, const json& m) {
  const bool health = op == "admin_finish" && textOf(m, "text") == "health";
  if (!health && op != "admin_destroy_unit" && op != "admin_remove_nature" && op != "admin_place_nature" &&
      op != "admin_takeover" && op != "admin_release")
    return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view message) {
    return Outbox{{sid, refusal(id, code, message)}};
  };
  WorldMap& map = mapOf(s.world);
  auto done = [&](json data, const std::vector<Changed>& cs) {
    Outbox out{{sid, resultOk(id, std::move(data))}};
    for (auto& o : pushChangesL(s.world, cs, false)) out.push_back(std::move(o));
    return out;
  };

  if (op == "admin_place_nature") {
    const auto type = intOf(m, "type");
    if (!type || std::find(kPlaceable.begin(), kPlaceable.end(), *type) == kPlaceable.end())
      return refuse("bad_type", "world: that is no nature a staff member may place");
    const auto x = intOf(m, "x"), y = intOf(m, "y");
    if (!x || !y || *x < 0 || *y < 0 || *x >= map.width || *y >= map.height)
      return refuse("bad_target", "world: that cell is outside the map");
    std::map<std::pair<std::int64_t, std::int64_t>, const json*> at;
    for (const auto& [eid, e] : map.entities) at[{adNum(e, "x"), adNum(e, "y")}] = &e;
    if (at.contains({*x, *y})) return refuse("occupied", "world: that cell is taken");
    const auto c = m.find("confirm");
    const bool confirmed = c != m.end() && c->is_boolean() && c->get<bool>();
    if (!confirmed)
      for (const auto& [eid, e] : map.entities) {
        if (textOf(e, "class") != "building" || roleOfL(adNum(e, "type")) != "castle") continue;
        const std::int64_t cx = adNum(e, "x"), cy = adNum(e, "y");
        if (std::max(std::abs(cx - *x), std::abs(cy - *y)) != 1) continue;
        int free = 0;
        for (std::int64_t dy = -1; dy <= 1; ++dy)
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const std::int64_t nx = cx + dx, ny = cy + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= map.width || ny >= map.height) continue;
            if (nx == *x && ny == *y) continue;  // the cell being filled
            auto o = at.find({nx, ny});
            free += o == at.end() || !blocksRing(*o->second);
          }
        if (free < kRingKept)
          return refuse("castle_ring", fmt::format("world: a castle at {}, {} would keep fewer than {} free cells round it",
                                                   cx, cy, kRingKept));
      }
    const std::uint64_t nid = (map.entities.empty() ? 0 : map.entities.rbegin()->first) + 1;
    Changed ch;
    applyChangeL(s.world, "update",
                 {{"id", nid}, {"type", *type}, {"class", "nature"}, {"owner", 0}, {"x", *x}, {"y", *y}}, ch);
    return done({{"entity", nid}}, {ch});
  }

  auto eid = intOf(m, "entity");
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end()) return refuse("not_found", "world: there is no such thing");
  const json e = it->second;
  const std::string cls = textOf(e, "class");

  if (health) {
    if ((cls != "unit" && cls != "building") || adNum(e, "max_hp") <= 0)
      return refuse("no_hp", "world: that has no hit points");
    Changed ch;
    applyChangeL(s.world, "change", {{"id", it->first}, {"hp", adNum(e, "max_hp")}}, ch);
    return done({{"finished", true}}, {ch});
  }

  if (op == "admin_destroy_unit" || op == "admin_remove_nature") {
    const bool unit = op == "admin_destroy_unit";
    if (unit && cls != "unit") return refuse("not_unit", "world: that is no unit");
    if (!unit && cls != "nature") return refuse("not_nature", "world: that is no nature");
    Changed ch;
    applyChangeL(s.world, "remove", e, ch);
    return done({{"entity", e["id"]}}, {ch});
  }

  // admin_takeover, admin_release: a castle and its area.
  if (cls != "building" || roleOfL(adNum(e, "type")) != "castle") return refuse("not_castle", "world: that is no castle");
  auto player = players.find({s.world, s.account});
  if (player == players.end()) return refuse("not_joined", "world: you do not play in this world");
  const auto me = static_cast<std::int64_t>(s.account);
  const bool takeover = op == "admin_takeover";
  if (takeover && adNum(e, "owner") != 0) return refuse("not_nature", "world: that town belongs to a player");
  if (!takeover && adNum(e, "owner") != me) return refuse("forbidden", "world: that town is not yours");
  const std::int64_t from = takeover ? 0 : me, to = takeover ? me : 0;
  const int radius = castleRadiusL(s.world);
  const std::int64_t cx = adNum(e, "x"), cy = adNum(e, "y");
  std::vector<Changed> cs;
  Outbox shifted = sightShiftL(s.world, [&] {
    std::vector<std::uint64_t> ids;
    for (const auto& [oid, o] : map.entities) {
      const std::string c = textOf(o, "class");
      if ((c == "building" || c == "unit") && adNum(o, "owner") == from &&
          std::abs(adNum(o, "x") - cx) <= radius && std::abs(adNum(o, "y") - cy) <= radius)
        ids.push_back(oid);
    }
    for (std::uint64_t oid : ids) {
      Changed ch;
      if (applyChangeL(s.world, "change", {{"id", oid}, {"owner", to}}, ch)) cs.push_back(std::move(ch));
    }
    // The castle list of the staff member's record follows the castle.
    json& castles = player->second["castles"];
    if (!castles.is_array()) castles = json::array();
    auto here = [&](const json& c) { return adNum(c, "x") == cx && adNum(c, "y") == cy; };
    if (takeover) {
      if (std::none_of(castles.begin(), castles.end(), here))
        castles.push_back({{"x", cx}, {"y", cy}, {"zone", zoneOfCell(map, cx, cy)}});
    } else {
      castles.erase(std::remove_if(castles.begin(), castles.end(), here), castles.end());
    }
  });
  Outbox out = done({{"entity", e["id"]}, {"owner", to}, {"changed", cs.size()}}, cs);
  for (auto& o : shifted) out.push_back(std::move(o));
  return out;
}

}  // namespace qm::peer
