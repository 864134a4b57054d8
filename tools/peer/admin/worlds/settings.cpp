// The Worlds area's paths of one world's settings, staff and players, under
// "worlds/<id>/": the hunger rules, queue sizes, training times and tiered
// protection (changed only while the world reports its switches), its staff
// titles, its inactive players and removing one player. A change needs a
// super administrator or a Server Admin of that world; a Server Moderator
// only reads.
#include <algorithm>
#include <optional>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

constexpr int kModerator = 1, kAdmin = 2;
// An account that has not signed in for this long is not watched any more.
constexpr std::int64_t kInactiveMs = 90 * kDayMs;
// A world's members last acted up to this many days ago; the grace after
// the warning is this many days.
constexpr std::int64_t kMostIdleDays = 60, kGraceDays = 14;

// A whole number of the body from lo to hi, or nothing (and a 400 written).
std::optional<std::int64_t> whole(const json& b, const char* k, std::int64_t lo, std::int64_t hi,
                                  httplib::Response& res, std::string_view message) {
  auto it = b.find(k);
  if (it == b.end() || !it->is_number_integer() || it->get<std::int64_t>() < lo || it->get<std::int64_t>() > hi) {
    refuse(res, 400, "bad_value", message, k);
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

std::optional<std::string> oneOf(const json& b, const char* k, const std::set<std::string>& allowed,
                                 httplib::Response& res) {
  std::string v = str(b, k);
  if (!allowed.count(v)) {
    refuse(res, 400, "bad_value", fmt::format("\"{}\" is not a choice here.", k), k);
    return std::nullopt;
  }
  return v;
}

std::optional<bool> flag(const json& b, const char* k, httplib::Response& res) {
  auto it = b.find(k);
  if (it == b.end() || !it->is_boolean()) {
    refuse(res, 400, "bad_value", fmt::format("\"{}\" is true or false.", k), k);
    return std::nullopt;
  }
  return it->get<bool>();
}

const std::set<std::string> kTroops = {"attack", "defense", "cavalry", "ranged", "science", "siege", "other"};

// POST "hunger": the 14 keys of the pop-up; the reply holds the new record.
bool hunger(adminReq& r, json& w, const json& b) {
  auto& res = r.res;
  auto en = flag(b, "enabled", res);
  if (!en) return true;
  auto eu = flag(b, "energy_uses_food", res);
  if (!eu) return true;
  auto food = whole(b, "upkeep_food", 0, 999999, res, "Food per target is a whole number from 0 to 999999.");
  if (!food) return true;
  auto hp = whole(b, "upkeep_hp", 1, 99999999, res, "The MAX HP target is a whole number of 1 or more.");
  if (!hp) return true;
  auto fpe = whole(b, "food_per_energy", 0, 999999, res, "Food per energy is a whole number from 0 to 999999.");
  if (!fpe) return true;
  auto period = whole(b, "period_seconds", 3600, 9999 * 3600, res, "The upkeep period is 1 hour or more.");
  if (!period) return true;
  auto xmode = oneOf(b, "exempt_mode", {"off", "count", "type"}, res);
  if (!xmode) return true;
  auto count = whole(b, "exempt_count", 0, 9999999, res, "The number of free troops is a whole number of 0 or more.");
  if (!count) return true;
  auto lo = whole(b, "exempt_tier_min", 0, 9, res, "A tier is a whole number from 0 to 9.");
  if (!lo) return true;
  auto hi = whole(b, "exempt_tier_max", 0, 9, res, "A tier is a whole number from 0 to 9.");
  if (!hi) return true;
  if (*xmode == "count" && (*lo < 1 || *hi < *lo)) {
    refuse(res, 400, "bad_value", "Free troops need a lowest tier of 1 or more and a highest tier not below it.",
           "exempt_tier_max");
    return true;
  }
  std::set<std::string> types = kTroops;
  types.insert("race_unique");
  auto xtype = oneOf(b, "exempt_type", types, res);
  if (!xtype) return true;
  auto prot = flag(b, "exempt_protect", res);
  if (!prot) return true;
  auto emode = oneOf(b, "energy_exempt_mode", {"off", "type", "race_unique"}, res);
  if (!emode) return true;
  auto etype = oneOf(b, "energy_exempt_type", kTroops, res);
  if (!etype) return true;
  w["hunger"] = {{"enabled", *en},
                 {"upkeep_food", *food},
                 {"upkeep_hp", *hp},
                 {"period_seconds", *period},
                 {"energy_uses_food", *eu},
                 {"food_per_energy", *fpe},
                 {"exempt",
                  {{"mode", *xmode},
                   {"count", *count},
                   {"tier_min", *lo},
                   {"tier_max", *hi},
                   {"type", *xtype},
                   {"protect_from_hits", *prot}}},
                 {"energy_exempt", {{"mode", *emode}, {"type", *etype}}}};
  reply(res, {{"hunger", w["hunger"]}});
  return true;
}

bool numbers(adminReq& r, json& w, const json& b, const char* field, std::vector<const char*> keys, int hi,
             std::string_view message) {
  json out = json::object();
  for (const char* k : keys) {
    auto n = whole(b, k, 1, hi, r.res, message);
    if (!n) return true;
    out[k] = *n;
  }
  w[field] = out;
  reply(r.res, {{field, out}});
  return true;
}

bool tiers(adminReq& r, json& w, const json& b) {
  auto off = flag(b, "tiers_off", r.res);
  if (!off) return true;
  w["tiers_off"] = *off;
  reply(r.res, {{"tiers_off", *off}});
  return true;
}

// The account a body's "account" names; null, with the refusal written,
// when there is none.
Account* accountOf(Peer::Impl& p, const json& b, httplib::Response& res) {
  auto id = b.find("account");
  auto a = id != b.end() && id->is_number_unsigned() ? p.accounts.find(id->get<std::uint64_t>()) : p.accounts.end();
  if (a == p.accounts.end()) {
    refuse(res, 404, "no_account", "There is no such account.", "account");
    return nullptr;
  }
  return &a->second;
}

std::int64_t lastSeen(Peer::Impl& p, const Account& a) {
  std::int64_t at = a.settings.value("last_login_ms", std::int64_t{0});
  for (auto& [t, s] : p.sessions)
    if (s.account == a.id) at = std::max(at, s.createdAt);
  return at;
}

// POST "role": {"account", "role", "confirm_inactive"}.
bool role(Peer::Impl& p, adminReq& r, const json& b) {
  auto& res = r.res;
  Account* a = accountOf(p, b, res);
  if (!a) return true;
  auto title = oneOf(b, "role", {"none", "server_moderator", "server_admin"}, res);
  if (!title) return true;
  Account& t = *a;
  const std::string& w = r.seg[1];
  if (*title == "none") {
    t.worldRoles.erase(w);
    reply(res, {{"ok", true}, {"role", "none"}});
    return true;
  }
  if (!t.twoFactor) {
    refuse(res, 403, "target_two_factor", t.username + " has no two-factor login, so cannot be staff.", "account");
    return true;
  }
  if (lastSeen(p, t) < p.now() - kInactiveMs && !b.value("confirm_inactive", false)) {
    refuse(res, 409, "target_inactive", t.username + " has not signed in for more than 90 days.", "account");
    return true;
  }
  t.worldRoles[w] = *title == "server_admin" ? kAdmin : kModerator;
  reply(res, {{"ok", true}, {"role", *title}});
  return true;
}

// The world's members, each with how long ago it last acted in the world:
// spread over the world's own members (its registered count) from its id,
// so every world has its own sleepers and a longer limit counts fewer of
// them. The first member's account has lost its name (an id only).
struct member {
  int index;
  std::int64_t idleMs;
  bool premium;  // an active premium membership of the world
};
std::uint64_t memberHash(const std::string& world, int i) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of "world#i"
  for (unsigned char c : world + "#" + std::to_string(i)) h = (h ^ c) * 1099511628211ull;
  return h;
}
member memberOf(const std::string& world, int i) {
  const std::uint64_t h = memberHash(world, i);
  return {i, std::int64_t(h % (kMostIdleDays * kDayMs)), (h >> 40) % 10 == 3};
}

// Where an inactive member stands: warned at the first daily sweep past the
// limit, its towns due once the grace after that has run out.
json inactiveRow(const member& m, std::int64_t now, std::int64_t days) {
  const std::int64_t last = now - m.idleMs, warned = last + (days + 1) * kDayMs, deadline = warned + kGraceDays * kDayMs;
  const char* state = now < warned ? "" : now < deadline ? "warned" : "due";
  json row = {{"handle", fmt::format("Sleeper{:03}", m.index + 1)},
              {"username", fmt::format("sleeper{:03}", m.index + 1)},
              {"account", 5000 + m.index},
              {"last_active", last},
              {"castles", 1 + m.index % 4},
              {"exempt", m.premium},
              {"state", state},
              {"warned", *state ? warned : 0},
              {"deadline", *state ? deadline : 0}};
  if (m.index == 0) {
    row["username"] = "";
    row["account"] = 42;
  }
  return row;
}

bool inactive(Peer::Impl& p, adminReq& r, const json& w) {
  auto limit = intParam(r.req, "limit", 50, 1, 200, r.res);
  if (!limit) return true;
  auto offset = intParam(r.req, "offset", 0, 0, 1000000, r.res);
  if (!offset) return true;
  const json rec = adminWorldRecord(p, w);
  const std::int64_t days = rec.value("dormant_days", std::int64_t{0});
  const std::int64_t members = rec.value("registered", std::int64_t{0});
  if (days <= 0) {
    reply(r.res, {{"enabled", false}, {"active", members}, {"inactive", 0}, {"members", members}, {"days", 0},
                  {"total", 0}, {"rows", json::array()}});
    return true;
  }
  const std::string id = str(w, "id");
  std::int64_t inactiveN = 0, exempt = 0, warned = 0, due = 0;
  json rows = json::array();
  for (int i = 0; i < members; ++i) {
    const member m = memberOf(id, i);
    if (m.idleMs < days * kDayMs) continue;
    json row = inactiveRow(m, p.now(), days);
    if (row["exempt"].get<bool>()) ++exempt;
    else if (row["state"] == "warned") ++warned;
    else if (row["state"] == "due") ++due;
    if (inactiveN >= *offset && inactiveN < *offset + *limit) rows.push_back(std::move(row));
    ++inactiveN;
  }
  reply(r.res, {{"enabled", true},
                {"active", members - inactiveN},
                {"inactive", inactiveN},
                {"members", members},
                {"days", days},
                {"exempt", exempt},
                {"warned", warned},
                {"grace_days", kGraceDays},
                {"due", due},
                {"premium_checked", true},
                {"total", inactiveN},
                {"rows", rows}});
  return true;
}

// POST "remove-player": {"account", "mode", "reason"}: the player goes from
// the world; the account and its other worlds stay.
bool removePlayer(Peer::Impl& p, adminReq& r, const json& b) {
  auto& res = r.res;
  Account* a = accountOf(p, b, res);
  if (!a) return true;
  auto mode = oneOf(b, "mode", {"nature", "delete"}, res);
  if (!mode) return true;
  if (trim(str(b, "reason")).size() <= 2) {
    refuse(res, 400, "reason_needed", "Write the reason (3 characters or more).", "reason");
    return true;
  }
  json& played = a->settings["played"];
  const std::string& w = r.seg[1];
  auto it = played.is_array() ? std::find(played.begin(), played.end(), json(w)) : played.end();
  if (!played.is_array() || it == played.end()) {
    refuse(res, 404, "not_member", a->username + " has no player in this world.", "account");
    return true;
  }
  played.erase(it);
  json& stats = a->settings["world_stats"];
  json st = stats.is_object() ? stats.value(w, json::object()) : json::object();
  if (stats.is_object()) stats.erase(w);
  const std::int64_t towns = st.value("castles", std::int64_t{0});
  reply(res, {{"towns", towns}, {"units", towns * 40}, {"buildings", towns * 5 - 1 > 0 ? towns * 5 - 1 : 0}});
  return true;
}

// The body of the change what, read against the fields that change knows.
std::optional<json> bodyFor(adminReq& r, const std::string& what) {
  if (what == "hunger")
    return adminBody(r, {{"enabled", kFlag},
                         {"energy_uses_food", kFlag},
                         {"upkeep_food", kWhole},
                         {"upkeep_hp", kWhole},
                         {"food_per_energy", kWhole},
                         {"period_seconds", kWhole},
                         {"exempt_mode", kText},
                         {"exempt_count", kWhole},
                         {"exempt_tier_min", kWhole},
                         {"exempt_tier_max", kWhole},
                         {"exempt_type", kText},
                         {"exempt_protect", kFlag},
                         {"energy_exempt_mode", kText},
                         {"energy_exempt_type", kText}});
  if (what == "queue-slots")
    return adminBody(r, {{"premium_training", kWhole},
                         {"premium_research", kWhole},
                         {"admin_training", kWhole},
                         {"admin_research", kWhole}});
  if (what == "train-factors") return adminBody(r, {{"tiered", kWhole}, {"siege", kWhole}, {"king_thief", kWhole}});
  if (what == "tiered-protection") return adminBody(r, {{"tiers_off", kFlag}});
  if (what == "role") return adminBody(r, {{"account", kWhole}, {"role", kText}, {"confirm_inactive", kFlag}});
  return adminBody(r, {{"account", kWhole}, {"mode", kText}, {"reason", kText}});
}

}  // namespace

