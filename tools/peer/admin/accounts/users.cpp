// The administrative interface's Users area: the account search with its
// filters and sorts, an account's profile, the ban and the premium report. Every page here needs
// full staff rights.
#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include <fmt/core.h>

#include "admin/admin.h"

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

// The staff role's name of a world role level.
std::string roleName(int level) { return level >= 2 ? "server_admin" : "server_moderator"; }

std::int64_t premiumLevel(const Account& a) {
  auto g = a.premium.find("global");
  if (g == a.premium.end() || !g->is_object()) return 0;
  auto l = g->find("premium_level");
  return l != g->end() && l->is_number_integer() ? l->get<std::int64_t>() : 0;
}

bool isOnline(Peer::Impl& p, const Account& a) {
  for (auto& [t, s] : p.sessions)
    if (s.account == a.id && s.expiresAt > p.now()) return true;
  return false;
}

// The latest sign-in: the newest session's start, else the one the fixture gives.
std::int64_t lastLogin(Peer::Impl& p, const Account& a) {
  std::int64_t at = a.settings.value("last_login_ms", std::int64_t{0});
  for (auto& [t, s] : p.sessions)
    if (s.account == a.id) at = std::max(at, s.createdAt);
  return at;
}

// Ending sessions does not undo the sign-ins they came from: the newest is
// kept as the account's last login before they go.
void keepLastLogin(Peer::Impl& p, Account& a) { a.settings["last_login_ms"] = lastLogin(p, a); }

