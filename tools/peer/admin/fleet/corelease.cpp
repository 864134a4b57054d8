// The core pair's failover readiness, the repair of its record and its
// writer lease, on the "corepair" state:
//  - GET "corepair/readiness": the checks an automatic takeover needs, as the
//    pair stands (the replica fails while the pair is not set up), with a
//    failing provider permission, a warning, an "unknown" and a status word
//    that is none of the known ones;
//  - GET "corepair/recover" (the dry run, "?edge_agent=" optional) and POST
//    "corepair/recover" ({"edge_agent"} optional): the pair is taken as a
//    takeover that stopped halfway while it is not set up, the record still
//    naming the failed machine as the primary and the standby's database the
//    writable one. Without an agent id the server cannot tell which machine
//    was the edge and lists the two it could be; an id of the writable
//    machine, or of none of the pair, is refused; with the lost edge's id
//    the record is rebuilt: the writable machine primary, the lost one its
//    replica again, the pair set up;
//  - POST "corepair/lease" ({"mode", "lease_ms", "interval_ms"}): the lease
//    lasts 1000 to 60000 ms and is renewed at most every third of it; only
//    on a set-up pair with no job going on; "on" only from shadow (or on)
//    once every machine reports a healthy pair; shadow gives the voters
//    their first grant (the primary holds it); off stops the reports.
// The guard has checked full staff rights and two-factor for the POSTs; a
// refusal changes nothing.
#include <algorithm>
#include <cstdint>
#include <string>

#include "corepair.h"

