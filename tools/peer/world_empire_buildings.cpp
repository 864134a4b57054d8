// GET "/api/empire/buildings": the asker's empire's buildings reply, from the
// map fixture's "empire_buildings" by empire name (a building's
// "ready_in_s" becomes its "ready_at" on the peer's clock), with the members
// counted from the world's players. An empire without a fixture entry has
// no empire buildings in this world ("enabled" false); a player in no
// empire is refused.
#include "world_impl.h"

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
  json out{{"enabled", false}, {"economy", false}, {"structures", json::array()}};
  const json& fx = mapFixtureExtras(opts.mapFile);
  if (auto all = fx.find("empire_buildings"); all != fx.end() && all->is_object())
    if (auto e = all->find(empire); e != all->end() && e->is_object()) out = *e;
  const std::int64_t now = opts.now();
  const std::int64_t epoch = villageEpoch.try_emplace(world, now).first->second;
  if (auto ss = out.find("structures"); ss != out.end() && ss->is_array())
    for (json& st : *ss)
      if (auto bs = st.find("buildings"); bs != st.end() && bs->is_array())
        for (json& b : *bs)
          if (auto r = intOf(b, "ready_in_s")) {
            b["ready_at"] = *r > 0 ? epoch + *r * 1000 : 0;
            b.erase("ready_in_s");
          }
  std::int64_t members = 0;
  for (const auto& [key, pl] : players)
    if (key.first == world && textOf(pl, "empire") == empire) ++members;
  out["members"] = members;
  return jsonReply(req, 200, out);
}

}  // namespace qm::peer