// The worlds the account plays in, and those where it has a role.
std::vector<std::string> worldsOf(const Account& a) {
  std::vector<std::string> out;
  if (auto w = a.settings.find("played"); w != a.settings.end() && w->is_array())
    for (auto& id : *w)
      if (id.is_string()) out.push_back(id.get<std::string>());
  for (auto& [w, level] : a.worldRoles)
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

// World id to name, for every world the game has.
json worldNames(Peer::Impl& p) {
  json names = json::object();
  if (auto l = p.worlds.find("worlds"); l != p.worlds.end() && l->is_array())
    for (auto& w : *l) names[str(w, "id")] = str(w, "name");
  return names;
}

json userRow(Peer::Impl& p, const Account& a) {
  json roles = json::object();
  for (auto& [w, level] : a.worldRoles)
    if (level >= 1) roles[w] = roleName(level);
  json row{{"id", a.id},
           {"username", a.username},
           {"email", a.email},
           {"banned", a.banned},
           {"super_admin", a.superAdmin},
           {"support_access", a.settings.value("support_access", false)},
           {"roles", roles},
           {"two_factor", a.twoFactor},
           {"premium_level", premiumLevel(a)},
           {"qmc", p.qmc(a)},
           {"test", a.settings.contains("test_of")},
           {"email_verified", a.verified},
           {"online", isOnline(p, a)},
           {"last_login", lastLogin(p, a)}};
  if (json d = adminDeletionView(p, a); !d.is_null()) row["deletion"] = d;
  return row;
}

// The search's filters: each takes the values its drop-down offers; any
// other value is refused. Returns the code of the refused key, or "".
struct filterSet {
  std::map<std::string, std::string> by;
  bool has(const std::string& k) const { return by.count(k) && !by.at(k).empty(); }
  const std::string& at(const std::string& k) const { return by.at(k); }
};

bool yesNo(const filterSet& f, const std::string& k, bool v) {
  if (!f.has(k)) return true;
  return f.at(k) == "yes" ? v : !v;
}

bool matches(Peer::Impl& p, const Account& a, const filterSet& f) {
  if (f.has("role")) {
    const std::string& r = f.at("role");
    bool anyRole = false, admin = false, mod = false;
    for (auto& [w, level] : a.worldRoles) {
      anyRole = anyRole || level >= 1;
      admin = admin || level >= 2;
      mod = mod || level == 1;
    }
    bool support = a.settings.value("support_access", false);
    bool staff = a.superAdmin || support || anyRole;
    if ((r == "staff" && !staff) || (r == "none" && staff) || (r == "super_admin" && !a.superAdmin) ||
        (r == "support" && !support) || (r == "server_admin" && !admin) || (r == "server_moderator" && !mod))
      return false;
  }
  if (f.has("world")) {
    auto w = worldsOf(a);
    if (std::find(w.begin(), w.end(), f.at("world")) == w.end()) return false;
  }
  return yesNo(f, "premium", premiumLevel(a) > 0) && yesNo(f, "banned", a.banned) &&
         yesNo(f, "two_factor", a.twoFactor) && yesNo(f, "forced_2fa", a.twoFactorRequired) &&
         yesNo(f, "verified", a.verified) && yesNo(f, "online", isOnline(p, a));
}

// The account's standing with the legal documents: what it still owes while
// the server asks (the peer keeps no acceptance times). A test account
// follows its owner's acceptances.
json legalOf(Peer::Impl& p, const Account& a) {
  json docs = json::array();
  // Staff read the documents by the names players see them under.
  static const std::pair<const char*, const char*> known[] = {
      {"tos", "Terms and Conditions"}, {"eula", "License Agreement"}, {"privacy", "Privacy Policy"}};
  for (auto [d, name] : known) {
    const bool owed = a.legalNeeded && std::find(a.legalDocs.begin(), a.legalDocs.end(), d) != a.legalDocs.end();
    docs.push_back({{"name", name},
                    {"current", !owed},
                    {"accepted", owed ? "" : std::string(kLegalVersion)},
                    {"accepted_at", 0},
                    {"latest", std::string(kLegalVersion)}});
  }
  std::string follows;
  if (auto owner = a.settings.find("test_of"); owner != a.settings.end() && owner->is_number_unsigned())
    if (auto o = p.accounts.find(owner->get<std::uint64_t>()); o != p.accounts.end()) follows = o->second.username;
  return {{"current", !a.legalNeeded},
          {"required", true},
          {"follows", follows},
          {"docs", docs},
          {"age13", !(a.legalNeeded && a.legalAge13)},
          {"age13_at", 0}};
}

json profile(Peer::Impl& p, const Account& a) {
  json row = userRow(p, a);
  std::size_t online = 0;
  for (auto& [t, s] : p.sessions) online += s.account == a.id && s.expiresAt > p.now();
  row["email_verified"] = a.verified;
  row["google_email"] = a.googleEmail;
  row["no_password"] = !a.hasPassword;
  row["two_factor"] = a.twoFactor;
  row["two_factor_forced"] = a.twoFactorRequired;
  row["online"] = online > 0;
  row["trusted_devices"] = a.devices.size();
  row["recovery_codes_left"] = a.recoveryCodes.size();
  row["created"] = a.settings.value("joined_ms", std::int64_t{0});
  json global = a.premium.is_object() && a.premium.contains("global") && a.premium["global"].is_object()
                    ? a.premium["global"]
                    : json::object();
  global["premium_level"] = premiumLevel(a);
  global["qmc"] = p.qmc(a);
  if (!global.contains("qmc_paid")) global["qmc_paid"] = 0;
  row["premium_global"] = global;
  row["premium_locked"] = a.settings.value("premium_locked", false);
  row["worlds"] = worldsOf(a);
  row["banned"] = a.banned;
  row["ban"] = a.settings.value("ban", json::object());
  row["test_permission"] = a.testPermission;
  row["last_login"] = lastLogin(p, a);
  row["known_devices"] = a.devices.size();
  if (auto owner = a.settings.find("test_of"); owner != a.settings.end()) {
    std::uint64_t id = owner->is_number_unsigned() || owner->is_number_integer() ? owner->get<std::uint64_t>() : 0;
    auto o = p.accounts.find(id);
    row["test_owner"] = o != p.accounts.end() ? id : 0;
    row["test_owner_name"] = o != p.accounts.end() ? o->second.username : "";
  }
  std::size_t tests = 0;
  for (auto& [id, other] : p.accounts)
    tests += other.settings.contains("test_of") && other.settings["test_of"] == a.id;
  row["test_accounts"] = tests;
  json sessions = json::array();
  for (auto& [t, s] : p.sessions)
    if (s.account == a.id && s.expiresAt > p.now())
      sessions.push_back({{"id", s.id}, {"label", s.label.empty() ? s.device : s.label}, {"created", s.createdAt},
                          {"expires", s.expiresAt}});
  // Newest first, as the account's own session list.
  std::stable_sort(sessions.begin(), sessions.end(), [](const json& x, const json& y) {
    return x["created"].get<std::int64_t>() > y["created"].get<std::int64_t>();
  });
  row["sessions"] = sessions;
  row["two_factor_setup_pending"] = !a.pendingSecret.empty();
  // What the world servers and the sign-in records report about the account
  // (seeded by the fixtures): the addresses it signed in from, awards won,
  // the inactivity notices sent, its time in the worlds and when it was
  // last seen.
  for (const char* k : {"addresses", "awards", "notices"}) row[k] = a.settings.value(k, json::array());
  row["presence"] = a.settings.value("presence", json::object());
  // A sign-in is a sighting too: the account is never last seen before its
  // last login.
  row["last_seen"] = std::max(a.settings.value("last_seen_ms", std::int64_t{0}), lastLogin(p, a));
  if (auto v = a.settings.find("vacation"); v != a.settings.end() && v->is_object()) row["vacation"] = *v;
  row["legal"] = legalOf(p, a);
  row["membership"] = adminMembershipOf(p, a);
  return row;
}

// An account's referral code, as the player's referral page gives it.
std::string referralCode(const Account& a) { return fmt::format("QM{}", a.id); }

// The referral record of an account made with referrer's code.
json referralRecord(const Account& referred, const Account& referrer) {
  return {{"account", referred.id},
          {"username", referred.username},
          {"referrer", referrer.id},
          {"referrer_name", referrer.username},
          {"created_ms", referred.settings.value("joined_ms", std::int64_t{0})},
          {"verified", referred.verified && referrer.verified},
          {"met", false},
          {"state", "waiting"}};
}

// Who referred a, its code and every account made with that code, newest
// first: the players who joined before the peer started (the fixture's
// rows) and the accounts registered since with the code.
json referralsOf(Peer::Impl& p, const Account& a) {
  const std::string code = referralCode(a);
  json made = json::array();
  for (auto& [id, other] : p.accounts)
    if (other.settings.value("ref", "") == code) made.push_back(referralRecord(other, a));
  std::stable_sort(made.begin(), made.end(), [](const json& x, const json& y) {
    return x["created_ms"].get<std::int64_t>() > y["created_ms"].get<std::int64_t>();
  });
  json earlier = a.settings.value("referral_rows", json::array());
  for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) {
    bool paid = it->value("paid", false);
    made.push_back({{"account", 0},
                    {"username", str(*it, "username")},
                    {"referrer", a.id},
                    {"referrer_name", a.username},
                    {"created_ms", it->value("joined_ms", std::int64_t{0})},
                    {"met", it->value("met", false)},
                    {"state", paid ? "paid" : "waiting"}});
  }
  json by = json::object();
  const std::string ref = a.settings.value("ref", "");
  for (auto& [id, other] : p.accounts)
    if (!ref.empty() && referralCode(other) == ref) by = referralRecord(a, other);
  return {{"count", made.size()}, {"referred_by", by}, {"code", code}, {"referrals", made}};
}