namespace qm::peer {
namespace {

json& listOf(json& o, const char* k) {
  if (!o.contains(k) || !o[k].is_array()) o[k] = json::array();
  return o[k];
}

// The name of the last node whose "primary" flag is as asked; "" when none.
std::string nodeName(const corePairState& st, bool primary) {
  std::string out;
  if (st.rec.contains("nodes") && st.rec["nodes"].is_array())
    for (const json& n : st.rec["nodes"])
      if (n.is_object() && (n.value("primary", false) == true) == primary) out = str(n, "name");
  return out;
}

json readiness(const corePairState& st) {
  const std::string standby = nodeName(st, false), primary = nodeName(st, true);
  const bool setUp = st.rec.value("set_up", false) == true;
  json checks = json::array({
      {{"label", "Standby watchdog"},
       {"detail", standby + "'s watchdog runs; its copy of the pair's state is 4 s old"},
       {"status", "ok"},
       {"fix", "Nothing to do."}},
      {{"label", "Provider permission"},
       {"detail", "the test order to stop " + standby + " was refused (NotAuthorized)"},
       {"status", "fail"},
       {"fix", "Let the fleet's policy stop and start instances in the compartment."}},
      {{"label", "Controller"}, {"detail", "reaches both login servers"}, {"status", "ok"}, {"fix", ""}},
      {{"label", "Standby agent's fallback"},
       {"detail", "answers, but slowly (2.4 s)"},
       {"status", "warn"},
       {"fix", "Look at the standby agent's network."}},
      setUp ? json{{"label", "Replica"}, {"detail", "synchronous, nothing behind"}, {"status", "ok"}, {"fix", ""}}
            : json{{"label", "Replica"},
                   {"detail", "the pair is not set up"},
                   {"status", "fail"},
                   {"fix", "Set up the replica."}},
      {{"label", "Address"},
       {"detail", "the provider did not say whether the reserved address can move"},
       {"status", "unknown"},
       {"fix", "Ask again in a minute."}},
      {{"label", "Mail"}, {"detail", "the mail relay was not asked"}, {"status", "unknown"}, {"fix", ""}},
  });
  int fails = 0, warns = 0;
  for (const json& c : checks) {
    fails += c["status"] == "fail";
    warns += c["status"] == "warn";
  }
  return {{"ready", fails == 0},
          {"warns", warns},
          {"fails", fails},
          {"checks", checks},
          {"expect", "A takeover would promote " + standby + "'s database in place of " + primary +
                         "'s, keep the public address and mail the staff."}};
}

// The dry run for the agent id typed ("" none): {"ok", "summary", "reason",
// "candidates"}; lost is the lost edge's node when it can go on.
json dryRun(corePairState& st, const std::string& agent, json** lost, json** writable) {
  *lost = *writable = nullptr;
  if (corePairJobActive(st))
    return {{"ok", false}, {"reason", "A pair job is going on: give it up first."}, {"candidates", json::array()}};
  if (st.rec.value("set_up", false) == true)
    return {{"ok", false},
            {"reason", "The pair's record agrees with the machines: there is nothing to repair."},
            {"candidates", json::array()}};
  // The interrupted takeover: the standby's database took over; the record
  // still names the failed machine as the primary.
  json candidates = json::array();
  for (json& n : listOf(st.rec, "nodes")) {
    if (!n.is_object()) continue;
    const bool failed = n.value("primary", false) == true;
    candidates.push_back({{"name", str(n, "name")},
                          {"agent_id", str(n, "agent_id")},
                          {"state", failed ? "stopped at the provider; its database was the writer"
                                           : "running; its database is the writable one"}});
    if (!failed) *writable = &n;
    if (!agent.empty() && str(n, "agent_id") == agent) *lost = &n;
  }
  if (agent.empty())
    return {{"ok", false},
            {"reason", "The record does not say which machine was the edge, and more than one could be."},
            {"candidates", candidates}};
  if (!*lost)
    return {{"ok", false}, {"reason", "No machine of the pair has the agent id " + agent + "."}, {"candidates", candidates}};
  if (*lost == *writable)
    return {{"ok", false},
            {"reason", agent + " is the agent of " + str(**lost, "name") +
                           ", whose database is the writable one: it is not the lost edge."},
            {"candidates", json::array()}};
  const std::string w = *writable ? str(**writable, "name") : std::string(), l = str(**lost, "name");
  return {{"ok", true},
          {"summary", "The record will name " + w + " as the primary (its database is the writable one), and " + l +
                          " (agent " + agent + ") is started again as its replica"},
          {"reason", ""},
          {"candidates", json::array()}};
}

bool recover(Peer::Impl& p, adminReq& r, corePairState& st) {
  std::string agent;
  if (r.method == "GET") {
    agent = r.req.get_param_value("edge_agent");
  } else {
    auto b = adminBody(r, {{"edge_agent", kText}});
    if (!b) return true;
    if (b->contains("edge_agent") && !(*b)["edge_agent"].is_string())
      return refuse(r.res, 400, "bad_agent", "The edge's agent id is a text.", "edge_agent"), true;
    agent = str(*b, "edge_agent");
  }
  json *lost = nullptr, *writable = nullptr;
  const json run = dryRun(st, agent, &lost, &writable);
  if (r.method == "GET") return reply(r.res, run), true;
  if (run.value("ok", false) != true) return refuse(r.res, 409, "cannot_repair", run.value("reason", "")), true;
  const std::string w = str(*writable, "name"), l = str(*lost, "name");
  (*writable)["primary"] = true;
  (*lost)["primary"] = false;
  st.rec["set_up"] = true;
  st.rec["replica"] = {{"mode", "synchronous"},
                       {"replicas", json::array({{{"name", l},
                                                  {"state", "streaming"},
                                                  {"sync_state", "sync"},
                                                  {"lag_bytes", 0}}})}};
  const std::int64_t now = p.now();
  st.rec["job"] = {{"kind", "replica"},
                   {"active", false},
                   {"stage", "done"},
                   {"error", ""},
                   {"by", r.me.username},
                   {"trail", json::array({{{"at", now}, {"text", "The record was rebuilt: " + w + " is the primary."}},
                                          {{"at", now}, {"text", l + " was started again at the provider."}},
                                          {{"at", now}, {"text", l + "'s database is a replica of " + w + "'s."}}})}};
  return reply(r.res, {{"message", "The pair's record was rebuilt: " + w + " is the primary, and " + l +
                                       " is its replica again."}}),
         true;
}

// Every machine of the lease reports, reaches every voter, and one writer
// holds the grant.
bool healthy(const json& lease) {
  int holders = 0;
  for (const json& m : lease.value("machines", json::array())) {
    const json s = m.is_object() ? m.value("status", json::object()) : json::object();
    if (!s.is_object() || s.empty()) return false;
    const json reach = s.value("reach", json::object());
    for (const auto& [voter, why] : reach.items())
      if (why != "ok") return false;
    holders += s.value("role", "") == "writer" && s.value("may_write", false) == true;
  }
  return holders == 1;
}

bool lease(Peer::Impl&, adminReq& r, corePairState& st) {
  auto b = adminBody(r, {{"mode", kText}, {"lease_ms", kWhole}, {"interval_ms", kWhole}});
  if (!b) return true;
  const std::string mode = str(*b, "mode");
  if (mode != "off" && mode != "shadow" && mode != "on")
    return refuse(r.res, 400, "bad_mode", "The lease's mode is off, shadow or on.", "mode"), true;
  const json ms = b->value("lease_ms", json()), iv = b->value("interval_ms", json());
  if (!wholeIn(ms, 1000, 60000))
    return refuse(r.res, 400, "bad_lease", "A grant lasts 1000 to 60000 milliseconds.", "lease_ms"), true;
  const std::int64_t most = ms.get<std::int64_t>() / 3;
  if (!wholeIn(iv, 1, most))
    return refuse(r.res, 400, "bad_interval",
                  "The grant is renewed at most every third of the lease: 1 to " + std::to_string(most) +
                      " milliseconds.",
                  "interval_ms"),
           true;
  if (st.rec.value("set_up", false) != true)
    return refuse(r.res, 409, "not_set_up", "The pair is not set up: there is no writer to lease."), true;
  if (corePairJobActive(st)) return refuse(r.res, 409, "job_active", "A pair job is going on."), true;
  const json cur = st.rec.value("lease", json::object());
  const std::string was = str(cur, "mode").empty() ? "off" : str(cur, "mode");
  if (mode == "on" && ((was != "shadow" && was != "on") || !cur.is_object() || !healthy(cur)))
    return refuse(r.res, 409, "not_shadow",
                  "The lease goes on only from shadow mode, once the machines show a healthy pair."),
           true;
  json& l = st.rec["lease"];
  if (!l.is_object()) l = json::object();
  const std::string writer = nodeName(st, true);
  std::int64_t epoch = 0;
  for (const json& m : listOf(l, "machines"))
    if (m.is_object() && m.value("status", json::object()).is_object())
      epoch = std::max(epoch, m.value("status", json::object()).value("epoch", std::int64_t{0}));
  if (epoch == 0) epoch = 1;  // the voters' first grant
  for (json& m : listOf(l, "machines")) {
    if (!m.is_object()) continue;
    if (mode == "off") {
      m["status"] = json::object();
      continue;
    }
    const std::string name = str(m, "name");
    const bool isWriter = !name.empty() && name == writer;
    json s = {{"role", name.empty() ? "voter" : isWriter ? "writer" : "replica"},
              {"epoch", epoch},
              {"holder", writer},
              {"fenced", false},
              {"may_write", isWriter},
              {"would", ""},
              {"reach", {{"a", "ok"}, {"b", "ok"}, {"c", "ok"}}}};
    if (isWriter)
      s["last"] = mode == "on" ? "renewed the grant" : "renewed the grant (shadow)";
    else
      s["last"] = "saw the grant of " + writer;
    m["status"] = s;
  }
  l["mode"] = mode;
  l["lease_ms"] = ms;
  l["interval_ms"] = iv;
  l["set_by"] = r.me.username;
  return reply(r.res, {{"ok", true}, {"mode", mode}}), true;
}

}  // namespace

void corePairLeaseRoutes(corePairState& state) {
  state.routes.push_back([](Peer::Impl& p, adminReq& r, corePairState& st) {
    if (r.seg.size() != 2) return false;
    const std::string& what = r.seg[1];
    if (what == "readiness" && r.method == "GET") return reply(r.res, readiness(st)), true;
    if (what == "recover" && (r.method == "GET" || r.method == "POST")) return recover(p, r, st);
    if (what == "lease" && r.method == "POST") return lease(p, r, st);
    return false;
  });
}

}  // namespace qm::peer
