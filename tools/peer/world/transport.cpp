// Troop transports ("transport", "transport_load", "transport_unload"): a
// transport's cargo lives here, off the map, starting from the map
// fixture's "transports" (transport id -> capacity, range and the troops
// inside, each an entity record). Loading checks what the world server
// checks: the troop is the asker's, may board, stands within range and
// there is room; it then leaves the map. Unloading puts troops down on the
// free cells round the transport; a player unloads only their own troops.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t trNum(const json& j, const char* key) { return intOf(j, key).value_or(0); }

}  // namespace

WorldServer::Impl::Cargo& WorldServer::Impl::cargoL(const std::string& world, std::uint64_t transport) {
  auto [it, fresh] = cargos.try_emplace({world, transport});
  if (fresh) {
    const json& seed = memberOf(memberOf(mapFixtureExtras(opts.mapFile), "transports"), std::to_string(transport).c_str());
    it->second.capacity = seed.is_object() ? trNum(seed, "capacity") : 4;
    it->second.range = seed.is_object() ? trNum(seed, "range") : 1;
    if (const json& in = memberOf(seed, "cargo"); in.is_array())
      for (const json& e : in) it->second.troops.push_back(e);
  }
  return it->second;
}

bool WorldServer::Impl::boardsL(const std::string& world, std::int64_t type) const {
  const json o = catalogObjectL(type);
  const std::string role = textOf(o, "role");
  if (role == "potionist") return true;
  if (role != "mounted" && role != "soldier" && role != "scientist" && role != "test_subject") return false;
  // Its place among its race in the first training list that holds it (the
  // lists by building role, in that order) must be one of the first four.
  const json& lists = memberOf(memberOf(bookOfL(world), "training"), "trainable_at");
  if (!lists.is_object()) return false;
  const std::int64_t race = trNum(o, "race");
  for (const auto& [role2, ids] : lists.items()) {
    if (!ids.is_array()) continue;
    int place = 0;
    for (const json& v : ids) {
      if (!v.is_number_integer()) continue;
      if (trNum(catalogObjectL(v.get<std::int64_t>()), "race") == race) ++place;
      if (v.get<std::int64_t>() == type) return place <= 4;
    }
  }
  return false;
}