// Appends a staff note about a (oldest first in the record).
void addNote(Peer::Impl& p, Account& a, const Account& by, const std::string& kind, const std::string& text) {
  if (!a.settings["notes"].is_array()) a.settings["notes"] = json::array();
  a.settings["notes"].push_back({{"id", p.nextSeq++},
                                 {"kind", kind},
                                 {"at", p.now()},
                                 {"author", by.id},
                                 {"author_name", by.username},
                                 {"text", text}});
}

bool users(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  const auto& req = r.req;
  auto& res = r.res;
  const std::string& m = r.method;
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
    static const std::map<std::string, std::vector<std::string>> allowed = {
        {"role", {"staff", "none", "super_admin", "support", "server_admin", "server_moderator"}},
        {"premium", {"yes", "no"}},
        {"banned", {"yes", "no"}},
        {"two_factor", {"yes", "no"}},
        {"forced_2fa", {"yes", "no"}},
        {"verified", {"yes", "no"}},
        {"online", {"yes"}},
        {"sort", {"oldest", "login", "name"}}};
    filterSet f;
    for (auto& [k, values] : allowed) {
      std::string v = req.get_param_value(k);
      if (!v.empty() && std::find(values.begin(), values.end(), v) == values.end()) {
        refuse(res, 400, "bad_filter", fmt::format("The filter {} takes no value {:?}.", k, v), k);
        return true;
      }
      f.by[k] = v;
    }
    f.by["world"] = req.get_param_value("world");
    std::string q = lower(trim(req.get_param_value("q")));
    std::vector<const Account*> found;
    for (auto& [id, a] : p.accounts) {
      if (!q.empty() && lower(a.username).find(q) == std::string::npos && lower(a.email).find(q) == std::string::npos &&
          std::to_string(a.id) != q)
        continue;
      if (matches(p, a, f)) found.push_back(&a);
    }
    // Newest joined first unless a sort is chosen; the id breaks ties.
    auto joined = [](const Account* a) { return a->settings.value("joined_ms", std::int64_t{0}); };
    const std::string sort = f.at("sort");
    std::stable_sort(found.begin(), found.end(), [&](const Account* x, const Account* y) {
      if (sort == "name") return lower(x->username) < lower(y->username);
      if (sort == "login") {
        auto lx = lastLogin(p, *x), ly = lastLogin(p, *y);
        if (lx != ly) return lx > ly;
        return x->id > y->id;
      }
      if (joined(x) != joined(y)) return sort == "oldest" ? joined(x) < joined(y) : joined(x) > joined(y);
      return sort == "oldest" ? x->id < y->id : x->id > y->id;
    });
    json rows = json::array();
    for (std::size_t i = static_cast<std::size_t>(*offset); i < found.size() && rows.size() < static_cast<std::size_t>(*limit); ++i)
      rows.push_back(userRow(p, *found[i]));
    reply(res, {{"users", rows}, {"total", found.size()}, {"world_names", worldNames(p)}});
    return true;
  }
  if (s.size() == 2 && m == "GET") {
    if (Account* a = target(s[1])) {
      p.settleVacation(*a);
      reply(res, {{"user", profile(p, *a)}, {"world_names", worldNames(p)}});
    }
    return true;
  }
  if (s.size() >= 3 && (s[2] == "watch" || s[2] == "vacation")) {
    Account* a = target(s[1]);
    if (!a) return true;
    return s[2] == "watch" ? adminUserWatch(p, r, *a) : adminUserVacation(p, r, *a);
  }
  // The account ban (its own state, apart from the billing hold): the
  // reason is optional and goes on the notes; a ban ends every session.
  if (s.size() == 3 && s[2] == "ban" && m == "POST") {
    auto b = adminBody(r, {{"banned", kFlag}, {"reason", kText | kNull}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    auto flagIt = b->find("banned");
    if (flagIt == b->end() || !flagIt->is_boolean()) {
      refuse(res, 400, "bad_banned", "Send \"banned\": true or false.", "banned");
      return true;
    }
    bool ban = flagIt->get<bool>();
    std::string reason = trim(str(*b, "reason"));
    if (ban && a == &r.me) {
      refuse(res, 409, "self", "You cannot ban your own account.");
      return true;
    }
    a->banned = ban;
    std::size_t ended = 0;
    if (ban) {
      a->settings["ban"] = {{"at", p.now()}, {"by", r.me.id}, {"reason", reason}};
      ended = static_cast<std::size_t>(std::count_if(p.sessions.begin(), p.sessions.end(),
                                                     [&](const auto& kv) { return kv.second.account == a->id; }));
      keepLastLogin(p, *a);
      p.revokeSessions(a->id, {});
      // Logged out in every world too: no world sees the account now.
      if (auto pr = a->settings.find("presence"); pr != a->settings.end() && pr->is_object())
        (*pr)["active_now"] = json::array();
      // What the ban's question promises: every device and address the
      // account used goes on the review list.
      adminReviewListAddBanned(p, *a);
    } else {
      a->settings.erase("ban");
    }
    addNote(p, *a, r.me, ban ? "ban" : "unban", reason);
    reply(res, {{"ok", true}, {"sessions_ended", ended}});
    return true;
  }
  // Deleting an account that never confirmed its address, with a reason.
  if (s.size() == 3 && s[2] == "delete-unverified" && m == "POST") {
    auto b = adminBody(r, {{"reason", kText}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    if (a->verified) {
      refuse(res, 409, "verified", "This account confirmed its address; it cannot be deleted here.");
      return true;
    }
    if (a == &r.me) {
      refuse(res, 409, "self", "You cannot delete your own account.");
      return true;
    }
    if (trim(str(*b, "reason")).size() < 5) {
      refuse(res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason");
      return true;
    }
    p.revokeSessions(a->id, {});
    p.accounts.erase(a->id);
    reply(res, {{"ok", true}});
    return true;
  }
  if (s.size() == 3 && s[2] == "force-2fa" && m == "POST") {
    auto b = adminBody(r, {{"enabled", kFlag}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    auto on = b->find("enabled");
    if (on == b->end() || !on->is_boolean()) {
      refuse(res, 400, "bad_enabled", "Send \"enabled\": true or false.", "enabled");
      return true;
    }
    a->twoFactorRequired = on->get<bool>();
    reply(res, {{"ok", true}});
    return true;
  }
  if (s.size() == 3 && s[2] == "forget-devices" && m == "POST") {
    if (!adminBody(r, {})) return true;  // an empty object
    Account* a = target(s[1]);
    if (!a) return true;
    std::size_t n = a->devices.size();
    a->devices.clear();
    reply(res, {{"ok", true}, {"forgotten", n}});
    return true;
  }
  // Taking the permission away detaches the account's test accounts at
  // once: they leave its list, are signed out, and keep only the name of
  // their former owner.
  if (s.size() == 3 && s[2] == "test-permission" && m == "POST") {
    auto b = adminBody(r, {{"allow", kFlag}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    auto allow = b->find("allow");
    if (allow == b->end() || !allow->is_boolean()) {
      refuse(res, 400, "bad_allow", "Send \"allow\": true or false.", "allow");
      return true;
    }
    a->testPermission = allow->get<bool>();
    std::size_t detached = 0;
    if (!a->testPermission) {
      for (auto& [id, t] : p.accounts) {
        auto owner = t.settings.find("test_of");
        if (owner == t.settings.end() || *owner != json(a->id)) continue;
        t.settings["test_of"] = 0;
        t.settings["former_owner"] = a->username;
        p.revokeSessions(id, {});
        ++detached;
      }
      a->settings.erase("test_accounts");
    }
    reply(res, {{"ok", true}, {"detached", detached}});
    return true;
  }
  // Ends one session of the account (by its public id) or all of them.
  if (s.size() == 4 && s[2] == "sessions" && s[3] == "revoke" && m == "POST") {
    auto b = adminBody(r, {{"session", kText}, {"all", kFlag}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    bool all = b->value("all", false);
    std::string one = str(*b, "session");
    if (!all && one.empty()) {
      refuse(res, 400, "bad_session", "Name the session, or send \"all\": true.", "session");
      return true;
    }
    std::size_t revoked = 0;
    keepLastLogin(p, *a);
    for (auto it = p.sessions.begin(); it != p.sessions.end();) {
      if (it->second.account == a->id && (all || it->second.id == one)) {
        it = p.sessions.erase(it);
        ++revoked;
      } else {
        ++it;
      }
    }
    if (!all && revoked == 0) {
      refuse(res, 404, "not_found", "This account has no such session.", "session");
      return true;
    }
    reply(res, {{"ok", true}, {"revoked", revoked}});
    return true;
  }
  // Staff notes about the account, newest first, in pages with a kind filter
  // and "before" (the id of the last entry of the page before); staff post
  // notes, commendations and warnings, and bans add theirs.
  if (s.size() == 3 && s[2] == "notes" && m == "GET") {
    auto limit = intParam(req, "limit", 25, 1, 100, res);
    if (!limit) return true;
    auto before = intParam(req, "before", 0, 0, std::numeric_limits<std::int64_t>::max(), res);
    if (!before) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    std::string kind = req.get_param_value("kind");
    json page = json::array();
    std::int64_t total = 0, next = 0;
    json all = a->settings.value("notes", json::array());
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (!kind.empty() && str(*it, "kind") != kind) continue;
      ++total;
      std::int64_t id = it->value("id", std::int64_t{0});
      if (*before > 0 && id >= *before) continue;
      if (static_cast<std::int64_t>(page.size()) < *limit)
        page.push_back(*it);
      else if (next == 0)
        next = page.back().value("id", std::int64_t{0});
    }
    reply(res, {{"notes", page}, {"next", next}, {"total", total}});
    return true;
  }
  if (s.size() == 3 && s[2] == "notes" && m == "POST") {
    auto b = adminBody(r, {{"kind", kText}, {"text", kText}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    std::string kind = str(*b, "kind");
    std::string text = trim(str(*b, "text"));
    if (kind != "note" && kind != "commendation" && kind != "warning") {
      refuse(res, 400, "bad_kind", "A note is a note, a commendation or a warning.", "kind");
      return true;
    }
    // 2000 characters, counted as characters, not bytes.
    const auto chars = std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (text.empty() || chars > 2000) {
      refuse(res, 400, "bad_text", "Write the note (2000 characters at most).", "text");
      return true;
    }
    addNote(p, *a, r.me, kind, text);
    reply(res, {{"ok", true}});
    return true;
  }
  // The account's standing in every world of the game.
  if (s.size() == 3 && s[2] == "worlds" && m == "GET") {
    Account* a = target(s[1]);
    if (!a) return true;
    auto played = worldsOf(*a);
    json stats = a->settings.value("world_stats", json::object());
    json out = json::array();
    if (auto l = p.worlds.find("worlds"); l != p.worlds.end() && l->is_array())
      for (auto& w : *l) {
        std::string id = str(w, "id");
        bool member = std::find(played.begin(), played.end(), id) != played.end();
        json st = stats.value(id, json::object());
        json pw = a->premium.is_object() ? a->premium.value("worlds", json::object()) : json::object();
        json one = {{"world", id},
                    {"name", str(w, "name")},
                    {"online", !w.value("offline", false)},
                    {"known", !w.value("offline", false)},
                    {"member", member},
                    {"rank_points", member ? st.value("rank_points", 0) : 0},
                    {"castles", member ? st.value("castles", 0) : 0},
                    {"hours_total", member ? st.value("hours_total", 0.0) : 0.0},
                    {"note", st.value("note", "")},
                    {"premium", pw.is_object() && pw.value(id, json::object()).is_object() &&
                                    pw.value(id, json::object()).value("premium", false)}};
        if (member) {
          one["milestones"] = st.value("milestones", json::array());
          one["joined_ms"] = st.value("joined_ms", std::int64_t{0});
          one["race"] = st.value("race", "");
        }
        out.push_back(one);
      }
    reply(res, {{"worlds", out}});
    return true;
  }
  // The account's premium in one world of the game.
  if (s.size() == 3 && s[2] == "premium" && m == "POST") {
    auto b = adminBody(r, {{"world", kText}, {"enabled", kFlag}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    std::string w = str(*b, "world");
    auto on = b->find("enabled");
    if (w.empty() || !p.knownWorld(w)) {
      refuse(res, 404, "no_world", "There is no such world.", "world");
      return true;
    }
    if (on == b->end() || !on->is_boolean()) {
      refuse(res, 400, "bad_enabled", "Send \"enabled\": true or false.", "enabled");
      return true;
    }
    if (!a->premium.is_object()) a->premium = json::object();
    if (!a->premium["worlds"].is_object()) a->premium["worlds"] = json::object();
    if (!a->premium["worlds"][w].is_object()) a->premium["worlds"][w] = json::object();
    a->premium["worlds"][w]["premium"] = on->get<bool>();
    reply(res, {{"ok", true}, {"world", w}, {"enabled", on->get<bool>()}});
    return true;
  }
  // The account's QMC log, newest first, with its refundable value (what a
  // fixture gives the account; none otherwise).
  if (s.size() == 3 && s[2] == "qmc-log" && m == "GET") {
    auto limit = intParam(req, "limit", 50, 1, 200, res);
    if (!limit) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    json entries = json::array();
    const auto& log = p.storeOf(*a).qmcLog;
    for (auto it = log.rbegin(); it != log.rend() && entries.size() < static_cast<std::size_t>(*limit); ++it)
      entries.push_back(*it);
    reply(res, {{"entries", entries}, {"refundable", a->settings.value("refundable", json::object())}});
    return true;
  }
  // The premium level (0 to 10; refused while locked), its lock and the QMC
  // balance (set or stepped, never below 0 nor above 10^12, with a reason
  // that goes into the account's QMC log).
  if (s.size() == 3 && (s[2] == "premium-level" || s[2] == "premium-lock" || s[2] == "qmc") && m == "POST") {
    auto b = s[2] == "premium-level"  ? adminBody(r, {{"level", kWhole}})
             : s[2] == "premium-lock" ? adminBody(r, {{"locked", kFlag}})
                                      : adminBody(r, {{"set", kWhole}, {"add", kWhole}, {"reason", kText}});
    if (!b) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    if (s[2] == "premium-level") {
      auto l = b->find("level");
      if (l == b->end() || !l->is_number_integer() || l->get<std::int64_t>() < 0 || l->get<std::int64_t>() > 10) {
        refuse(res, 400, "bad_level", "The level is a whole number from 0 to 10.", "level");
        return true;
      }
      if (a->settings.value("premium_locked", false)) {
        refuse(res, 409, "premium_locked", "The premium level is locked; unlock it first.");
        return true;
      }
      std::int64_t before = premiumLevel(*a);
      if (!a->premium.is_object()) a->premium = json::object();
      if (!a->premium["global"].is_object()) a->premium["global"] = json::object();
      a->premium["global"]["premium_level"] = l->get<std::int64_t>();
      reply(res, {{"ok", true}, {"before", before}, {"level", l->get<std::int64_t>()}});
      return true;
    }
    if (s[2] == "premium-lock") {
      auto l = b->find("locked");
      if (l == b->end() || !l->is_boolean()) {
        refuse(res, 400, "bad_lock", "Send \"locked\": true or false.", "locked");
        return true;
      }
      a->settings["premium_locked"] = l->get<bool>();
      reply(res, {{"ok", true}, {"locked", l->get<bool>()}});
      return true;
    }
    constexpr std::int64_t kMax = 1000000000000;
    std::string reason = trim(str(*b, "reason"));
    if (reason.size() < 3) {
      refuse(res, 400, "bad_reason", "Give a reason of 3 or more characters.", "reason");
      return true;
    }
    auto set = b->find("set");
    auto add = b->find("add");
    if ((set == b->end()) == (add == b->end()) || !(set != b->end() ? *set : *add).is_number_integer()) {
      refuse(res, 400, "bad_qmc", "Send a whole \"set\" or \"add\", one of them.");
      return true;
    }
    std::int64_t before = p.qmc(*a);
    std::int64_t v = (set != b->end() ? *set : *add).get<std::int64_t>();
    std::int64_t after = set != b->end() ? v : before + v;
    if (after < 0 || after > kMax || (add != b->end() && (v > kMax || v < -kMax))) {
      refuse(res, 400, "bad_qmc", "The balance stays from 0 up to 1,000,000,000,000.");
      return true;
    }
    p.addQmc(*a, after - before, "staff", reason);
    reply(res, {{"ok", true}, {"before", before}, {"qmc", after}});
    return true;
  }
  // The billing state: the latest entries of the billing log, the hold and
  // the last audit's result (an empty object before any audit).
  if (s.size() == 3 && s[2] == "billing-log" && m == "GET") {
    auto limit = intParam(req, "limit", 50, 1, 200, res);
    if (!limit) return true;
    Account* a = target(s[1]);
    if (!a) return true;
    json entries = json::array();
    const auto& log = p.storeOf(*a).billingLog;
    for (auto it = log.rbegin(); it != log.rend() && entries.size() < static_cast<std::size_t>(*limit); ++it)
      entries.push_back(*it);
    reply(res, {{"entries", entries}, {"on_hold", a->onHold}, {"audit", a->settings.value("audit", json::object())}});
    return true;
  }
  if (s.size() == 3 && s[2] == "referrals" && m == "GET") {
    if (Account* a = target(s[1])) reply(res, referralsOf(p, *a));
    return true;
  }
  if (s.size() == 3 && s[2] == "premium-report.pdf" && m == "GET") {
    Account* a = target(s[1]);
    if (!a) return true;
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"premium-report.pdf\"");
    // The period as asked ("from", "to"; the whole history without them).
    std::string period;
    for (const char* k : {"from", "to"})
      if (req.has_param(k)) period += fmt::format(", {} {}", k, req.get_param_value(k));
    res.set_content(
        reportPdf(fmt::format("Premium report: {} (#{}), {} QMC{}", a->username, a->id, p.qmc(*a), period)),
        "application/pdf");
    return true;
  }
  return false;
}

// Support access, given and taken by user name.
bool supportAccess(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() != 1 || r.method != "POST") return false;
  auto b = adminBody(r, {{"username", kText}, {"enabled", kFlag}});
  if (!b) return true;
  Account* a = p.byLogin(str(*b, "username"));
  if (!a) {
    refuse(r.res, 404, "no_account", "There is no such account.", "username");
    return true;
  }
  auto on = b->find("enabled");
  if (on == b->end() || !on->is_boolean()) {
    refuse(r.res, 400, "bad_enabled", "Send \"enabled\": true or false.", "enabled");
    return true;
  }
  a->settings["support_access"] = on->get<bool>();
  reply(r.res, {{"ok", true}});
  return true;
}

}  // namespace

void adminUsersArea(Peer::Impl& p) {
  p.adminAreas["users"] = {fullRights, users};
  p.adminAreas["support-access"] = {fullRights, supportAccess};
  // Tests set where an account plays and how it stands there, and which
  // worlds are down: {"username", "played": [...], "stats": {world: {...}},
  // "offline": [...]}.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/account-worlds", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object()) return refuse(res, 400, "bad_body", "Send an object.");
      std::lock_guard lock(p.mu);
      Account* a = p.byLogin(str(b, "username"));
      if (!a) return refuse(res, 404, "no_account", "There is no such account.", "username");
      if (b.contains("played")) a->settings["played"] = b["played"];
      if (b.contains("stats")) a->settings["world_stats"] = b["stats"];
      if (auto off = b.find("offline"); off != b.end() && off->is_array())
        if (auto l = p.worlds.find("worlds"); l != p.worlds.end() && l->is_array())
          for (auto& w : *l) w["offline"] = std::find(off->begin(), off->end(), json(str(w, "id"))) != off->end();
      reply(res, {{"ok", true}});
    });
  // Tests give an account a vacation record as the vacation scene leaves
  // it: {"username", "vacation": {...}}.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/vacation", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b["vacation"].is_object()) return refuse(res, 400, "bad_body", "Send a \"vacation\" object.");
      std::lock_guard lock(p.mu);
      Account* a = p.byLogin(str(b, "username"));
      if (!a) return refuse(res, 404, "no_account", "There is no such account.", "username");
      a->settings["vacation"] = b["vacation"];
      reply(res, {{"ok", true}});
    });
  // Tests fill the account book to a count with patterned accounts:
  // {"count": n}. They cannot sign in (no credential); every third plays
  // in w1, every seventh is banned, every fifth unconfirmed, every eleventh
  // premium, and they joined a minute apart.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/fill-accounts", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b["count"].is_number_integer() || b["count"].get<std::int64_t>() > 10000)
        return refuse(res, 400, "bad_count", "Send {\"count\": n} with n at most 10000.");
      std::lock_guard lock(p.mu);
      const std::size_t want = b["count"].get<std::size_t>();
      for (int n = 1; p.accounts.size() < want; ++n) {
        Account a;
        a.id = 5000 + static_cast<std::uint64_t>(n);
        if (p.accounts.count(a.id)) continue;
        a.username = fmt::format("player{:03}", n);
        a.email = fmt::format("player{:03}@example.test", n);
        a.hasPassword = false;
        a.banned = n % 7 == 0;
        a.verified = n % 5 != 0;
        a.settings["joined_ms"] = std::int64_t{1765000000000} + n * 60000;
        if (n % 3 == 0) a.settings["played"] = json::array({"w1"});
        if (n % 11 == 0) a.premium = {{"global", {{"qmc", 0}, {"premium_level", 1 + n % 10}}}};
        p.nextId = std::max(p.nextId, a.id + 1);
        p.accounts[a.id] = std::move(a);
      }
      reply(res, {{"ok", true}, {"accounts", p.accounts.size()}});
    });
}

}  // namespace qm::peer
