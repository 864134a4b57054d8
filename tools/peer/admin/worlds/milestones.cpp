// A world's milestone averages under "worlds/<id>/milestones": every first
// time that the world's players reached, from the milestones each account
// keeps for the world, with how many reached it and how long it took them
// after joining. Reading needs a super administrator or a Server Admin of
// that world.
#include <algorithm>
#include <map>

#include "admin/admin.h"

namespace qm::peer {
namespace {

struct reached {
  json first;  // the first record met: its key, name and village
  std::vector<std::int64_t> after;
  double score = 0, power = 0;
};

bool plays(const Account& a, const std::string& world) {
  auto w = a.settings.find("played");
  return w != a.settings.end() && w->is_array() && std::find(w->begin(), w->end(), json(world)) != w->end();
}

json averages(Peer::Impl& p, const std::string& world) {
  std::map<std::string, reached> by;
  std::vector<std::string> order;
  std::int64_t members = 0;
  for (auto& [id, a] : p.accounts) {
    if (!plays(a, world)) continue;
    ++members;
    const json stats = a.settings.value("world_stats", json::object());
    const json st = stats.is_object() ? stats.value(world, json::object()) : json::object();
    const json list = st.is_object() ? st.value("milestones", json::array()) : json::array();
    if (!list.is_array()) continue;
    for (auto& m : list) {
      if (!m.is_object() || str(m, "key").empty()) continue;
      auto [it, fresh] = by.try_emplace(str(m, "key"));
      if (fresh) {
        it->second.first = m;
        order.push_back(it->first);
      }
      it->second.after.push_back(m.value("since_join_ms", std::int64_t{0}));
      it->second.score += m.value("score", 0.0);
      it->second.power += m.value("power", 0.0);
    }
  }
  json out = json::array();
  for (auto& key : order) {
    reached& r = by[key];
    std::sort(r.after.begin(), r.after.end());
    const double n = double(r.after.size());
    std::int64_t sum = 0;
    for (auto t : r.after) sum += t;
    out.push_back({{"key", key},
                   {"name", str(r.first, "name")},
                   {"village", r.first.value("village", 0)},
                   {"players", r.after.size()},
                   {"out_of_players", members},
                   {"avg_ms", std::int64_t(double(sum) / n)},
                   {"median_ms", r.after[r.after.size() / 2]},
                   {"fastest_ms", r.after.front()},
                   {"avg_score", r.score / n},
                   {"avg_power", r.power / n}});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const json& a, const json& b) { return a["avg_ms"].get<std::int64_t>() < b["avg_ms"].get<std::int64_t>(); });
  return out;
}

}  // namespace

void adminMilestonesRoutes(Peer::Impl& p) {
  p.adminWorldRoutes["milestones"] = [](Peer::Impl& pi, adminReq& r, json&) {
    if (r.seg.size() != 3 || r.method != "GET") return false;
    if (!mayChangeWorld(r.me, r.seg[1])) {
      refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may read its milestones.");
      return true;
    }
    reply(r.res, {{"milestones", averages(pi, r.seg[1])}});
    return true;
  };
}

}  // namespace qm::peer
