// The controller machine, the standby and the controller's tunnel as staff
// steer them: "controller" (the record with the edge, the machine, its last
// report and the suggestion), "controller/create" (the suggested machine is
// made; its first report carries an outage going on and one the controller
// itself interrupted), "standby" (the readiness checks and the plan: the
// standby waits for a controller to break ties), "standby/create" (only
// when ready), "controller/tunnel" with "setup" (busy for two reads, then
// set up), "peer" (a device by name and WireGuard public key: Base64 of 32
// bytes) and "peer/remove"; "machines/console" and "machines/remove" for
// these two machines (any other machine is the machine list's). A create
// is checked against the overall Max with the machine's estimate (a free
// suggestion costs nothing), and the machine's price joins the fleet's
// projected cost until it is removed. Full staff
// rights for every route, two-factor for changes (the guard); a refusal
// changes nothing; accepted changes note who made them. Seeds are
// fixtures/fleet.json's "controller" and fixtures/fleetcontroller.json.
#include <memory>
#include <string>

#include "admin/admin.h"

namespace qm::peer {
namespace {

struct ctlState {
  bool made = false;
  json record = json::object();   // the controller record without a machine
  json seeds = json::object();    // fleetcontroller.json
  json machine = json::object();  // the controller; empty when none
  json standby = json::object();  // the standby machine; empty when none
  std::int64_t madeAt = 0;        // when the controller was made (ms)
  double machineUsd = 0, standbyUsd = 0;  // what each costs a month while it exists
  bool tunnelSet = false;
  int setupReads = 0;  // tunnel reads still answered "busy" after a set-up
  std::string message;
  json peers = json::array();
};

void seed(Peer::Impl& p, ctlState& s) {
  if (s.made) return;
  s.made = true;
  json f = readJson(p.opts.fixtures + "/fleet.json").value_or(json::object());
  if (f.is_object() && f.value("controller", json()).is_object()) s.record = f["controller"];
  json c = readJson(p.opts.fixtures + "/fleetcontroller.json").value_or(json::object());
  if (c.is_object()) s.seeds = c;
  if (s.seeds.value("recommendation", json()).is_object()) s.record["recommendation"] = s.seeds["recommendation"];
}

json seedOf(const ctlState& s, const char* k) {
  const json v = s.seeds.value(k, json());
  return v.is_object() ? v : json::object();
}

// The controller's report: the fixture's times are milliseconds before the
// controller was made; it has been watching for ten minutes then.
json report(const ctlState& s) {
  json st = seedOf(s, "status");
  const std::int64_t t0 = s.madeAt;
  auto ago = [t0](json& o, const char* k) {
    if (o.value(k, std::int64_t{0}) > 0) o[k] = t0 - o.value(k, std::int64_t{0});
  };
  st["started"] = t0 - 600000;
  for (const char* list : {"targets", "open", "recent"})
    if (st.contains(list))
      for (json& o : st[list]) {
        ago(o, "since");
        ago(o, "start");
        ago(o, "end");
      }
  return st;
}

json controllerRecord(const ctlState& s) {
  json r = s.record;
  r["controller"] = s.machine;
  if (s.machine.empty()) return r;
  r["status"] = report(s);
  r["status_age_secs"] = 12;
  r.erase("recommendation");
  return r;
}

json standbyRecord(const ctlState& s) {
  json r = seedOf(s, "standby");
  r["machine"] = s.standby;
  json checks = json::array();
  int blockers = 0;
  for (json c : r.value("checks", json::array())) {
    // The tiebreaker check follows whether a controller exists.
    if (c.value("needs", "") == "controller") {
      c["status"] = s.machine.empty() ? "blocker" : "ok";
      c.erase("needs");
    }
    if (c.value("status", "") == "blocker") ++blockers;
    checks.push_back(c);
  }
  r["checks"] = checks;
  r["blockers"] = blockers;
  r["ready"] = blockers == 0;
  return r;
}

json tunnelRecord(ctlState& s) {
  const json t = seedOf(s, "tunnel");
  json r = {{"has_controller", !s.machine.empty()},
            {"busy", s.setupReads > 0},
            {"message", s.message},
            {"bad", false},
            {"public_key", s.tunnelSet && s.setupReads == 0 ? t.value("public_key", "") : ""},
            {"page_url", t.value("page_url", "")},
            {"server", t.value("server", "")},
            {"port", t.value("port", json(51820))},
            {"endpoint", t.value("endpoint", "")},
            {"firewall_note", t.value("firewall_note", "")},
            {"peers", s.peers},
            {"agent_version", t.value("agent_version", 0)},
            {"agent_needed", t.value("agent_needed", 0)}};
  if (s.setupReads > 0 && --s.setupReads == 0) s.message = "The tunnel is up on the controller.";
  return r;
}

std::string textOf(const json& b, const char* k) {
  const json v = b.value(k, json());
  return v.is_string() ? v.get<std::string>() : std::string();
}

double numberOf(const json& o, const char* k) {
  const json v = o.is_object() ? o.value(k, json()) : json();
  return v.is_number() ? v.get<double>() : 0;
}

bool handleController(Peer::Impl& p, adminReq& r, ctlState& s, fleetMoney& money) {
  seed(p, s);
  std::string path;
  for (const std::string& x : r.seg) path += (path.empty() ? "" : "/") + x;
  if (r.method == "GET") {
    if (path == "controller") return reply(r.res, controllerRecord(s)), true;
    if (path == "standby") return reply(r.res, standbyRecord(s)), true;
    if (path == "controller/tunnel") return reply(r.res, tunnelRecord(s)), true;
    return false;
  }
  if (r.method != "POST") return false;
  if (path != "controller/create" && path != "standby/create" && path != "controller/tunnel/setup" &&
      path != "controller/tunnel/peer" && path != "controller/tunnel/peer/remove")
    return false;
  auto b = path == "controller/tunnel/peer"          ? adminBody(r, {{"name", kText}, {"public_key", kText}})
           : path == "controller/tunnel/peer/remove" ? adminBody(r, {{"name", kText}})
                                                     : adminBody(r, {});
  if (!b) return true;
  if (path == "controller/create") {
    if (!s.machine.empty())
      return refuse(r.res, 409, "controller_exists", "There is a controller machine already."), true;
    const json rec = s.record.value("recommendation", json::object());
    const std::string blocked = textOf(rec, "blocked");
    if (!blocked.empty()) return refuse(r.res, 409, "blocked", blocked), true;
    const bool free = rec.is_object() && rec.value("free", json()) == true;
    const double usd = free ? 0 : numberOf(rec, "estimate_usd");
    if (!free && money.refused(r, "", usd, "the controller machine")) return true;
    money.take("", usd);
    s.machineUsd = usd;
    s.machine = seedOf(s, "machine");
    s.machine["made_by"] = r.me.username;
    s.madeAt = p.now();
    return reply(r.res, controllerRecord(s)), true;
  }
  if (path == "standby/create") {
    if (!s.standby.empty()) return refuse(r.res, 409, "standby_exists", "There is a standby machine already."), true;
    const json sb = standbyRecord(s);
    if (!sb.value("ready", false))
      return refuse(r.res, 409, "not_ready", "Something still blocks building the standby."), true;
    const double usd = numberOf(sb.value("plan", json::object()), "estimate_usd");
    if (money.refused(r, "", usd, "the standby machine")) return true;
    money.take("", usd);
    s.standbyUsd = usd;
    s.standby = seedOf(s, "standby_machine");
    s.standby["made_by"] = r.me.username;
    return reply(r.res, standbyRecord(s)), true;
  }
  if (s.machine.empty()) return refuse(r.res, 409, "no_controller", "There is no controller machine."), true;
  if (s.setupReads > 0) return refuse(r.res, 409, "tunnel_busy", "A tunnel job runs on the controller now."), true;
  const json t = seedOf(s, "tunnel");
  if (path == "controller/tunnel/setup") {
    if (t.value("agent_version", 0) < t.value("agent_needed", 0))
      return refuse(r.res, 409, "agent_too_old", "The controller's agent is too old for the tunnel."), true;
    s.tunnelSet = true;
    s.setupReads = 2;
    s.message = "Setting the tunnel up (by " + r.me.username + ")...";
    return reply(r.res, {{"ok", true}}), true;
  }
  if (!s.tunnelSet) return refuse(r.res, 409, "no_tunnel", "The tunnel is not set up on the controller."), true;
  const std::string name = textOf(*b, "name");
  if (name.empty() || name.size() > 40)
    return refuse(r.res, 400, "bad_name", "A device needs a name of 1 to 40 characters.", "name"), true;
  json::iterator found = s.peers.end();
  for (auto it = s.peers.begin(); it != s.peers.end(); ++it)
    if ((*it).value("name", "") == name) found = it;
  if (path == "controller/tunnel/peer/remove") {
    if (found == s.peers.end()) return refuse(r.res, 404, "no_device", "There is no device of that name.", "name"), true;
    s.peers.erase(found);
    s.message = "Device " + name + " removed by " + r.me.username + ".";
    return reply(r.res, {{"ok", true}}), true;
  }
  const std::string key = textOf(*b, "public_key");
  if (!wireguardKey(key))
    return refuse(r.res, 400, "bad_key",
                  "That is not a WireGuard public key: 44 characters of Base64 ending with =, 32 bytes.", "public_key"),
           true;
  if (found != s.peers.end()) return refuse(r.res, 409, "device_exists", "A device of that name is there.", "name"), true;
  for (const json& d : s.peers)
    if (d.value("public_key", "") == key)
      return refuse(r.res, 409, "key_in_use", "That key belongs to another device.", "public_key"), true;
  const std::string ip = "10.77.0." + std::to_string(2 + s.peers.size());
  const std::string config = "[Interface]\nAddress = " + ip + "/32\n\n[Peer]\nPublicKey = " + t.value("public_key", "") +
                             "\nAllowedIPs = " + t.value("server", "") + "/32\nEndpoint = " + t.value("endpoint", "") +
                             ":" + t.value("port", json(51820)).dump() + "\n";
  s.peers.push_back({{"name", name}, {"ip", ip}, {"public_key", key}, {"config", config}, {"added_by", r.me.username}});
  s.message = "Device " + name + " added by " + r.me.username + ".";
  return reply(r.res, {{"ok", true}, {"ip", ip}}), true;
}

// The console log and the removal of the controller or the standby; false
// for any other machine.
bool handleMachine(Peer::Impl& p, adminReq& r, ctlState& s, fleetMoney& money) {
  seed(p, s);
  const std::string path = r.seg.size() == 2 ? r.seg[1] : std::string();
  auto which = [&](const std::string& key) -> json* {
    if (key.empty()) return nullptr;
    if (!s.machine.empty() && s.machine.value("key", "") == key) return &s.machine;
    if (!s.standby.empty() && s.standby.value("key", "") == key) return &s.standby;
    return nullptr;
  };
  if (r.method == "GET" && path == "console") {
    const json* m = which(r.req.get_param_value("key"));
    if (!m) return false;
    return reply(r.res, {{"text", seedOf(s, "console").value(m == &s.machine ? "controller" : "standby", "")}}), true;
  }
  if (r.method != "POST" || path != "remove") return false;
  auto b = adminBody(r, {{"key", kText}});
  if (!b) return true;
  json* m = which(textOf(*b, "key"));
  if (!m) return false;
  // It costs nothing from now on.
  money.take("", m == &s.machine ? -s.machineUsd : -s.standbyUsd);
  (m == &s.machine ? s.machineUsd : s.standbyUsd) = 0;
  if (m == &s.machine) {
    s.machine = json::object();
    s.tunnelSet = false;
    s.setupReads = 0;
    s.message.clear();
    s.peers = json::array();
  } else {
    s.standby = json::object();
  }
  return reply(r.res, {{"ok", true}, {"removed_by", r.me.username}}), true;
}

}  // namespace

bool wireguardKey(const std::string& k) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static const std::string last = "AEIMQUYcgkosw048";
  if (k.size() != 44 || k[43] != '=' || last.find(k[42]) == std::string::npos) return false;
  for (std::size_t i = 0; i < 42; ++i)
    if (alphabet.find(k[i]) == std::string::npos) return false;
  return true;
}

void adminFleetControllerRoutes(Peer::Impl& p, std::shared_ptr<fleetMoney> money) {
  auto s = std::make_shared<ctlState>();
  auto handle = [s, money](Peer::Impl& pp, adminReq& r) { return handleController(pp, r, *s, *money); };
  for (const char* area : {"controller", "standby"}) p.adminAreas[area] = {fullRights, handle};
  // The machine list keeps every other machine.
  adminArea before = p.adminAreas["machines"];
  p.adminAreas["machines"] = {fullRights, [s, before, money](Peer::Impl& pp, adminReq& r) {
                                if (handleMachine(pp, r, *s, *money)) return true;
                                return before.handle && before.handle(pp, r);
                              }};
}

}  // namespace qm::peer
