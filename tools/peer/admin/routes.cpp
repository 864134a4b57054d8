// The administrative interface under "/api/admin/": a few of the staff
// console's calls, enough to drive its generic call and download. Every path
// there, served or not, needs a session of a staff account first (401, then
// 403 for an account without staff rights), as a real server guards the whole
// prefix; account pages need full staff rights, a world's page a role in it.
#include "peer_impl.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

bool staff(const Account& a) {
  if (a.superAdmin) return true;
  for (auto& [w, level] : a.worldRoles)
    if (level >= 1) return true;
  return false;
}

bool decimalId(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(s);
  return true;
}

// A small, valid one-page PDF that names the account: the premium report.
std::string reportPdf(const std::string& title) {
  std::string text;
  for (char c : title) {
    if (c == '(' || c == ')' || c == '\\') text += '\\';
    text += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) ? '?' : c;
  }
  std::string stream = "BT /F1 14 Tf 72 720 Td (" + text + ") Tj ET";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    at.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objs[i]);
  }
  std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objs.size() + 1);
  for (auto o : at) out += fmt::format("{:010} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objs.size() + 1, xref);
  return out;
}

}  // namespace

void Peer::Impl::adminRoutes() {
  auto userRow = [this](const Account& a) {
    json roles = json::object();
    for (auto& [w, level] : a.worldRoles) roles[w] = level;
    return json{{"id", a.id},           {"username", a.username}, {"email", a.email},
                {"banned", a.onHold},   {"super_admin", a.superAdmin}, {"roles", roles},
                {"premium_level", 0},   {"qmc", qmc(a)}};
  };
  auto profile = [this, userRow](const Account& a) {
    json p = userRow(a);
    std::size_t online = 0;
    for (auto& [t, s] : sessions) online += s.account == a.id && s.expiresAt > now();
    p["email_verified"] = a.verified;
    p["google_email"] = a.googleEmail;
    p["no_password"] = !a.hasPassword;
    p["two_factor"] = a.twoFactor;
    p["two_factor_forced"] = a.twoFactorRequired;
    p["online"] = online > 0;
    p["trusted_devices"] = a.devices.size();
    p["recovery_codes_left"] = a.recoveryCodes.size();
    p["created"] = a.settings.value("joined_ms", std::int64_t{0});
    return p;
  };

  // One handler for every method and path under the prefix.
  auto admin = [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* me = bearer(req, res);
    if (!me) return;
    if (!staff(*me)) return refuse(res, 403, "forbidden", "This needs staff rights.");
    auto seg = segments(req, "/api/admin/", 0, res);
    if (!seg) return;
    const auto& s = *seg;
    const std::string& m = req.method;
    auto needSuper = [&] {
      if (me->superAdmin) return true;
      refuse(res, 403, "forbidden", "This needs full staff rights.");
      return false;
    };
    auto target = [&](const std::string& id) -> Account* {
      std::uint64_t n = 0;
      auto it = decimalId(id, n) ? accounts.find(n) : accounts.end();
      if (it == accounts.end()) {
        refuse(res, 404, "no_account", "There is no such account.");
        return nullptr;
      }
      return &it->second;
    };

    if (s[0] == "users") {
      if (!needSuper()) return;
      if (s.size() == 1 && m == "GET") {
        auto offset = intParam(req, "offset", 0, 0, 1000000, res);
        if (!offset) return;
        auto limit = intParam(req, "limit", 50, 1, 200, res);
        if (!limit) return;
        std::string q = lower(trim(req.get_param_value("q")));
        json rows = json::array();
        std::int64_t total = 0;
        for (auto& [id, a] : accounts) {
          if (!q.empty() && lower(a.username).find(q) == std::string::npos && lower(a.email).find(q) == std::string::npos &&
              std::to_string(a.id) != q)
            continue;
          if (total++ >= *offset && static_cast<std::int64_t>(rows.size()) < *limit) rows.push_back(userRow(a));
        }
        json names = json::object();
        if (auto l = worlds.find("worlds"); l != worlds.end() && l->is_array())
          for (auto& w : *l) names[str(w, "id")] = str(w, "name");
        return reply(res, {{"users", rows}, {"total", total}, {"world_names", names}});
      }
      if (s.size() == 2 && m == "GET") {
        if (Account* a = target(s[1])) reply(res, {{"user", profile(*a)}});
        return;
      }
      if (s.size() == 3 && s[2] == "ban" && m == "POST") {
        auto b = bodyOf(req, res);
        if (!b) return;
        Account* a = target(s[1]);
        if (!a) return;
        bool ban = b->value("banned", false);
        std::string reason = trim(str(*b, "reason"));
        if (ban && reason.size() < 5)
          return refuse(res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason");
        if (a == me) return refuse(res, 409, "self", "You cannot ban your own account.");
        a->onHold = ban;
        std::size_t ended = 0;
        if (ban) {
          ended = static_cast<std::size_t>(std::count_if(sessions.begin(), sessions.end(),
                                                         [&](const auto& kv) { return kv.second.account == a->id; }));
          revokeSessions(a->id, {});
        }
        return reply(res, {{"ok", true}, {"sessions_ended", ended}});
      }
      if (s.size() == 3 && s[2] == "premium-report.pdf" && m == "GET") {
        Account* a = target(s[1]);
        if (!a) return;
        res.status = 200;
        res.set_header("Content-Disposition", "attachment; filename=\"premium-report.pdf\"");
        return res.set_content(reportPdf(fmt::format("Premium report: {} (#{}), {} QMC", a->username, a->id, qmc(*a))),
                               "application/pdf");
      }
    }

    if (s[0] == "worlds" && m == "GET") {
      auto list = worlds.find("worlds");
      json all = list != worlds.end() && list->is_array() ? *list : json::array();
      auto mayRun = [&](const std::string& w) {
        auto r = me->worldRoles.find(w);
        return me->superAdmin || (r != me->worldRoles.end() && r->second >= 1);
      };
      if (s.size() == 1) {
        json out = json::array();
        for (auto& w : all)
          if (mayRun(str(w, "id"))) {
            json row = w;
            row.erase("peer");  // the peer's own notes on the world
            row["role"] = me->superAdmin ? 9 : me->worldRoles[str(w, "id")];
            out.push_back(row);
          }
        return reply(res, {{"worlds", out}});
      }
      if (s.size() == 2) {
        for (auto& w : all)
          if (str(w, "id") == s[1]) {
            if (!mayRun(s[1])) return refuse(res, 403, "forbidden", "You have no staff role in this world.");
            json row = w;
            row.erase("peer");
            return reply(res, {{"world", row}});
          }
        return refuse(res, 404, "unknown_world", "There is no such world.");
      }
    }
    refuse(res, 404, "not_found", "There is nothing here.");
  };
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) route(method, R"(/api/admin/.*)", admin);
}

}  // namespace qm::peer
