// The core pair's record, "corepair": seeded once from fixtures/corepair.json
// (two machines, core-a serving and core-b its standby, not yet set up);
// every read runs the registered read steps first, then answers the record.
// Full staff rights (the fleet's rule); the actions' routes live in their
// own files and register on the same state.
#include <memory>

#include "corepair.h"

namespace qm::peer {

void adminFleetCoreRoutes(Peer::Impl& p, std::shared_ptr<fleetMoney> money) {
  auto st = std::make_shared<corePairState>();
  st->money = std::move(money);
  json f = readJson(p.opts.fixtures + "/corepair.json").value_or(json::object());
  if (f.is_object()) st->rec = f;
  corePairJobRoutes(p, *st);
  corePairLeaseRoutes(*st);
  corePairHubsRoutes(*st);
  corePairRepairRoutes(p, st);
  corePairHotRoutes(*st);
  p.adminAreas["corepair"] = {fullRights, [st](Peer::Impl& pp, adminReq& r) {
                                if (r.seg.size() == 1 && r.method == "GET") {
                                  for (auto& step : st->onRead) step(pp, *st);
                                  reply(r.res, st->rec);
                                  return true;
                                }
                                for (auto& route : st->routes)
                                  if (route(pp, r, *st)) return true;
                                return false;
                              }};
}

}  // namespace qm::peer
