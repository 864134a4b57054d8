// The administrative interface's sign-in policy: how many days a device
// stays trusted after a two-factor sign-in, by kind of account ("security",
// and its save "security/remember-device"). Full staff rights.
#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kMaxDays = 90;

// The kinds in the order staff see them.
const std::vector<std::pair<std::string, std::string>>& kinds() {
  static const std::vector<std::pair<std::string, std::string>> k = {
      {"super_admin", "SuperAdmin"}, {"server_admin", "Server Admin"}, {"staff", "Other staff"}, {"player", "Players"}};
  return k;
}

bool security(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  if (s.size() == 1 && r.method == "GET") {
    json policy = {{"supported", p.rememberSupported}};
    if (p.rememberSupported) {
      json list = json::array(), days = json::object();
      for (auto& [key, label] : kinds()) {
        list.push_back({{"key", key}, {"label", label}});
        days[key] = p.rememberDays[key];
      }
      policy["max_days"] = kMaxDays;
      policy["kinds"] = list;
      policy["days"] = days;
    }
    reply(r.res, {{"remember_device", policy}});
    return true;
  }
  if (s.size() != 2 || s[1] != "remember-device" || r.method != "POST") return false;
  if (!p.rememberSupported) {
    refuse(r.res, 501, "unsupported", "This login server cannot keep a remember-device policy.");
    return true;
  }
  auto body = adminBody(r, {{"days", kObject}});
  if (!body) return true;
  const json* days = body->contains("days") ? &(*body)["days"] : nullptr;
  if (!days || !days->is_object()) {
    refuse(r.res, 400, "bad_days", "Send {\"days\": {kind: days}}.", "days");
    return true;
  }
  // Every kind, each a whole number in range, and no other key: checked
  // whole before anything changes.
  std::map<std::string, std::int64_t> next;
  for (auto& [key, label] : kinds()) {
    auto v = days->find(key);
    if (v == days->end() || !v->is_number_integer() || v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > kMaxDays) {
      refuse(r.res, 400, "bad_days", "Each kind needs a whole number of days from 0 to 90.", key);
      return true;
    }
    next[key] = v->get<std::int64_t>();
  }
  if (days->size() != next.size()) {
    refuse(r.res, 400, "bad_days", "There is no such kind of account.", "days");
    return true;
  }
  p.rememberDays = std::move(next);
  reply(r.res, {{"ok", true}});
  return true;
}

}  // namespace

void adminSecurityArea(Peer::Impl& p) {
  p.adminAreas["security"] = {fullRights, security};
  // Tests make the login server one that cannot keep the policy: {"on": false}.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/security-supported", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b["on"].is_boolean()) return refuse(res, 400, "bad_switch", "Send {\"on\": true|false}.");
      std::lock_guard lock(p.mu);
      p.rememberSupported = b["on"].get<bool>();
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
