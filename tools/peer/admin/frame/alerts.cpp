// The administrative interface's alerts: the open high-priority alerts of
// the console's alert bar and the dismissal of a ledger alert. Both need
// full staff rights.
#include "admin/admin.h"

namespace qm::peer {
namespace {

// The alert book's entry that an open alert of the bar names by its "id";
// null when it names none.
json* bookEntry(Peer::Impl& p, const json& a) {
  const std::string id = str(a, "id");
  if (id.empty()) return nullptr;
  for (auto& b : p.alertBook)
    if (str(b, "id") == id) return &b;
  return nullptr;
}

bool alerts(Peer::Impl& p, adminReq& r) {
  if (r.method != "GET" || r.seg.size() != 1) return false;
  // The bar holds the open ones: one resolved in the book has left it.
  json out = json::array();
  for (auto& a : p.alertList)
    if (json* b = bookEntry(p, a); !b || str(*b, "status") != "resolved") out.push_back(a);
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
      // Dismissed, it is resolved in the book too, under the staff member's name.
      if (json* b = bookEntry(p, *it); b && str(*b, "status") != "resolved") {
        (*b)["status"] = "resolved";
        (*b)["resolved_at"] = p.now();
        (*b)["resolved_by"] = r.me.id;
        (*b)["resolved_by_name"] = r.me.username;
        (*b)["cleared"] = false;
        (*b)["note"] = "Dismissed.";
      }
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
