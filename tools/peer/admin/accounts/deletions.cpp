// The administrative interface's pending deletions: every account with a
// deletion under way ("deletions"), its cancellation by staff with a reason
// ("users/<id>/cancel-deletion", kept on the account), and the deletion as
// the profile shows it, with its next step and the steps so far. Seeded from
// deletions.json: {"deletions": [{"username", "pending", "text",
// "requested_hours_ago", "confirmed_hours_ago"}]}.

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;

std::int64_t deletionNum(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

bool deletions(Peer::Impl& p, adminReq& r) {
  if (r.method != "GET" || r.seg.size() != 1) return false;
  json rows = json::array();
  for (auto& [id, a] : p.accounts) {
    json d = adminDeletionView(p, a);
    if (d.is_null()) continue;
    rows.push_back({{"account", a.id},
                    {"username", a.username},
                    {"pending", d.value("pending", false)},
                    {"text", str(d, "text")},
                    {"next_at", deletionNum(d, "next_at")},
                    {"next_why", str(d, "next_why")},
                    {"requested_at", deletionNum(d, "requested_at")}});
  }
  reply(r.res, {{"deletions", rows}});
  return true;
}

// "users/<id>/cancel-deletion" with {"reason"}: 5 bytes or more once trimmed.
bool cancelDeletion(Peer::Impl& p, adminReq& r) {
  if (r.method != "POST" || r.seg.size() != 3 || r.seg[0] != "users" || r.seg[2] != "cancel-deletion") return false;
  auto b = adminBody(r, {{"reason", kText}});
  if (!b) return true;
  std::uint64_t n = 0;
  auto it = decimalId(r.seg[1], n) ? p.accounts.find(n) : p.accounts.end();
  if (it == p.accounts.end()) return refuse(r.res, 404, "no_account", "There is no such account."), true;
  Account& a = it->second;
  const std::string reason = trim(str(*b, "reason"));
  if (reason.size() < 5) return refuse(r.res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason"), true;
  if (!a.settings.contains("deletion"))
    return refuse(r.res, 409, "no_deletion", "No deletion of this account is under way."), true;
  a.settings.erase("deletion");
  a.settings.erase("deletion_link");
  if (!a.settings["deletion_cancels"].is_array()) a.settings["deletion_cancels"] = json::array();
  a.settings["deletion_cancels"].push_back({{"at", p.now()}, {"by", r.me.id}, {"by_name", r.me.username}, {"reason", reason}});
  p.outbox.push_back({{"to", a.email}, {"kind", "deletion_cancelled"}});
  reply(r.res, {{"ok", true}});
  return true;
}


// The fixture's deletions, their times counted back from the peer's start.
void seedDeletions(Peer::Impl& p) {
  auto f = readJson(p.opts.fixtures + "/deletions.json");
  if (!f || !f->is_object() || !(*f)["deletions"].is_array()) return;
  for (auto& e : (*f)["deletions"]) {
    if (!e.is_object()) continue;
    Account* a = p.byLogin(str(e, "username"));
    if (!a) continue;
    const std::int64_t asked = p.startedMs - deletionNum(e, "requested_hours_ago") * kHourMs;
    const bool pending = e.value("pending", false);
    const std::int64_t confirmed = pending ? p.startedMs - deletionNum(e, "confirmed_hours_ago") * kHourMs : 0;
    a->settings["deletion"] = {{"state", pending ? "pending" : "requested"},
                               {"pending", pending},
                               {"paused", false},
                               {"email", a->email},
                               {"requested_at", asked},
                               {"expires_at", asked + kDayMs},
                               {"confirmed_at", confirmed},
                               {"delete_at", pending ? confirmed + 7 * kDayMs : 0},
                               {"day", pending ? (p.startedMs - confirmed) / kDayMs + 1 : 0},
                               {"text", str(e, "text")}};
  }
}

}  // namespace

json adminDeletionView(Peer::Impl& p, const Account& a) {
  auto it = a.settings.find("deletion");
  if (it == a.settings.end() || !it->is_object()) return nullptr;
  json d = *it;
  const bool pending = d.value("pending", false);
  const std::int64_t expires = deletionNum(d, "expires_at"), confirmed = deletionNum(d, "confirmed_at");
  const std::int64_t asked = d.contains("requested_at") ? deletionNum(d, "requested_at") : expires - kDayMs;
  d["requested_at"] = asked;
  // The next step: the request's end while unconfirmed; the final notice at
  // the end of day 6, then the deletion.
  if (!pending) {
    d["next_at"] = expires;
    d["next_why"] = "the request lapses unless the player confirms it";
  } else if (p.now() < confirmed + 6 * kDayMs) {
    d["next_at"] = confirmed + 6 * kDayMs;
    d["next_why"] = "final notice";
  } else {
    d["next_at"] = deletionNum(d, "delete_at");
    d["next_why"] = "the account is deleted";
  }
  json log = json::array();
  log.push_back({{"at", asked}, {"text", "The player asked for the deletion; a confirmation link was mailed."}});
  if (confirmed > 0) log.push_back({{"at", confirmed}, {"text", "The player confirmed by email; the countdown started."}});
  d["log"] = log;
  return d;
}

void adminDeletionsArea(Peer::Impl& p) {
  seedDeletions(p);
  p.adminAreas["deletions"] = {fullRights, deletions};
  // The cancellation lives under the Users area's paths.
  auto& users = p.adminAreas["users"];
  users.handle = [before = users.handle](Peer::Impl& p, adminReq& r) {
    return cancelDeletion(p, r) || (before && before(p, r));
  };
}

}  // namespace qm::peer
