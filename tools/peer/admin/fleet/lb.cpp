// The load balancer in front of the core pair, "lb": GET "lb" answers the
// report (this server's look at each core machine's health door, the
// door's question, the balancer when there is one with its health verdict
// per machine, and the take-out of failed machines); the orders are
// "create" (only the production balancer, only when there is none; the
// first read after it finds it still being made), "delete" (the reserved
// address is kept), "serve" (the door's question), "drain" (a machine by
// role), "tune" (asks every 500 to 60000 ms, an answer's wait shorter than
// that, 1 to 10 failed answers), "takeout" (on or off) and "putback" (a
// machine that is out). Full staff rights, two-factor for writes (the
// guard); a refusal changes nothing. Seeds are fixtures/lb.json.
#include <memory>
#include <set>
#include <string>

#include "admin/admin.h"

namespace qm::peer {
namespace {

struct lbState {
  bool seeded = false;
  json seeds = json::object();
  bool serveDoor = false;         // the door asks "can you serve?" (else "do you lead?")
  json balancer = json::object();  // empty while there is none
  int creatingReads = 0;           // reads that still find the balancer being made
  json check = json::object();     // the health check
  std::set<std::string> drained;   // roles
  json takeOut = json::object();
};

json lbSeedObject(const json& seeds, const char* k) {
  const json v = seeds.value(k, json());
  return v.is_object() ? v : json::object();
}

void lbSeed(Peer::Impl& p, lbState& s) {
  if (s.seeded) return;
  s.seeded = true;
  json f = readJson(p.opts.fixtures + "/lb.json").value_or(json::object());
  if (f.is_object()) s.seeds = f;
  s.check = lbSeedObject(s.seeds, "health_check");
  s.takeOut = lbSeedObject(s.seeds, "take_out");
  // The fixture says how long ago a machine went out; the record keeps when.
  json out = json::array();
  for (json e : s.takeOut.value("out", json::array())) {
    e["at_ms"] = p.now() - e.value("ago_ms", std::int64_t{0});
    e.erase("ago_ms");
    out.push_back(e);
  }
  s.takeOut["out"] = out;
}

json lbProbes(const lbState& s) {
  const std::string primary = s.seeds.value("primary_role", "a");
  json list = json::array();
  for (json pr : s.seeds.value("probes", json::array())) {
    const bool leads = pr.value("role", "") == primary;
    // "do you lead?" is answered yes by the primary alone; "can you serve?" by both.
    pr["code"] = leads || s.serveDoor ? 200 : 503;
    pr["primary"] = leads;
    pr["error"] = "";
    list.push_back(pr);
  }
  return list;
}

bool lbIsOut(const lbState& s, const std::string& role) {
  for (const json& e : s.takeOut.value("out", json::array()))
    if (e.value("role", "") == role && e.value("applied", false)) return true;
  return false;
}

json lbReport(lbState& s) {
  const bool supported = s.seeds.value("supported", false);
  const json pr = lbProbes(s);
  json r = {{"supported", supported},
            {"unsupported", supported ? "" : s.seeds.value("unsupported", "")},
            {"probes", pr},
            {"serve_door", s.serveDoor},
            {"id", ""},
            {"take_out", s.takeOut}};
  if (s.balancer.empty()) return r;
  const std::string reserved = s.balancer.value("reserved_ip", "");
  r["id"] = s.balancer.value("id", "");
  r["name"] = s.balancer.value("name", "");
  r["reserved_ip"] = reserved;
  r["public_ips"] = json::array({reserved});
  r["error"] = "";
  r["health_check"] = s.check;
  if (s.creatingReads > 0) {
    --s.creatingReads;
    r["state"] = "CREATING";
    r["health_error"] = "The balancer is still being made: it has no view of the machines yet.";
    return r;
  }
  r["state"] = "ACTIVE";
  r["health_error"] = "";
  json health = json::object();
  for (const json& p : pr) {
    const std::string role = p.value("role", "");
    health[role] = lbIsOut(s, role)                 ? "OFFLINE"
                   : s.drained.contains(role)     ? "DRAINING"
                   : p.value("code", 0) == 200    ? "OK"
                                                  : "CRITICAL";
  }
  r["health"] = health;
  return r;
}

bool lbKnownRole(const lbState& s, const json& role) {
  if (!role.is_string()) return false;
  for (const json& pr : s.seeds.value("probes", json::array()))
    if (pr.value("role", "") == role.get<std::string>()) return true;
  return false;
}

bool lbHandle(Peer::Impl& p, adminReq& r, lbState& s) {
  lbSeed(p, s);
  if (r.method == "GET") return r.seg.size() == 1 && (reply(r.res, lbReport(s)), true);
  static const std::set<std::string> ops = {"create", "delete", "serve", "drain", "tune", "takeout", "putback"};
  if (r.method != "POST" || r.seg.size() != 2 || !ops.contains(r.seg[1])) return false;
  const std::string& op = r.seg[1];
  std::optional<json> b;
  if (op == "serve")
    b = adminBody(r, {{"on", kFlag}});
  else if (op == "takeout")
    b = adminBody(r, {{"enabled", kFlag}});
  else if (op == "create")
    b = adminBody(r, {{"production", kFlag}});
  else if (op == "drain")
    b = adminBody(r, {{"role", kText}, {"drain", kFlag}});
  else if (op == "tune")
    b = adminBody(r, {{"interval_ms", kWhole}, {"timeout_ms", kWhole}, {"retries", kWhole}});
  else if (op == "putback")
    b = adminBody(r, {{"role", kText}});
  else
    b = adminBody(r, {});
  if (!b) return true;
  const json ok = {{"ok", true}, {"by", r.me.username}};

  if (op == "serve" || op == "takeout") {
    const char* key = op == "serve" ? "on" : "enabled";
    const json v = b->value(key, json());
    if (!v.is_boolean())
      return refuse(r.res, 400, "bad_switch", std::string("\"") + key + "\" is true or false.", key), true;
    if (op == "serve")
      s.serveDoor = v.get<bool>();
    else
      s.takeOut["enabled"] = v.get<bool>();
    return reply(r.res, ok), true;
  }
  if (op == "create") {
    if (b->value("production", json()) != true)
      return refuse(r.res, 400, "production_only", "Only the production balancer is made (\"production\": true).",
                    "production"),
             true;
    if (!s.seeds.value("supported", false))
      return refuse(r.res, 409, "unsupported", "This login server cannot make balancers."), true;
    if (!s.balancer.empty()) return refuse(r.res, 409, "balancer_exists", "There is a balancer already."), true;
    s.balancer = lbSeedObject(s.seeds, "balancer");
    s.balancer["made_by"] = r.me.username;
    s.creatingReads = 1;
    return reply(r.res, {{"ok", true}, {"id", s.balancer.value("id", "")}}), true;
  }
  if (s.balancer.empty()) return refuse(r.res, 409, "no_balancer", "There is no balancer."), true;
  if (op == "delete") {
    s.balancer = json::object();
    s.creatingReads = 0;
    s.drained.clear();
    s.takeOut["out"] = json::array();  // nothing is out of a balancer that is gone
    return reply(r.res, ok), true;
  }
  if (op == "drain") {
    const json role = b->value("role", json()), drain = b->value("drain", json());
    if (!lbKnownRole(s, role))
      return refuse(r.res, 400, "bad_role", "No core machine has that role (\"a\" or \"b\").", "role"), true;
    if (!drain.is_boolean()) return refuse(r.res, 400, "bad_drain", "\"drain\" is true or false.", "drain"), true;
    if (drain.get<bool>())
      s.drained.insert(role.get<std::string>());
    else
      s.drained.erase(role.get<std::string>());
    return reply(r.res, ok), true;
  }
  if (op == "tune") {
    const json iv = b->value("interval_ms", json()), to = b->value("timeout_ms", json()),
               n = b->value("retries", json());
    if (!wholeIn(iv, 500, 60000))
      return refuse(r.res, 400, "bad_interval", "Ask each machine every 500 to 60000 ms.", "interval_ms"), true;
    if (!wholeIn(to, 1, iv.get<std::int64_t>() - 1))
      return refuse(r.res, 400, "bad_timeout",
                    "The wait for an answer is at least 1 ms and shorter than the time between asks.", "timeout_ms"),
             true;
    if (!wholeIn(n, 1, 10))
      return refuse(r.res, 400, "bad_retries", "A machine is dropped after 1 to 10 failed answers.", "retries"), true;
    s.check = {{"interval_ms", iv}, {"timeout_ms", to}, {"retries", n}, {"by", r.me.username}};
    return reply(r.res, ok), true;
  }
  // putback
  const json role = b->value("role", json());
  json& out = s.takeOut["out"];
  for (auto it = out.begin(); it != out.end(); ++it)
    if (role.is_string() && (*it).value("role", "") == role.get<std::string>()) {
      out.erase(it);
      return reply(r.res, ok), true;
    }
  return refuse(r.res, 404, "not_out", "That machine is not out of the balancer.", "role"), true;
}

}  // namespace

void adminFleetLBRoutes(Peer::Impl& p) {
  auto s = std::make_shared<lbState>();
  p.adminAreas["lb"] = {fullRights, [s](Peer::Impl& pp, adminReq& r) { return lbHandle(pp, r, *s); }};
}

}  // namespace qm::peer
