// The machine agents and the automatic world updates of the operations
// administration. "agents": the machines with their agents' last reports,
// services and builds, update orders that run on the peer's clock, giving an
// order up, forgetting a machine and a machine agent's token (made, handed
// out once, kept only as its hash). "auto-update": the settings with their
// ranges checked, the hold and its lifting, and the canary world. Reads need
// staff rights; writes full staff rights and two-factor sign-in (the
// guard). The agents themselves report to "/api/agent/report" with their
// token. Seeds: fixtures/ops-agents.json.
#include <memory>
#include <regex>

#include "admin/admin.h"
#include "admin/ops/body.h"
#include "crypto.h"

namespace qm::peer {
namespace {

// How long an agent takes over an update once it picked the order up, and
// when a waiting order counts as stalled.
constexpr std::int64_t kUpdateMs = 20000;
constexpr std::int64_t kStalledMs = 30 * 60 * 1000;

struct machine {
  json info = json::object();  // "id", "name", "host", "arch", "agent_ver", the loads, "uptime_s"
  json services;               // array, or null before the agent's first report
  // The agent's reports: a live one keeps reporting every few seconds (its
  // last report always liveAgoS old); otherwise the moment of the last
  // report, 0 for never.
  bool live = false;
  std::int64_t liveAgoS = 0;
  std::int64_t reportedAt = 0;
  std::string tokenHash;
  json order;                   // null, or {"service", "at", "by"}
  std::int64_t pickedAt = 0;    // when the agent took the order up; 0: not yet
  json update = json::object();  // the last or current update
};

struct opsState {
  bool made = false;
  std::vector<machine> machines;
  json settings = json::object();
  std::string defaultCanary;
  bool held = false;
};

std::int64_t agoMs(const json& o, const char* k, std::int64_t now) {
  return now - o.value(k, std::int64_t{0}) * 1000;
}

void make(Peer::Impl& p, opsState& st) {
  if (st.made) return;
  st.made = true;
  json f = readJson(p.opts.fixtures + "/ops-agents.json").value_or(json::object());
  if (!f.is_object()) f = json::object();
  const std::int64_t now = p.now();
  for (const json& e : f.value("machines", json::array())) {
    if (!e.is_object()) continue;
    machine m;
    for (const char* k : {"id", "name", "host", "arch", "agent_ver", "cpu_pct", "mem_pct", "disk_pct", "uptime_s"})
      if (e.contains(k)) m.info[k] = e[k];
    m.services = e.value("services", json());
    const std::int64_t ago = e.value("reported_ago_s", std::int64_t{-1});
    m.live = ago >= 0 && ago <= 90;
    m.liveAgoS = m.live ? ago : 0;
    m.reportedAt = ago >= 0 ? now - ago * 1000 : 0;
    if (json u = e.value("update", json::object()); u.is_object() && !u.empty()) {
      if (u.contains("ended_ago_s")) u["ended"] = agoMs(u, "ended_ago_s", now);
      u.erase("ended_ago_s");
      m.update = u;
    }
    st.machines.push_back(std::move(m));
  }
  const json au = f.value("auto_update", json::object());
  st.settings = au.value("settings", json::object());
  st.defaultCanary = au.value("default_canary", std::string());
  st.held = au.value("held", false);
}

machine* find(opsState& st, const std::string& id) {
  for (machine& m : st.machines)
    if (m.info.value("id", "") == id) return &m;
  return nullptr;
}

json* serviceOf(machine& m, const std::string& name) {
  if (!m.services.is_array()) return nullptr;
  for (json& s : m.services)
    if (s.is_object() && s.value("name", "") == name) return &s;
  return nullptr;
}

const char* phaseAt(std::int64_t pct) {
  if (pct < 40) return "downloading the program";
  if (pct < 60) return "checking it";
  if (pct < 90) return "restarting the service";
  return "waiting for it to answer";
}

// Brings an order up to now: a live agent takes it up at once, and an
// update taken up runs kUpdateMs, then the service runs the new build.
void settle(machine& m, std::int64_t now) {
  if (m.order.is_null()) return;
  if (m.pickedAt == 0 && m.live) m.pickedAt = m.order.value("at", now);
  const std::string svc = m.order.value("service", "");
  if (m.pickedAt == 0 || now - m.pickedAt < kUpdateMs) {
    const std::int64_t pct = m.pickedAt == 0 ? 0 : (now - m.pickedAt) * 100 / kUpdateMs;
    m.update = {{"state", "updating"}, {"service", svc}, {"pct", pct}, {"phase", m.pickedAt == 0 ? "" : phaseAt(pct)}};
    return;
  }
  std::string build;
  if (json* s = serviceOf(m, svc)) {
    build = s->value("available", json()).is_string() ? (*s)["available"].get<std::string>() : s->value("build", "");
    (*s)["build"] = build;
    (*s)["available"] = nullptr;
    (*s)["active"] = "active";
  }
  m.update = {{"state", "done"}, {"service", svc}, {"ended", m.pickedAt + kUpdateMs}, {"note", "now on " + build}};
  m.order = nullptr;
  m.pickedAt = 0;
}

json machineView(machine& m, std::int64_t now) {
  settle(m, now);
  json v = m.info;
  v["seen_secs"] = m.live ? m.liveAgoS : m.reportedAt == 0 ? -1 : (now - m.reportedAt) / 1000;
  json services = m.services;
  if (services.is_array())
    for (json& s : services) {
      if (!s.is_object()) continue;
      const json& avail = s.value("available", json());
      s["update_available"] = avail.is_string() && avail != s.value("build", json());
    }
  v["services"] = services;
  v["order"] = m.order;
  v["update"] = m.update;
  const std::int64_t age = m.order.is_null() ? 0 : now - m.order.value("at", now);
  v["stalled"] = !m.order.is_null() && age > kStalledMs;
  v["order_age_secs"] = age / 1000;
  return v;
}

json listView(Peer::Impl& p, opsState& st) {
  json out = json::array();
  for (machine& m : st.machines) out.push_back(machineView(m, p.now()));
  return {{"machines", out}};
}

bool goodMachineId(const std::string& id) {
  static const std::regex re("[a-z0-9_-]{1,32}");
  return std::regex_match(id, re);
}

bool enroll(adminReq& r, opsState& st) {
  auto b = adminBody(r, {{"id", kText}, {"name", kText | kNull}});
  if (!b) return true;
  const json& id = b->value("id", json());
  const json& name = b->value("name", json());
  if (!id.is_string() || !goodMachineId(id.get<std::string>()))
    return refuse(r.res, 400, "bad_id", "The machine id is 1 to 32 lower-case letters, digits, - or _.", "id"), true;
  if (!name.is_null() && (!name.is_string() || runes(name.get<std::string>()) > 64))
    return refuse(r.res, 400, "bad_name", "The machine's name is a text of at most 64 characters.", "name"), true;
  std::string nm = name.is_string() ? trim(name.get<std::string>()) : "";
  if (nm.empty()) nm = id.get<std::string>();
  machine* m = find(st, id.get<std::string>());
  if (m && !m->order.is_null())
    return refuse(r.res, 409, "order_running", "An update is under way on this machine: wait for it or give it up."),
           true;
  if (!m) {
    machine fresh;
    fresh.info = {{"id", id}, {"name", nm}};
    fresh.services = nullptr;
    st.machines.push_back(std::move(fresh));
    m = &st.machines.back();
  }
  const std::string token = "qma_" + b64url(randomBytes(24));
  m->tokenHash = sha256Hex(token);
  reply(r.res, {{"id", id}, {"name", m->info.value("name", nm)}, {"token", token}});
  return true;
}

bool agents(Peer::Impl& p, adminReq& r, opsState& st) {
  make(p, st);
  const auto& s = r.seg;
  if (s.size() == 1 && r.method == "GET") return reply(r.res, listView(p, st)), true;
  if (r.method != "POST") return false;
  if (s.size() == 2 && s[1] == "enroll") return enroll(r, st);
  if (s.size() != 3) return false;
  const std::string& act = s[2];
  if (act != "update" && act != "abandon" && act != "remove") return false;
  // An order names its service; giving up and forgetting take the body null.
  std::optional<json> b = json::object();
  if (act == "update")
    b = adminBody(r, {{"service", kText}});
  else if (!opsNoBody(r))
    b.reset();
  if (!b) return true;
  machine* m = find(st, s[1]);
  if (!m) return refuse(r.res, 404, "no_machine", "There is no such machine."), true;
  settle(*m, p.now());
  if (act == "update") {
    const std::string svc = str(*b, "service");
    json* sv = serviceOf(*m, svc);
    if (!sv) return refuse(r.res, 404, "no_service", "The machine has no such service.", "service"), true;
    if (!m->order.is_null())
      return refuse(r.res, 409, "order_running", "An update is under way on this machine already."), true;
    if (!sv->value("available", json()).is_string())
      return refuse(r.res, 409, "no_update", "No other build is available for this service."), true;
    m->order = {{"service", svc}, {"at", p.now()}, {"by", r.me.username}};
    m->pickedAt = 0;
    settle(*m, p.now());
    return reply(r.res, {{"ok", true}}), true;
  }
  if (act == "abandon") {
    if (m->order.is_null()) return refuse(r.res, 409, "no_order", "No update is under way on this machine."), true;
    m->update = {{"state", "failed"},
                 {"service", m->order.value("service", "")},
                 {"ended", p.now()},
                 {"note", "given up on by " + r.me.username}};
    m->order = nullptr;
    m->pickedAt = 0;
    return reply(r.res, {{"ok", true}}), true;
  }
  if (!m->order.is_null())
    return refuse(r.res, 409, "order_running", "An update is under way on this machine: give it up first."), true;
  st.machines.erase(st.machines.begin() + (m - st.machines.data()));
  reply(r.res, {{"ok", true}});
  return true;
}

// ---- automatic updates ----

std::string canaryOf(const opsState& st) {
  const std::string c = st.settings.value("canary_world", "");
  if (c == "-") return "";
  return c.empty() ? st.defaultCanary : c;
}

// The view names only the worlds the staff member has a role in.
json autoView(Peer::Impl& p, const opsState& st, const Account& me) {
  json worlds = json::array();
  if (auto l = p.worlds.find("worlds"); l != p.worlds.end() && l->is_array())
    for (const json& w : *l)
      if (w.is_object() && w.contains("id") && mayRunWorld(me, str(w, "id"))) worlds.push_back(w["id"]);
  return {{"settings", st.settings},
          {"behind", p.opsBehind ? p.opsBehind(p, me) : json::array()},
          {"held", st.held},
          {"canary", canaryOf(st)},
          {"worlds", worlds}};
}

// A canary setting: "" (the default world), "-" (none) or a world's id.
bool canaryOK(Peer::Impl& p, const std::string& c) { return c.empty() || c == "-" || p.knownWorld(c); }

bool autoUpdate(Peer::Impl& p, adminReq& r, opsState& st) {
  make(p, st);
  if (r.seg.size() != 1) return false;
  if (r.method == "GET") return reply(r.res, autoView(p, st, r.me)), true;
  if (r.method != "POST") return false;
  auto b = adminBody(r, {{"resume", kFlag},
                         {"canary_world", kText},
                         {"enabled", kFlag},
                         {"window", kFlag},
                         {"upgrade_rules", kFlag},
                         {"warning_minutes", kWhole},
                         {"start_hour", kWhole},
                         {"hours", kWhole},
                         {"soak_minutes", kWhole}});
  if (!b) return true;
  if (b->size() == 1 && b->contains("resume")) {
    if ((*b)["resume"] != true) return refuse(r.res, 400, "bad_body", "Send {\"resume\": true}.", "resume"), true;
    if (!st.held) return refuse(r.res, 409, "not_held", "Automatic updates are not on hold."), true;
    st.held = false;
    return reply(r.res, autoView(p, st, r.me)), true;
  }
  if (b->size() == 1 && b->contains("canary_world")) {
    const json& c = (*b)["canary_world"];
    if (!c.is_string() || !canaryOK(p, trim(c.get<std::string>())) || trim(c.get<std::string>()).empty())
      return refuse(r.res, 400, "unknown_world", "There is no world with that id.", "canary_world"), true;
    st.settings["canary_world"] = trim(c.get<std::string>());
    return reply(r.res, autoView(p, st, r.me)), true;
  }
  auto bad = [&](const char* f, const char* why) { return refuse(r.res, 400, "bad_settings", why, f), true; };
  for (const char* k : {"enabled", "window", "upgrade_rules"})
    if (!b->value(k, json()).is_boolean()) return bad(k, "enabled, window and upgrade_rules are true or false.");
  if (!wholeIn(b->value("warning_minutes", json()), 0, 1440))
    return bad("warning_minutes", "The warning is 0 to 1440 minutes.");
  if (!wholeIn(b->value("start_hour", json()), 0, 23)) return bad("start_hour", "The start hour is 0 to 23.");
  if (!wholeIn(b->value("hours", json()), 1, 24)) return bad("hours", "The window is 1 to 24 hours.");
  if (!wholeIn(b->value("soak_minutes", json()), 0, 60)) return bad("soak_minutes", "The watch is 0 to 60 minutes.");
  const json& c = b->value("canary_world", json());
  if (!c.is_string() || runes(c.get<std::string>()) > 40) return bad("canary_world", "The canary is a world's id.");
  const std::string canary = trim(c.get<std::string>());
  if (!canaryOK(p, canary))
    return refuse(r.res, 400, "unknown_world", "There is no world with that id.", "canary_world"), true;
  json kept = json::object();
  for (const char* k : {"enabled", "warning_minutes", "window", "start_hour", "hours", "soak_minutes", "upgrade_rules"})
    kept[k] = (*b)[k];
  kept["canary_world"] = canary;
  st.settings = kept;
  reply(r.res, autoView(p, st, r.me));
  return true;
}

}  // namespace

void adminOpsAgentsRoutes(Peer::Impl& p) {
  auto st = std::make_shared<opsState>();
  p.adminAreas["agents"] = {readOrFull, [st](Peer::Impl& pp, adminReq& r) { return agents(pp, r, *st); }};
  p.adminAreas["auto-update"] = {readOrFull, [st](Peer::Impl& pp, adminReq& r) { return autoUpdate(pp, r, *st); }};

  // A machine's agent reports with its token; an old token is refused.
  p.post("/api/agent/report", [&p, st](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(p.mu);
    make(p, *st);
    const std::string auth = req.get_header_value("Authorization");
    const std::string token = auth.starts_with("Bearer ") ? auth.substr(7) : "";
    machine* m = nullptr;
    if (!token.empty())
      for (machine& x : st->machines)
        if (!x.tokenHash.empty() && sameSecret(x.tokenHash, sha256Hex(token))) m = &x;
    if (!m) return refuse(res, 401, "bad_token", "This agent's token is not known.");
    auto b = bodyOf(req, res);
    if (!b) return;
    m->live = false;
    m->reportedAt = p.now();
    for (const char* k : {"host", "arch", "agent_ver", "cpu_pct", "mem_pct", "disk_pct", "uptime_s"})
      if (b->contains(k)) m->info[k] = (*b)[k];
    if (b->value("services", json()).is_array()) m->services = (*b)["services"];
    if (!m->order.is_null() && m->pickedAt == 0) m->pickedAt = p.now();
    settle(*m, p.now());
    reply(res, {{"ok", true}, {"order", m->order}});
  });
  // Tests stand in for a failed automatic update, which puts the run on hold.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/auto-update/hold", [&p, st](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(p.mu);
      make(p, *st);
      st->held = true;
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