std::optional<Outbox> WorldServer::Impl::transportOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                         const json& id, const json& m) {
  if (op != "transport" && op != "transport_load" && op != "transport_unload") return std::nullopt;
  auto refuse = [&](std::string_view code, std::string_view msg) {
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", false}, {"error", code}, {"message", msg}}.dump()}};
  };
  auto ok = [&](json data) {
    return Outbox{{sid, json{{"type", "result"}, {"id", id}, {"ok", true}, {"data", std::move(data)}}.dump()}};
  };
  if (!players.contains({s.world, s.account})) return refuse("not_joined", "world: you do not play in this world");
  WorldMap& map = mapOf(s.world);
  const auto mine = static_cast<std::int64_t>(s.account);
  // The transport the order names: seen by the asker (or the asker's own).
  const char* key = op == "transport_load" ? "target" : "entity";
  auto tid = intOf(m, key);
  auto tit = tid && *tid > 0 ? map.entities.find(static_cast<std::uint64_t>(*tid)) : map.entities.end();
  if (tit == map.entities.end() || (trNum(tit->second, "owner") != mine && !seesL(map, s, tit->second)))
    return refuse("not_found", "world: there is no such transport in sight");
  json& tr = tit->second;
  if (textOf(tr, "class") != "unit" || roleOfL(trNum(tr, "type")) != "transport")
    return refuse("bad_target", "world: that is not a transport");
  Cargo& cargo = cargoL(s.world, tit->first);
  // Each player unloads only their own troops, whoever holds the transport.
  auto mayOut = [&](const json& troop) { return trNum(troop, "owner") == mine; };

  if (op == "transport") {
    json rows = json::array();
    for (std::size_t i = 0; i < cargo.troops.size(); ++i) {
      const json& t = cargo.troops[i];
      auto p = players.find({s.world, static_cast<std::uint64_t>(trNum(t, "owner"))});
      rows.push_back({{"index", i + 1}, {"type", trNum(t, "type")}, {"hp", trNum(t, "hp")},
                      {"max_hp", trNum(t, "max_hp")}, {"owner", trNum(t, "owner")},
                      {"owner_name", p != players.end() ? textOf(p->second, "handle") : ""},
                      {"mine", trNum(t, "owner") == mine}, {"can_out", mayOut(t)}});
    }
    return ok({{"capacity", cargo.capacity}, {"range", cargo.range}, {"cargo", rows}});
  }

  if (op == "transport_load") {
    auto uid = intOf(m, "entity");
    auto uit = uid && *uid > 0 ? map.entities.find(static_cast<std::uint64_t>(*uid)) : map.entities.end();
    if (uit == map.entities.end() || trNum(uit->second, "owner") != mine)
      return refuse(uit == map.entities.end() ? "not_found" : "forbidden", "world: that troop is not yours to command");
    const json unit = uit->second;
    if (textOf(unit, "class") != "unit" || !boardsL(s.world, trNum(unit, "type")))
      return refuse("not_carriable", "world: that troop cannot board a transport");
    if (unit.contains("move")) return refuse("moving", "world: that troop is on its way");
    if (std::max(std::abs(trNum(unit, "x") - trNum(tr, "x")), std::abs(trNum(unit, "y") - trNum(tr, "y"))) >
        std::max<std::int64_t>(cargo.range, 1))
      return refuse("too_far", "world: the troop is too far from the transport");
    if (static_cast<std::int64_t>(cargo.troops.size()) >= cargo.capacity)
      return refuse("full", "world: the transport is full");
    Changed c;
    applyChangeL(s.world, "remove", unit, c);
    cargo.troops.push_back(unit);
    Outbox out = ok({{"inside", cargo.troops.size()}});
    for (auto& o : pushChangesL(s.world, {c}, false)) out.push_back(std::move(o));
    return out;
  }

  // transport_unload {n}: one troop by its place from 1, or 0 for every troop the asker may unload.
  const std::int64_t n = intOf(m, "n").value_or(-1);
  if (n < 0 || n > static_cast<std::int64_t>(cargo.troops.size()))
    return refuse("bad_index", "world: there is no troop at that place");
  if (n > 0 && !mayOut(cargo.troops[static_cast<std::size_t>(n - 1)]))
    return refuse("forbidden", "world: that troop is not yours to unload");
  const int tx = static_cast<int>(trNum(tr, "x")), ty = static_cast<int>(trNum(tr, "y"));
  auto freeCell = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= map.width || y >= map.height) return false;
    for (const auto& [eid, e] : map.entities)
      if (trNum(e, "x") == x && trNum(e, "y") == y) return false;
    return true;
  };
  std::vector<Changed> changes;
  std::int64_t unloaded = 0;
  for (std::size_t i = 0; i < cargo.troops.size();) {
    const bool wanted = n == 0 ? mayOut(cargo.troops[i]) : static_cast<std::int64_t>(i) == n - 1;
    std::optional<std::pair<int, int>> cell;
    for (int r = 1; r <= 2 && wanted && !cell; ++r)
      for (int dy = -r; dy <= r && !cell; ++dy)
        for (int dx = -r; dx <= r && !cell; ++dx)
          if (std::max(std::abs(dx), std::abs(dy)) == r && freeCell(tx + dx, ty + dy)) cell = {tx + dx, ty + dy};
    if (!wanted || !cell) {
      ++i;
      continue;
    }
    json e = cargo.troops[i];
    e["x"] = cell->first, e["y"] = cell->second;
    Changed c;
    applyChangeL(s.world, "add", e, c);
    changes.push_back(std::move(c));
    cargo.troops.erase(cargo.troops.begin() + static_cast<std::ptrdiff_t>(i));
    ++unloaded;
    if (n > 0) break;
  }
  if (n > 0 && unloaded == 0) return refuse("no_room", "world: there is no free tile round the transport");
  Outbox out = ok({{"Unloaded", unloaded}, {"Left", cargo.troops.size()}});
  for (auto& o : pushChangesL(s.world, changes, false)) out.push_back(std::move(o));
  return out;
}

}  // namespace qm::peer
