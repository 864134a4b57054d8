// "world-history": every world that was ever made, newest first. The worlds
// that run now come from the world list, the old ones from
// world-history.json, and a world ended from the console (admin/worlds/ends.cpp)
// is shown with its end, its reason and who ended it. Any staff member reads it.
#include <algorithm>

#include "admin/admin.h"

namespace qm::peer {
// A namespace of its own: the room's files meet in one unity batch.
namespace worldhist {
namespace {

std::int64_t historyMs(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

json history(Peer::Impl& p) {
  json fixture = readJson(p.opts.fixtures + "/world-history.json").value_or(json::object());
  std::vector<json> out;
  for (const json& w : p.worlds.value("worlds", json::array())) {
    if (!w.is_object()) continue;
    const json rec = adminWorldRecord(p, w);
    // A planned world has not been made yet: it joins the history when it is.
    if (rec.value("scheduled", false) == true) continue;
    // The opening as the world's page shows it (times given from the peer's
    // start are filled in there).
    const std::int64_t started = historyMs(rec, "started_ms");
    out.push_back({{"id", str(w, "id")},
                   {"name", str(w, "name")},
                   {"created_ms", started},
                   {"launched_ms", started},
                   {"shut_down_ms", 0},
                   {"running", true},
                   {"days", started > 0 ? (p.now() - started) / (24LL * 3600 * 1000) : 0},
                   {"speed", w.value("speed", json(1))},
                   {"peak_players", w.value("players", json(0))},
                   {"final_players", w.value("players", json(0))}});
  }
  for (const json& h : p.worlds.value("history", json::array())) {
    if (!h.is_object()) continue;
    const std::string action = str(h, "action");
    out.push_back({{"id", str(h, "world")},
                   {"name", str(h, "name")},
                   {"shut_down_ms", historyMs(h, "at")},
                   {"running", false},
                   {"end", action == "reset" ? "reset" : action == "remove" ? "removed" : "retired"},
                   {"ended_by", str(h, "by")},
                   {"end_why", str(h, "reason")}});
  }
  for (const json& w : fixture.value("worlds", json::array()))
    if (w.is_object()) out.push_back(w);
  // Newest first; a world whose making the peer does not know sorts by its end.
  auto key = [](const json& w) { return historyMs(w, "created_ms") > 0 ? historyMs(w, "created_ms") : historyMs(w, "shut_down_ms"); };
  std::stable_sort(out.begin(), out.end(), [&](const json& a, const json& b) { return key(a) > key(b); });
  return out;
}

}  // namespace
}  // namespace worldhist

void adminWorldHistoryRoutes(Peer::Impl& p) {
  using namespace worldhist;
  p.adminAreas["world-history"] = {nullptr, [](Peer::Impl& pi, adminReq& r) {
                                     if (r.seg.size() != 1 || r.method != "GET") return false;
                                     reply(r.res, {{"worlds", history(pi)}});
                                     return true;
                                   }};
}

}  // namespace qm::peer
