// The world server's "village_overview" order: every building of the asker
// within the area of one of their castles, with its level, construction
// time, queue and work-site workers. Times in the fixture are seconds from
// the world's first overview ("build_in_s", and "ready_in_s" of each job
// under "jobs"), so that a test sees timers that run out.
#include "world/impl.h"

#include <cstdlib>

namespace qm::peer {

using json = nlohmann::json;

namespace {
// Answers a request about one castle by checking the asker and the castle, then scanning the
// world's entities for the asker's buildings in a square around it. Relative seconds stored on an
// entity become absolute times counted from a start kept per world in villageEpoch, so repeated
// requests report the same moments while the clock runs on. villageInt reads coordinates and
// types, with a missing number taken as 0. The map itself is only read.
int villageInt(const json& j, const char* key) { return static_cast<int>(intOf(j, key).value_or(0)); }
}  // namespace

// A refusal carries a null json with a code and a message; success leaves both strings empty.
// Membership is checked before the map is fetched. No lock is taken here, although shared state is
// read and villageEpoch may grow, so the caller has to hold it.
WorldServer::Impl::VillageAnswer WorldServer::Impl::villageL(const std::string& world, std::uint64_t account,
                                                             const json& order) {
  auto refuse = [](const char* code, const char* msg) { return VillageAnswer{json(), code, msg}; };
  if (!players.contains({world, account})) return refuse("not_joined", "world: you do not play in this world");
  const WorldMap& map = mapOf(world);
  auto eid = intOf(order, "entity");
  // A missing, zero or negative id ends as "not_found" without a lookup. Cast to unsigned, -1
  // would become a huge id instead.
  auto it = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (it == map.entities.end()) return refuse("not_found", "There is no such castle.");
  const json& castle = it->second;
  if (textOf(castle, "class") != "building" || !map.castleTypes.contains(villageInt(castle, "type")))
    return refuse("not_castle", "That is not a castle.");
  // A castle without an owner yields an empty optional, which equals no account, so it is refused
  // too.
  if (intOf(castle, "owner") != static_cast<std::int64_t>(account))
    return refuse("not_yours", "That castle is not yours.");

  // Without castle rules the radius stays 0 and only buildings on the castle's own cell are
  // listed.
  int radius = 0;
  if (rules && rules->contains("castle")) radius = (*rules)["castle"].value("radius", 0);
  std::map<std::int64_t, std::string> roles;
  if (catalog && catalog->contains("objects"))
    for (auto& o : (*catalog)["objects"])
      if (o.is_object() && o.contains("id")) roles[o.value("id", std::int64_t{0})] = o.value("role", "");
  // The first request for a world fixes its start time; try_emplace leaves it alone later, so
  // players of one world share the same start.
  auto [epochIt, fresh] = villageEpoch.try_emplace(world, opts.now());
  const std::int64_t epoch = epochIt->second;

  const int cx = villageInt(castle, "x"), cy = villageInt(castle, "y");
  json rows = json::array();
  for (auto& [id, e] : map.entities) {
    if (textOf(e, "class") != "building" || intOf(e, "owner") != static_cast<std::int64_t>(account)) continue;
    const int x = villageInt(e, "x"), y = villageInt(e, "y");
    // The area is a square with its edge included: with radius 6 and a castle at (200, 120), (206,
    // 114) is listed and (207, 120) is not. The castle itself is at distance 0 and gets a row.
    if (std::abs(x - cx) > radius || std::abs(y - cy) > radius) continue;
    const std::int64_t type = villageInt(e, "type");
    json queue = json::array();
    // Missing or malformed jobs give an empty queue. Times are in milliseconds: a start of 1000000
    // and 90 seconds give 1090000.
    if (auto j = e.find("jobs"); j != e.end() && j->is_array())
      for (auto& job : *j)
        queue.push_back({{"kind", textOf(job, "kind")},
                         {"type", intOf(job, "type").value_or(0)},
                         {"ready_at", epoch + intOf(job, "ready_in_s").value_or(0) * 1000}});
    // Kept as an optional because absent and 0 differ: absent gives build_at 0, while a stored 0
    // gives the start time itself.
    const auto buildIn = intOf(e, "build_in_s");
    const auto maxWorkers = intOf(e, "max_workers");
    rows.push_back({{"id", id},
                    {"type", type},
                    {"role", roles.contains(type) ? roles[type] : ""},
                    {"x", x},
                    {"y", y},
                    {"level", intOf(e, "level").value_or(1)},
                    {"build_at", buildIn ? epoch + *buildIn * 1000 : 0},
                    {"queue", queue},
                    {"site", maxWorkers.value_or(0) > 0},
                    {"workers", intOf(e, "workers").value_or(0)},
                    {"max_workers", maxWorkers.value_or(0)}});
  }
  return {json{{"rows", rows}}, "", ""};
}

}  // namespace qm::peer
