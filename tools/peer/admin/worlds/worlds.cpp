// The administrative interface's Worlds area: the worlds a staff member
// runs, one world's record with its staff and flags, its launch plan, and
// the changes of its switches, limits and premium access. Reading needs a
// role in the world; a change needs full staff rights or the world's Server
// Admin (level 2 or more), and a change of the running world needs the
// world to report. A world's fixture record keeps what only the console
// sees under "peer"."admin"; changes are written there and echoed.
#include <optional>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"
#include "world/server.h"

namespace qm::peer {

// No entry for w and an entry of level 1 both give false; a superAdmin passes without any entry.
bool mayChangeWorld(const Account& a, const std::string& w) {
  if (a.superAdmin) return true;
  auto r = a.worldRoles.find(w);
  return r != a.worldRoles.end() && r->second >= 2;
}

// Creates "peer" and "admin" when they are missing or not objects, so even a read through here can
// add empty objects to the world. The reference points into world: writing to it changes the
// fixture itself.
json& worldAdminState(json& world) {
  json& peer = world["peer"];
  if (!peer.is_object()) peer = json::object();
  json& admin = peer["admin"];
  if (!admin.is_object()) admin = json::object();
  return admin;
}

// Builds a fresh row in layers: what worldFor gives, then members derived from it, then the stored
// console state, then the rule summary. The entry e is not changed.
json adminWorldRecord(Peer::Impl& p, const json& e) {
  json row = worldFor(e, nullptr, false, p.startedMs);
  const bool scheduled = row.value("scheduled", false) == true;
  // A scheduled world counts as not online even if it is not marked offline.
  row["online"] = !scheduled && row.value("offline", false) != true;
  if (auto n = row.find("players"); n != row.end() && n->is_number()) row["registered"] = *n;
  if (auto s = row.find("started_ms"); s != row.end() && s->is_number()) {
    row["started"] = *s;
    row["opened"] = *s;
  }
  if (row["online"] == true) row["last_seen"] = p.now();
  // The fixture's url is given the port the world server really listens on; without a running
  // server it stays as it was.
  if (auto u = row.find("url"); u != row.end() && u->is_string())
    if (WorldServer* w = p.worldSide.load()) *u = withWorldPort(u->get<std::string>(), w->port());
  if (row.value("rules_differ", false) == true)
    row["rules"] = {{"name", "standard"}, {"version", 3}, {"revision", 0}, {"differs", true}};
  // Runs after the derived members so that stored changes win: a saved "closed" or "cap" replaces
  // the value from worldFor. The three names left out have replies of their own in worlds().
  if (auto peer = e.find("peer"); peer != e.end() && peer->is_object())
    if (auto admin = peer->find("admin"); admin != peer->end() && admin->is_object())
      for (auto& [k, v] : admin->items())
        if (k != "plan" && k != "flagged" && k != "flagged_note") row[k] = v;
  ruleSummary(p, e, row);
  return row;
}

namespace {

// Returns a pointer into p.worlds, not a copy, so that changes made through it last. It is null
// when the list is missing or no id matches; with duplicate ids the first wins.
json* fixtureWorld(Peer::Impl& p, const std::string& id) {
  auto list = p.worlds.find("worlds");
  if (list == p.worlds.end() || !list->is_array()) return nullptr;
  for (auto& w : *list)
    if (str(w, "id") == id) return &w;
  return nullptr;
}

// The presence of "closed" is what counts, not its value: an online world with closed false is
// known.
bool known(const json& rec) { return rec.value("online", false) == true && rec.contains("closed"); }

// An integer member of body within lo..hi; refuses the request (400) when it
// is missing, not a whole number or outside.
std::optional<std::int64_t> bounded(adminReq& r, const json& body, const char* key, std::int64_t lo,
                                    std::int64_t hi) {
  auto v = body.is_object() ? body.find(key) : body.end();
  // The object test comes first, so v is compared with end() only for an object. A value such as
  // 3.0 is refused too, because JSON keeps it as a float.
  if (!body.is_object() || v == body.end() || !v->is_number_integer() || v->get<std::int64_t>() < lo ||
      v->get<std::int64_t>() > hi) {
    refuse(r.res, 400, "bad_value",
           fmt::format("Send \"{}\" as a whole number from {} to {}.", key, lo, hi), key);
    return std::nullopt;
  }
  return v->get<std::int64_t>();
}

// The server's words for a schedule: "premium 7+ for 12 hours, then open to
// all players".
std::string describeAccess(const json& access) {
  // With one stage of level 7 for 1 hour and a final level of 3 this gives "premium 7+ for 1 hour,
  // then premium 3+ only". Without stages just the last part remains.
  std::string t;
  for (auto& ph : access.value("phases", json::array()))
    t += fmt::format("premium {}+ for {} {}, then ", ph.value("min_level", 0), ph.value("hours", 0),
                     ph.value("hours", 0) == 1 ? "hour" : "hours");
  const std::int64_t end = access.value("min_level", std::int64_t{0});
  return t + (end == 0 ? std::string("open to all players") : fmt::format("premium {}+ only", end));
}

// The stage in force at now of a schedule.
json accessNow(const json& access, std::int64_t now) {
  // Stages run back to back from start_ms, and phase counts from 1. Phase 0 means no stage is in
  // force, because the schedule has no start or its stages are over; the final min_level then
  // applies.
  std::int64_t at = access.value("start_ms", std::int64_t{0});
  const json phases = access.value("phases", json::array());
  if (at > 0) {
    int i = 0;
    for (auto& ph : phases) {
      ++i;
      const std::int64_t end = at + ph.value("hours", std::int64_t{0}) * 3600000;
      // The end belongs to the next stage. With a start of 1000 and stages of 1 and 2 hours, the
      // first ends at 3601000, and at exactly that time phase 2 is in force until 10801000.
      if (now < end) return {{"phase", i}, {"level", ph.value("min_level", 0)}, {"changes_at_ms", end}};
      at = end;
    }
  }
  return {{"phase", 0}, {"level", access.value("min_level", 0)}};
}

// Returns true on every path, since each one has answered the request. All checks come before the
// first write to "access", so a refused schedule leaves the saved one as it was.
bool postAccess(Peer::Impl& p, adminReq& r, const json& body, json& world) {
  auto end = bounded(r, body, "min_level", 0, 10);
  if (!end) return true;
  // A missing "phases" becomes null and is refused; a world without stages has to send an empty
  // list.
  const json phases = body.value("phases", json());
  if (!phases.is_array() || phases.size() > 20)
    return refuse(r.res, 400, "bad_value", "Send \"phases\" as a list of at most 20 stages.", "phases"), true;
  json clean = json::array();
  for (auto& ph : phases) {
    if (!bounded(r, ph, "min_level", 1, 10)) return true;
    if (!ph.is_object() || !ph.contains("hours") || !ph["hours"].is_number_integer() || ph["hours"].get<std::int64_t>() < 1 ||
        ph["hours"].get<std::int64_t>() > 10000)
      return refuse(r.res, 400, "bad_value", "Every stage needs its hours: a whole number, 1 or more.", "hours"), true;
    // Copying just these two members drops extras, so the comparison with the saved stages below
    // sees the same shape on both sides.
    clean.push_back({{"min_level", ph["min_level"]}, {"hours", ph["hours"]}});
  }
  json& admin = worldAdminState(world);
  const json saved = admin.value("access", json::object());
  json access = {{"min_level", *end}, {"phases", clean}, {"start_ms", 0}};
  // With a saved start of 5000, sending 5000 and the same stages keeps the schedule running while
  // min_level may change. Sending 0, or a start when none is saved, is refused.
  if (body.contains("start_ms")) {
    // A schedule keeps its start only when its stages stay as they were.
    if (!body["start_ms"].is_number_integer() || body["start_ms"] != saved.value("start_ms", json(0)) ||
        saved.value("start_ms", std::int64_t{0}) <= 0 || clean != saved.value("phases", json::array()))
      return refuse(r.res, 400, "bad_start", "A schedule keeps its start only while its stages are unchanged.",
                    "start_ms"),
             true;
    access["start_ms"] = body["start_ms"];
  } else if (!clean.empty()) {
    // New stages begin now. With an empty list start_ms stays 0, which accessNow reads as no
    // stage.
    access["start_ms"] = p.now();
  }
  admin["access"] = access;
  // Stored beside the schedule so that adminWorldRecord copies the words into the world's record.
  admin["access_words"] = describeAccess(access);
  admin["access_now"] = accessNow(access, p.now());
  reply(r.res, {{"describe", admin["access_words"]}, {"access", access}});
  return true;
}

// One change of a world (seg[2]) by body.
bool change(Peer::Impl& p, adminReq& r, json& world) {
  // worlds() has already dealt with paths of one and two segments, so seg[2] exists here.
  const std::string& what = r.seg[2];
  static const std::set<std::string> changes = {"state", "membership-pause", "max-players", "dormant-days",
                                                "max-castles", "access"};
  // False means the path is not one handled here; true, in the rest of this function, means an
  // answer was given.
  if (!changes.count(what) || r.seg.size() != 3) return false;
  if (!mayChangeWorld(r.me, r.seg[1]))
    return refuse(r.res, 403, "forbidden", "Changing this world needs a SuperAdmin or its Server Admin."), true;
  std::optional<json> read;
  if (what == "state") read = adminBody(r, {{"paused", kFlag}, {"closed", kFlag}});
  else if (what == "membership-pause") read = adminBody(r, {{"paused", kFlag}});
  else if (what == "max-players") read = adminBody(r, {{"max_players", kWhole}});
  else if (what == "dormant-days") read = adminBody(r, {{"dormant_days", kWhole}});
  else if (what == "max-castles") read = adminBody(r, {{"max_castles", kWhole}});
  else read = adminBody(r, {{"min_level", kWhole}, {"phases", kList}, {"start_ms", kWhole}});
  if (!read) return true;
  const json& body = *read;
  // A snapshot from before the change, used for the online test and the player count.
  const json rec = adminWorldRecord(p, world);
  json& admin = worldAdminState(world);
  // This and "access" are handled before the online test, so both can be changed while the world
  // is offline.
  if (what == "membership-pause") {
    if (!body.contains("paused") || !body["paused"].is_boolean())
      return refuse(r.res, 400, "bad_value", "Send \"paused\": true or false.", "paused"), true;
    admin["memberships_paused"] = body["paused"];
    reply(r.res, {{"paused", body["paused"]}});
    return true;
  }
  if (what == "access") return postAccess(p, r, body, world);
  // The rest is carried out by the running world.
  if (rec.value("online", false) != true)
    return refuse(r.res, 409, "world_offline", "The world is not reporting; try again when it is online."), true;
  if (what == "state") {
    if (!known(rec))
      return refuse(r.res, 409, "world_not_reporting", "The world does not report its switches yet."), true;
    // Exactly one member is allowed, which is why begin() below is the switch that was sent.
    if (body.size() != 1 || !(body.contains("paused") || body.contains("closed")) || !body.begin()->is_boolean())
      return refuse(r.res, 400, "bad_value", "Send one switch: \"paused\" or \"closed\", true or false."), true;
    admin[body.begin().key()] = *body.begin();
    // The record is built again after the write so that the reply gives both switches: sending
    // closed true to a world with paused false answers paused false, closed true.
    const json now = adminWorldRecord(p, world);
    reply(r.res, {{"paused", now.value("paused", false)}, {"closed", now.value("closed", false)}});
    return true;
  }
  if (what == "max-players") {
    auto n = bounded(r, body, "max_players", 1, 50000);
    if (!n) return true;
    // Stored as "cap", the name the record shows, though the request and reply say max_players.
    admin["cap"] = *n;
    reply(r.res, {{"max_players", *n}, {"players", rec.value("registered", json(0))}});
    return true;
  }
  // Just two changes are left at this point. They share the code and differ in key and upper
  // limit; 0 is accepted for both.
  const bool dormant = what == "dormant-days";
  const char* key = dormant ? "dormant_days" : "max_castles";
  auto n = bounded(r, body, key, 0, dormant ? 3650 : 1000);
  if (!n) return true;
  admin[key] = *n;
  reply(r.res, {{key, *n}});
  return true;
}

// The world's staff: every account with a role in it.
json staffOf(Peer::Impl& p, const std::string& world) {
  json out = json::array();
  // Level 1 is listed as server_moderator, 2 and above as server_admin. A superAdmin without a
  // role in this world does not appear.
  for (auto& [id, a] : p.accounts)
    if (auto r = a.worldRoles.find(world); r != a.worldRoles.end() && r->second >= 1)
      out.push_back({{"id", id},
                     {"username", a.username},
                     {"role", r->second >= 2 ? "server_admin" : "server_moderator"},
                     {"two_factor", a.twoFactor}});
  return out;
}

bool worlds(Peer::Impl& p, adminReq& r) {
  // These two are passed on before the world is looked up, so unknown_world below is not checked
  // for them here.
  if (r.seg.size() > 2 && r.seg[2] == "bans") return adminWorldBanDecision(p, r);
  if (r.seg.size() > 2 && r.seg[2] == "staff-actions") return adminStaffActions(p, r);
  auto list = p.worlds.find("worlds");
  // A copy, good for listing only; changes go through the pointer from fixtureWorld.
  json all = list != p.worlds.end() && list->is_array() ? *list : json::array();
  if (r.seg.size() == 1) {
    if (r.method == "POST") return adminCreateWorld(p, r);
    if (r.method != "GET") return false;
    json out = json::array();
    for (auto& w : all)
      if (mayRunWorld(r.me, str(w, "id"))) {
        json row = adminWorldRecord(p, w);
        auto role = r.me.worldRoles.find(str(w, "id"));
        // A superAdmin is shown as 9 whatever role is stored; others get their level in this
        // world, or 0 without one.
        row["role"] = r.me.superAdmin ? 9 : role != r.me.worldRoles.end() ? role->second : 0;
        out.push_back(row);
      }
    addWorldTags(p, r, out);
    reply(r.res, {{"worlds", out}});
    return true;
  }
  json* world = fixtureWorld(p, r.seg[1]);
  if (!world) return refuse(r.res, 404, "unknown_world", "There is no such world."), true;
  if (r.seg.size() == 2) {
    if (r.method != "GET") return false;
    const json& admin = worldAdminState(*world);
    reply(r.res, {{"world", adminWorldRecord(p, *world)},
                  {"staff", staffOf(p, r.seg[1])},
                  {"flagged", admin.value("flagged", json::array())},
                  {"flagged_note", admin.value("flagged_note", "")}});
    return true;
  }
  // Registered routes are tried before the built-in ones, so one registered as "plan" or "access"
  // would take over that path.
  if (auto route = p.adminWorldRoutes.find(r.seg[2]); route != p.adminWorldRoutes.end())
    return route->second(p, r, *world);
  if (r.seg[2] == "plan" && r.seg.size() == 3 && r.method == "GET") {
    const json& admin = worldAdminState(*world);
    if (!admin.contains("plan")) return refuse(r.res, 404, "no_plan", "This world has no launch plan."), true;
    reply(r.res, {{"plan", admin["plan"]}});
    return true;
  }
  if (r.method != "POST") return false;
  return change(p, r, *world);
}

}  // namespace

json* adminFixtureWorld(Peer::Impl& p, const std::string& id) { return fixtureWorld(p, id); }

void adminWorldsArea(Peer::Impl& p) {
  p.adminAreas["worlds"] = {worldRights, worlds};
  // Tests give an account a role in a world (a Server Admin of w1 with
  // two-factor sign-in, say): {"username", "world", "level"}; level 0 takes
  // the role away.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/world-role", [&p](const httplib::Request& req, httplib::Response& res) {
      // Parsing without exceptions turns malformed text into a discarded value, which is not an
      // object and gets the 400 below.
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b.value("level", json()).is_number_integer() || str(b, "world").empty())
        return refuse(res, 400, "bad_body", "Send {\"username\", \"world\", \"level\"}.");
      // Held from the account lookup to the end, so that the role and staffView change together
      // under p.mu.
      std::lock_guard lock(p.mu);
      Account* a = p.byLogin(str(b, "username"));
      if (!a) return refuse(res, 404, "no_account", "There is no such account.", "username");
      const int level = b["level"].get<int>();
      if (level <= 0)
        a->worldRoles.erase(str(b, "world"));
      else
        a->worldRoles[str(b, "world")] = level;
      // Worked out after the role change: taking away the last role ends the staff view, except
      // for a superAdmin.
      a->staffView = a->superAdmin || !a->worldRoles.empty();
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
