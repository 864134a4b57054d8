// The administrative interface's Users area: the account search, an
// account's profile, the ban and the premium report. Every page here needs
// full staff rights.
#include <algorithm>

#include <fmt/core.h>

#include "admin.h"

namespace qm::peer {
namespace {

// A small, valid one-page PDF that names the account: the premium report.
std::string reportPdf(const std::string& title) {
  std::string text;
  for (char c : title) {
    if (c == '(' || c == ')' || c == '\\') text += '\\';
    text += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) ? '?' : c;
  }
  std::string stream = "BT /F1 14 Tf 72 720 Td (" + text + ") Tj ET";
  // The position in this list fixes the object number: entry 0 is object 1, the catalog the
  // trailer names as root. The references such as "4 0 R" are written by hand, so reordering or
  // inserting an entry means renumbering them.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", stream.size(), stream),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    // The cross-reference table needs the byte where each object starts, so the offset is taken
    // before the object is appended. The header has 9 bytes, which puts object 1 at offset 9.
    at.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objs[i]);
  }
  std::size_t xref = out.size();
  // One entry more than there are objects, for the free entry 0: five objects give a size of 6.
  // Each entry must be exactly 20 bytes, so the space before the line break belongs to the format.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objs.size() + 1);
  for (auto o : at) out += fmt::format("{:010} 00000 n \n", o);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objs.size() + 1, xref);
  return out;
}

json userRow(Peer::Impl& p, const Account& a) {
  // Starts as an object so that an account without roles shows {} and not null.
  json roles = json::object();
  for (auto& [w, level] : a.worldRoles) roles[w] = level;
  return json{{"id", a.id},         {"username", a.username},      {"email", a.email},
              {"banned", a.onHold}, {"super_admin", a.superAdmin}, {"roles", roles},
              {"premium_level", 0}, {"qmc", p.qmc(a)}};
}

json profile(Peer::Impl& p, const Account& a) {
  json row = userRow(p, a);
  std::size_t online = 0;
  // A session counts only while its expiry lies ahead; one that expires at this very moment is no
  // longer online.
  for (auto& [t, s] : p.sessions) online += s.account == a.id && s.expiresAt > p.now();
  row["email_verified"] = a.verified;
  row["google_email"] = a.googleEmail;
  row["no_password"] = !a.hasPassword;
  row["two_factor"] = a.twoFactor;
  row["two_factor_forced"] = a.twoFactorRequired;
  row["online"] = online > 0;
  row["trusted_devices"] = a.devices.size();
  // Only the number of codes left goes out, not the codes.
  row["recovery_codes_left"] = a.recoveryCodes.size();
  row["created"] = a.settings.value("joined_ms", std::int64_t{0});
  return row;
}

// Returns true whenever an answer has been written, refusals included. It checks no rights itself,
// because the area's guard has already asked for full staff rights.
bool users(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  const auto& req = r.req;
  auto& res = r.res;
  const std::string& m = r.method;
  // A malformed id and an unknown one get the same 404. On a null result the answer is already
  // written, so the callers just return.
  auto target = [&](const std::string& id) -> Account* {
    std::uint64_t n = 0;
    auto it = decimalId(id, n) ? p.accounts.find(n) : p.accounts.end();
    if (it == p.accounts.end()) {
      refuse(res, 404, "no_account", "There is no such account.");
      return nullptr;
    }
    return &it->second;
  };

  if (s.size() == 1 && m == "GET") {
    auto offset = intParam(req, "offset", 0, 0, 1000000, res);
    if (!offset) return true;
    auto limit = intParam(req, "limit", 50, 1, 200, res);
    if (!limit) return true;
    std::string q = lower(trim(req.get_param_value("q")));
    json rows = json::array();
    std::int64_t total = 0;
    for (auto& [id, a] : p.accounts) {
      // An empty search keeps every account. Names and addresses match on any part, ids only as a
      // whole: "12" finds account 12 but does not find 123 by its id.
      if (!q.empty() && lower(a.username).find(q) == std::string::npos && lower(a.email).find(q) == std::string::npos &&
          std::to_string(a.id) != q)
        continue;
      // The count goes up for each match, on the page or not, so it must stay first in the
      // condition. With offset 2, limit 2 and five matches, the third and fourth are returned and
      // the total is 5.
      if (total++ >= *offset && static_cast<std::int64_t>(rows.size()) < *limit) rows.push_back(userRow(p, a));
    }
    json names = json::object();
    if (auto l = p.worlds.find("worlds"); l != p.worlds.end() && l->is_array())
      for (auto& w : *l) names[str(w, "id")] = str(w, "name");
    reply(res, {{"users", rows}, {"total", total}, {"world_names", names}});
    return true;
  }
  if (s.size() == 2 && m == "GET") {
    if (Account* a = target(s[1])) reply(res, {{"user", profile(p, *a)}});
    return true;
  }
  if (s.size() == 3 && s[2] == "ban" && m == "POST") {
    auto b = bodyOf(req, res);
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    // A body without "banned" lifts the ban, and lifting needs no reason.
    bool ban = b->value("banned", false);
    std::string reason = trim(str(*b, "reason"));
    if (ban && reason.size() < 5) {
      refuse(res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason");
      return true;
    }
    // Compares addresses, which works only while the request refers to the stored account itself
    // and not to a copy.
    if (a == &r.me) {
      refuse(res, 409, "self", "You cannot ban your own account.");
      return true;
    }
    a->onHold = ban;
    std::size_t ended = 0;
    if (ban) {
      // Counted before the sessions are revoked, since afterwards there would be none to find.
      // When a ban is lifted the number stays 0.
      ended = static_cast<std::size_t>(std::count_if(p.sessions.begin(), p.sessions.end(),
                                                     [&](const auto& kv) { return kv.second.account == a->id; }));
      p.revokeSessions(a->id, {});
    }
    reply(res, {{"ok", true}, {"sessions_ended", ended}});
    return true;
  }
  if (s.size() == 3 && s[2] == "premium-report.pdf" && m == "GET") {
    Account* a = target(s[1]);
    if (!a) return true;
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"premium-report.pdf\"");
    res.set_content(reportPdf(fmt::format("Premium report: {} (#{}), {} QMC", a->username, a->id, p.qmc(*a))),
                    "application/pdf");
    return true;
  }
  return false;
}

}  // namespace

void adminUsersArea(Peer::Impl& p) { p.adminAreas["users"] = {fullRights, users}; }

}  // namespace qm::peer
