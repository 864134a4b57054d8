// GET "/api/empire/buildings": the asker's empire's buildings reply as the
// world holds it (world/empire.cpp: seeded from the map fixture's
// "empire_buildings" by empire name, a building's "ready_in_s" becoming its
// "ready_at" on the peer's clock, and changed by the structure actions), with
// the members counted from the world's players. An empire without a fixture entry has
// no empire buildings in this world ("enabled" false); a player in no
// empire is refused.
#include "world/impl.h"

namespace qm::peer {

using json = nlohmann::json;

std::optional<HttpResponse> WorldServer::Impl::empireBuildingsRouteL(const HttpRequest& req, const std::string& world,
                                                                     const std::string& route,
                                                                     const WorldAccount& who) {
  if (route != "/api/empire/buildings") return std::nullopt;
  if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
  auto p = players.find({world, who.id});
  if (p == players.end()) return refusal(req, 403, "not_joined", "You do not play in this world.");
  const std::string empire = textOf(p->second, "empire");
  if (empire.empty()) return refusal(req, 403, "no_empire", "You are not in an empire.");
  empireCollectL(world, empire);
  if (Empire* e = empireOfPlayerL(world, who.id)) post(settleTowersL(world, *e));
  json out = empireBldL(world, empire);
  std::int64_t members = 0;
  for (const auto& [key, pl] : players)
    if (key.first == world && textOf(pl, "empire") == empire) ++members;
  out["members"] = members;
  return jsonReply(req, 200, out);
}

}  // namespace qm::peer
