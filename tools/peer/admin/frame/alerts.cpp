// The administrative interface's alerts: the open high-priority alerts of
// the console's alert bar and the dismissal of a ledger alert. Both need
// full staff rights.
#include "admin/admin.h"

namespace qm::peer {
namespace {

bool alerts(Peer::Impl& p, adminReq& r) {
  if (r.method != "GET" || r.seg.size() != 1) return false;
  json out = p.alertList;
  // The waiting bans' alerts are the worlds' ban books as they stand now.
  if (auto bans = banWaitingAlerts(p, r)) {
    json kept = json::array();
    for (auto& a : out)
      if (str(a, "kind") != "ban_waiting") kept.push_back(a);
    for (auto& a : *bans) kept.push_back(a);
    out = std::move(kept);
  }
  reply(r.res, {{"alerts", out}});
  return true;
}

// POST "ledger-alerts/<id>/dismiss": the ledger alert leaves the list.
bool ledgerAlerts(Peer::Impl& p, adminReq& r) {
  if (r.method != "POST" || r.seg.size() != 3 || r.seg[2] != "dismiss") return false;
  if (!adminBody(r, {})) return true;  // a dismiss carries nothing
  auto& list = p.alertList;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (str(*it, "kind") == "ledger" && str(*it, "ledger_id") == r.seg[1]) {
      list.erase(it);
      reply(r.res, {{"ok", true}});
      return true;
    }
  refuse(r.res, 404, "no_alert", "There is no such open ledger alert.");
  return true;
}

}  // namespace

void adminAlertsArea(Peer::Impl& p) {
  p.adminAreas["alerts"] = {fullRights, alerts};
  p.adminAreas["ledger-alerts"] = {fullRights, ledgerAlerts};
  // Tests set the open alerts: {"alerts": [...]}.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/alerts", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b["alerts"].is_array()) return refuse(res, 400, "bad_alerts", "Send {\"alerts\": [...]}.");
      std::lock_guard lock(p.mu);
      p.alertList = b["alerts"];
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
