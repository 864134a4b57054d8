// The Users area's device and network watch of one account: the tags the
// multi-account watch recorded for it (seeded by the fixtures), the open
// cases and evidence, and the ban of its device.
#include <algorithm>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// A ban marks only records of these three kinds; a record of another kind is listed and compared
// but never marked.
bool deviceKind(const std::string& k) { return k == "hw" || k == "dev" || k == "aid"; }

// Returns a copy with the three keys filled in, so callers can iterate without checks. Edits to it
// are lost unless written back to settings["watch"].
json watchOf(const Account& a) {
  json w = a.settings.value("watch", json::object());
  if (!w["records"].is_array()) w["records"] = json::array();
  if (!w["cases"].is_array()) w["cases"] = json::array();
  if (!w["evidence"].is_string()) w["evidence"] = "";
  return w;
}

// Test, staff and support accounts are left out of the watch.
bool exempt(const Account& a) {
  return a.settings.contains("test_of") || isStaff(a) || a.settings.value("support_access", false);
}

}  // namespace

bool adminUserWatch(Peer::Impl& p, adminReq& r, Account& a) {
  const auto& s = r.seg;
  json w = watchOf(a);
  if (s.size() == 3 && r.method == "GET") {
    bool anyBanned = false;
    for (auto& rec : w["records"]) {
      std::size_t others = 0;
      for (auto& [id, other] : p.accounts) {
        // The account's own records would match themselves and inflate the count.
        if (id == a.id) continue;
        const json theirs = watchOf(other);
        for (auto& o : theirs["records"])
          others += str(o, "kind") == str(rec, "kind") && str(o, "tag") == str(rec, "tag");
      }
      // Counts matching records, not accounts: another account holding the same kind and tag twice
      // adds 2. It goes into the reply only, as this branch stores nothing.
      rec["others"] = others;
      anyBanned = anyBanned || rec.value("banned", false);
    }
    w["exempt"] = exempt(a);
    w["adverse"] = a.banned || a.onHold || anyBanned || !w["cases"].empty() || !w["evidence"].get<std::string>().empty();
    reply(r.res, w);
    return true;
  }
  if (s.size() == 4 && s[3] == "ban-device" && r.method == "POST") {
    auto b = adminBody(r, {{"reason", kText}});
    if (!b) return true;
    std::string why = trim(str(*b, "reason"));
    // Measured after trimming and in bytes, so "  abcd  " counts as 4 and is refused.
    if (why.size() < 5) {
      refuse(r.res, 400, "bad_reason", "Give a reason of at least 5 characters.", "reason");
      return true;
    }
    if (exempt(a)) {
      refuse(r.res, 409, "exempt", "This account is left out of the watch.");
      return true;
    }
    bool device = false;
    // A full pass before any change: one banned record, whatever its kind, refuses the request
    // while the account is still untouched.
    for (auto& rec : w["records"]) {
      if (rec.value("banned", false)) {
        refuse(r.res, 409, "already_banned", "A record of this account is banned already.");
        return true;
      }
      device = device || deviceKind(str(rec, "kind"));
    }
    if (!device) {
      refuse(r.res, 409, "no_device", "No device is recorded for this account.");
      return true;
    }
    std::size_t banned = 0;
    for (auto& rec : w["records"])
      if (deviceKind(str(rec, "kind"))) {
        rec["banned"] = true;
        ++banned;
      }
    // Replaces earlier evidence text instead of adding to it. From then on the GET above reports
    // the account as adverse.
    w["evidence"] = fmt::format("Device banned by {}: {}", r.me.username, why);
    // Stores the edited copy; without this line the ban would exist only in the reply.
    a.settings["watch"] = w;
    reply(r.res, {{"ok", true}, {"banned", banned}});
    return true;
  }
  return false;
}

}  // namespace qm::peer
