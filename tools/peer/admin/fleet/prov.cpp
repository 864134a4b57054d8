// The fleet's machines as staff change them: the machine list's writes
// ("machines/remove" of a machine a threshold started, "machines/price" by
// hand or back to Oracle's, "machines/repair" with the read-only
// "diagnose" through the machine's agent), and "provisioning": the list as
// the login server keeps it against the provider, Oracle's limits, the
// alerts and the machines the provider has that the list lacks
// ("refresh=1" reads the provider again), "provisioning/machine" (adds or
// changes one) and "provisioning/machine/remove". Full staff rights for
// every route; the guard adds two-factor sign-in for the changes, and
// records them with the caller's name. A refusal changes nothing. Seeds:
// fixtures/fleet-prov.json.
#include <cmath>
#include <memory>

#include "admin/admin.h"

namespace qm::peer {
namespace {

struct provState {
  bool made = false;
  json data = json::object();  // "provider", "cloud_error", "alerts", "limits", "machines", "discovered"
  int next = 1;                // the number of the next machine added
  int reads = 0;               // the provider's readings (refreshes)
};

void makeProv(Peer::Impl& p, provState& s) {
  if (s.made) return;
  s.made = true;
  json f = readJson(p.opts.fixtures + "/fleet-prov.json").value_or(json::object());
  if (!f.is_object()) f = json::object();
  for (const char* k : {"alerts", "limits", "machines", "discovered"})
    if (!f[k].is_array()) f[k] = json::array();
  s.data = f;
}

bool provDollars(const json& v) { return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= 0; }

json* machineByKey(json& list, const std::string& key) {
  for (json& m : list["machines"])
    if (m.is_object() && m.value("key", "") == key) return &m;
  return nullptr;
}

// A stored machine from a posted one; a refusal written when a field does
// not read.
std::optional<json> storedMachine(const json& b, httplib::Response& res) {
  json m = json::object();
  for (const char* k : {"name", "role", "host", "shape", "notes", "cloud_id", "provider"}) {
    const json v = b.value(k, json(""));
    if (!v.is_string()) return refuse(res, 400, "bad_machine", std::string(k) + " is text.", k), std::nullopt;
    m[k] = v;
  }
  if (m["name"].get<std::string>().empty())
    return refuse(res, 400, "bad_machine", "A machine needs a name.", "name"), std::nullopt;
  const std::string prov = m["provider"];
  if (prov != "manual" && prov != "oracle")
    return refuse(res, 400, "bad_machine", "The provider is manual or oracle.", "provider"), std::nullopt;
  for (const char* k : {"ocpus", "ram_gb", "disk_gb"}) {
    const json v = b.value(k, json(0));
    if (!wholeIn(v, 0, 100000)) return refuse(res, 400, "bad_machine", std::string(k) + " is a whole number.", k), std::nullopt;
    m[k] = v;
  }
  const json svcs = b.value("services", json());
  if (!svcs.is_null()) {
    if (!svcs.is_array()) return refuse(res, 400, "bad_machine", "services is a list.", "services"), std::nullopt;
    for (const json& v : svcs)
      if (!v.is_string() || v.get<std::string>().empty())
        return refuse(res, 400, "bad_machine", "Each service is a name.", "services"), std::nullopt;
  }
  m["services"] = svcs;
  const json free = b.value("free", json(false));
  if (!free.is_boolean()) return refuse(res, 400, "bad_machine", "free is true or false.", "free"), std::nullopt;
  m["free"] = free;
  if (b.contains("override_usd")) {
    if (!provDollars(b["override_usd"]))
      return refuse(res, 400, "bad_cost", "The cost is a number of dollars of 0 or more.", "override_usd"), std::nullopt;
    m["override_usd"] = b["override_usd"];
  }
  return m;
}

// A list entry as the console reads it: the stored machine, the provider's
// view and the cost.
json entryOf(const json& m, const json& old) {
  json e = old.is_object() ? old : json{{"cloud", json::object()}, {"cloud_missing", false}, {"estimate_known", false},
                                       {"estimate_usd", 0}};
  e["machine"] = m;
  if (m.contains("override_usd")) {
    e["estimated"] = false;
    e["cost_usd"] = m["override_usd"];
  } else {
    e["estimated"] = true;
    e["cost_usd"] = m.value("free", false) ? json(0) : e.value("estimate_usd", json(0));
  }
  return e;
}

bool handleProv(Peer::Impl& p, adminReq& r, provState& s) {
  makeProv(p, s);
  const auto& seg = r.seg;
  if (r.method == "GET") {
    if (seg.size() != 1) return false;
    if (r.req.has_param("refresh") && r.req.get_param_value("refresh") == "1") {
      ++s.reads;
      s.data["read_at"] = p.now();
    }
    return reply(r.res, s.data), true;
  }
  if (r.method != "POST" || seg.size() < 2 || seg[1] != "machine" || seg.size() > 3) return false;
  if (seg.size() == 3 && seg[2] != "remove") return false;
  auto b = seg.size() == 3
               ? adminBody(r, {{"id", kText}})
               : adminBody(r, {{"id", kText},        {"name", kText},   {"role", kText},     {"host", kText},
                               {"services", kList | kNull}, {"shape", kText}, {"ocpus", kWhole}, {"ram_gb", kWhole},
                               {"disk_gb", kWhole},  {"free", kFlag},   {"override_usd", kNumber}, {"notes", kText},
                               {"cloud_id", kText},  {"provider", kText}});
  if (!b) return true;
  json& list = s.data["machines"];
  auto find = [&](const std::string& id) -> json* {
    for (json& e : list)
      if (e.is_object() && e["machine"].is_object() && e["machine"].value("id", "") == id) return &e;
    return nullptr;
  };
  const json id = b->value("id", json());
  if (seg.size() == 3) {
    json* e = id.is_string() ? find(id.get<std::string>()) : nullptr;
    if (!e) return refuse(r.res, 404, "no_machine", "There is no such machine in the list.", "id"), true;
    list.erase(list.begin() + (e - &list[0]));
    return reply(r.res, s.data), true;
  }
  json* old = nullptr;
  if (!id.is_null()) {
    old = id.is_string() ? find(id.get<std::string>()) : nullptr;
    if (!old) return refuse(r.res, 404, "no_machine", "There is no such machine in the list.", "id"), true;
  }
  auto m = storedMachine(*b, r.res);
  if (!m) return true;
  (*m)["changed_by"] = r.me.username;
  if (old) {
    const json was = (*old)["machine"];
    for (const char* k : {"id", "auto"})
      if (was.contains(k)) (*m)[k] = was[k];
    *old = entryOf(*m, *old);
  } else {
    (*m)["id"] = "pm-" + std::to_string(s.next++);
    (*m)["auto"] = false;
    list.push_back(entryOf(*m, json()));
  }
  // A machine linked to the provider's is no longer one the list lacks.
  if (const std::string cloud = (*m)["cloud_id"]; !cloud.empty()) {
    json& found = s.data["discovered"];
    for (auto it = found.begin(); it != found.end();)
      it = it->is_object() && it->value("id", "") == cloud ? found.erase(it) : it + 1;
  }
  return reply(r.res, s.data), true;
}

}  // namespace

bool adminFleetMachineWrites(Peer::Impl&, adminReq& r, json& list) {
  const auto& seg = r.seg;
  if (r.method != "POST" || seg.size() != 2) return false;
  const std::string& act = seg[1];
  if (act != "remove" && act != "price" && act != "repair") return false;
  auto b = act == "repair"   ? adminBody(r, {{"agent", kText}, {"action", kText}})
           : act == "remove" ? adminBody(r, {{"key", kText}})
                             : adminBody(r, {{"key", kText}, {"usd", kNumber}, {"clear", kFlag}});
  if (!b) return true;
  if (act == "repair") {
    const json agent = b->value("agent", json());
    if (b->value("action", json()) != "diagnose")
      return refuse(r.res, 400, "bad_action", "The only repair here is diagnose.", "action"), true;
    const json* m = nullptr;
    for (const json& e : list["machines"])
      if (agent.is_string() && !agent.get<std::string>().empty() && e.value("agent_id", "") == agent) m = &e;
    if (!m) return refuse(r.res, 404, "no_agent", "No machine has that agent.", "agent"), true;
    // A machine that reports nothing (or is gone at the provider) has no
    // agent to answer.
    if (m->value("online", false) != true)
      return refuse(r.res, 504, "agent_silent", "The machine's agent did not answer: the machine is not reporting.",
                    "agent"),
             true;
    // Read-only: the agent answers what it sees.
    reply(r.res, {{"results",
                   {{"uptime", "up " + std::to_string(m->value("uptime_s", 0)) + " s"},
                    {"disk", std::to_string(static_cast<int>(m->value("disk_pct", 0.0))) + "% used"},
                    {"agent", "v" + std::to_string(m->value("agent_ver", 0)) + " answers"}}}});
    return true;
  }
  const json key = b->value("key", json());
  json* m = key.is_string() ? machineByKey(list, key.get<std::string>()) : nullptr;
  if (!m) return refuse(r.res, 404, "no_machine", "There is no such machine.", "key"), true;
  if (act == "remove") {
    if (m->value("auto", false) != true)
      return refuse(r.res, 409, "not_auto", "Only a machine that a threshold started is removed here.", "key"), true;
    const std::string k = key;
    json& ms = list["machines"];
    ms.erase(ms.begin() + (m - &ms[0]));
    for (json& t : list["spin_types"]) {
      if (!t.is_object() || !t["members"].is_array()) continue;
      json& mem = t["members"];
      for (auto it = mem.begin(); it != mem.end();) it = it->value("key", "") == k ? mem.erase(it) : it + 1;
    }
    return reply(r.res, list), true;
  }
  if (b->value("clear", false) == true) {
    const json oracle = m->value("oracle_usd", json());
    (*m)["cost_known"] = oracle.is_number();
    (*m)["cost_usd"] = oracle.is_number() ? oracle : json(0);
    (*m)["cost_source"] = oracle.is_number() ? "oracle estimate" : "";
  } else {
    const json usd = b->value("usd", json());
    if (!provDollars(usd)) return refuse(r.res, 400, "bad_price", "The price is a number of dollars of 0 or more.", "usd"), true;
    (*m)["cost_known"] = true;
    (*m)["cost_usd"] = usd;
    (*m)["cost_source"] = "manual";
  }
  (*m)["price_set_by"] = r.me.username;
  return reply(r.res, list), true;
}

void adminFleetProvRoutes(Peer::Impl& p) {
  auto s = std::make_shared<provState>();
  p.adminAreas["provisioning"] = {fullRights, [s](Peer::Impl& pp, adminReq& r) { return handleProv(pp, r, *s); }};
}

}  // namespace qm::peer
