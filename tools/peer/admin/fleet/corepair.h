// The core pair of the fleet administration, "corepair": the record of the
// edge and its standby that GET "corepair" answers, shared by the files that
// answer the pair's actions. Each of those files registers its routes on the
// one state (adminFleetCoreRoutes calls them in turn); a route answers a
// request it knows and returns true, else false for the next one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "admin/admin.h"

namespace qm::peer {

struct corePairState {
  json rec = json::object();  // the record as GET "corepair" answers it
  // The fleet's money check (fleet/scaling.cpp) for the orders that cost.
  std::shared_ptr<fleetMoney> money;
  // Run before each GET "corepair" answers (a job moving on a step).
  std::vector<std::function<void(Peer::Impl&, corePairState&)>> onRead;
  // The pair's other routes, tried in turn for every request of the area
  // but its plain GET; the guard has checked the rights and two-factor.
  std::vector<std::function<bool(Peer::Impl&, adminReq&, corePairState&)>> routes;
};

// fleet/corejob.cpp: the pair's jobs (set-up, switch, grow, giving up) and
// its settings (the replica's drop time, the automatic failover).
void corePairJobRoutes(Peer::Impl& p, corePairState& st);

// Whether the record's current job is going on.
inline bool corePairJobActive(const corePairState& st) {
  auto j = st.rec.find("job");
  if (j == st.rec.end() || !j->is_object()) return false;
  auto a = j->find("active");
  return a != j->end() && *a == true;
}

// fleet/corelease.cpp: "corepair/readiness", "corepair/recover" (the dry run
// and the repair of the pair's record) and "corepair/lease".
void corePairLeaseRoutes(corePairState& state);
// fleet/corehubs.cpp: "corepair/hubs", the core machines' own tunnel hubs.
void corePairHubsRoutes(corePairState& st);
// fleet/repair.cpp: "machines/repair" with the orders to the core machines'
// agents, wrapping the machine list's "machines" area.
void corePairRepairRoutes(Peer::Impl& p, std::shared_ptr<corePairState> pair);
// fleet/corehot.cpp: "corepair/hot" (the hot standby switched, its sync as
// a read step).
void corePairHotRoutes(corePairState& st);

}  // namespace qm::peer
