// The administrative interface's alerts: the open high-priority alerts of
// the console's alert bar and the dismissal of a ledger alert. Both need
// full staff rights.
#include "admin.h"

namespace qm::peer {
namespace {

bool alerts(Peer::Impl&, adminReq& r) {
  if (r.method != "GET" || r.seg.size() != 1) return false;
  reply(r.res, {{"alerts", json::array()}});
  return true;
}

}  // namespace

void adminAlertsArea(Peer::Impl& p) { p.adminAreas["alerts"] = {fullRights, alerts}; }

}  // namespace qm::peer