void adminWorldSettingsRoutes(Peer::Impl& p) {
  // Reads: any role in the world.
  p.adminWorldRoutes["inactive"] = [](Peer::Impl& pi, adminReq& r, json& w) {
    if (r.seg.size() != 3 || r.method != "GET") return false;
    if (!adminWorldRecord(pi, w).value("online", false))
      refuse(r.res, 503, "world_offline", "The world does not answer now.");
    else
      inactive(pi, r, w);
    return true;
  };
  // Changes: the world's Server Admin; those of the running world's rules
  // need it to report its switches.
  auto change = [](std::string what) {
    return [what](Peer::Impl& pi, adminReq& r, json& w) {
      if (r.seg.size() != 3 || r.method != "POST") return false;
      if (!mayChangeWorld(r.me, r.seg[1])) {
        refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change it.");
        return true;
      }
      auto b = bodyFor(r, what);
      if (!b) return true;
      if (what == "role") return role(pi, r, *b);
      const json rec = adminWorldRecord(pi, w);
      if (!rec.value("online", false)) {
        refuse(r.res, 503, "world_offline", "The world does not answer now.");
        return true;
      }
      if (what == "remove-player") return removePlayer(pi, r, *b);
      if (!rec.contains("closed")) {
        refuse(r.res, 409, "world_not_reporting",
               "The world is not reporting its settings, so they cannot be changed now.");
        return true;
      }
      json& set = worldAdminState(w);
      if (what == "hunger") return hunger(r, set, *b);
      if (what == "queue-slots")
        return numbers(r, set, *b, "queue_slots",
                       {"premium_training", "premium_research", "admin_training", "admin_research"}, 50,
                       "Each number is a whole number from 1 to 50.");
      if (what == "train-factors")
        return numbers(r, set, *b, "train_factors", {"tiered", "siege", "king_thief"}, 10,
                       "Each factor is a whole number from 1 to 10.");
      return tiers(r, set, *b);
    };
  };
  for (const char* what : {"hunger", "queue-slots", "train-factors", "tiered-protection", "role", "remove-player"})
    p.adminWorldRoutes[what] = change(what);
}

}  // namespace qm::peer
