// The core pair's jobs and settings: "corepair/setup" (the replica set up,
// or the standby rebuilt), "switch" (the part of primary handed to the
// standby), "grow" ({"gb", "standby_only"}: both disks, or the standby's
// only), "abandon" (the job given up), "settings" ({"drop_secs"}) and
// "failover" (the watchdog's mode and limits). A job gains one step of its
// trail per read of the record until its last, "Done.", and then takes
// effect. A switch or a grow is refused while the record names problems,
// while a job goes on, or before the pair is set up; a grow under 50 GB or
// below a disk's size is refused too, and so is one whose added disk space
// the SQL budget or the overall Max does not allow (the price is booked on
// the SQL category when the grow starts). Tests put state on the record (a
// problem, the watchdog's view) through POST "/__peer/admin/corepair"
// {"set": {...}}, its keys laid over the record.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "corepair.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kGrowFrom = 50;     // GB
constexpr std::int64_t kGrowUpTo = 32768;  // GB: the provider's largest volume
constexpr double kDiskGbUsd = 0.0255;      // dollars a GB of block volume a month

// A node's keys read loosely: the record may hold what a test laid over it.
bool isPrimary(const json& n) { return n.is_object() && n.value("primary", json()) == true; }
std::string nameOf(const json& n) { return str(n, "name"); }
double diskOf(const json& n) {
  const json d = n.is_object() ? n.value("disk_gb", json()) : json();
  return d.is_number() ? d.get<double>() : 0;
}

json& nodesOf(json& rec) {
  if (!rec.contains("nodes") || !rec["nodes"].is_array()) rec["nodes"] = json::array();
  return rec["nodes"];
}

std::string nameWhere(json& rec, bool primary) {
  std::string out;
  for (const json& n : nodesOf(rec))
    if (n.is_object() && isPrimary(n) == primary) out = nameOf(n);
  return out;
}

// The job's steps after the first, each a stage and a trail text; the last
// step is "Done.".
struct step {
  std::string stage, text;
};

std::vector<step> stepsOf(json& rec, const std::string& kind, std::int64_t gb) {
  const std::string pri = nameWhere(rec, true), sb = nameWhere(rec, false);
  if (kind == "replica")
    return {{"agents", "The machine agents are up to date."},
            {"copy", fmt::format("{}'s database is copied from {}.", sb, pri)},
            {"sync", "Synchronous replication is on: commits wait for the replica."},
            {"done", "Done."}};
  if (kind == "switch")
    return {{"tell", "The players are told in the System chat."},
            {"promote", fmt::format("{}'s database is promoted; {} stops its services.", sb, pri)},
            {"follow", fmt::format("{} follows as a replica.", pri)},
            {"done", "Done."}};
  if (kind == "grow-standby")
    return {{"grow", fmt::format("{}'s disk is grown to {} GB.", sb, gb)},
            {"restart", fmt::format("{} is restarted and catches up.", sb)},
            {"done", "Done."}};
  return {{"switch", fmt::format("The traffic is switched to {}.", sb)},
          {"grow", fmt::format("{}'s disk is grown to {} GB and it is restarted.", pri, gb)},
          {"back", fmt::format("The traffic is switched back to {}.", pri)},
          {"grow2", fmt::format("{}'s disk is grown to {} GB and it is restarted.", sb, gb)},
          {"done", "Done."}};
}

// What a job does to the pair once it is done.
void finish(json& rec, const std::string& kind, std::int64_t gb) {
  json& nodes = nodesOf(rec);
  if (kind == "replica") {
    rec["set_up"] = true;
    json replicas = json::array();
    for (const json& n : nodes)
      if (n.is_object() && !isPrimary(n))
        replicas.push_back({{"name", nameOf(n)}, {"state", "streaming"}, {"sync_state", "sync"}, {"lag_bytes", 0}});
    rec["replica"] = {{"mode", "synchronous"}, {"replicas", replicas}};
  } else if (kind == "switch") {
    for (json& n : nodes)
      if (n.is_object()) n["primary"] = !isPrimary(n);
  } else {
    for (json& n : nodes)
      if (n.is_object() && (kind == "grow" || !isPrimary(n))) n["disk_gb"] = gb;
  }
}

struct jobState {
  std::vector<step> left;  // the steps the next reads add
  std::int64_t gb = 0;
};

void startJob(Peer::Impl& p, corePairState& st, jobState& js, const std::string& kind, std::int64_t gb,
              const std::string& by) {
  js.left = stepsOf(st.rec, kind, gb);
  js.gb = gb;
  st.rec["job"] = {{"kind", kind},     {"active", true},
                   {"stage", "start"}, {"error", ""},
                   {"by", by},         {"trail", json::array({{{"at", p.now()}, {"text", "Started by " + by + "."}}})}};
}

// One read: the job goes on by one step.
void advance(Peer::Impl& p, corePairState& st, jobState& js) {
  if (!corePairJobActive(st) || js.left.empty()) return;
  const step next = js.left.front();
  js.left.erase(js.left.begin());
  json& job = st.rec["job"];
  job["stage"] = next.stage;
  job["trail"].push_back({{"at", p.now()}, {"text", next.text}});
  if (!js.left.empty()) return;
  job["active"] = false;
  finish(st.rec, str(job, "kind"), js.gb);
}

bool refused(adminReq& r, int status, const char* code, const std::string& message, const char* field = "") {
  refuse(r.res, status, code, message, field);
  return true;
}

// Why the pair takes no switch or grow now; "" when it does.
std::string notNow(const corePairState& st) {
  if (corePairJobActive(st)) return "A pair job is going on: wait for it or give it up.";
  if (st.rec.value("set_up", json()) != true) return "The pair is not set up yet.";
  // Planned switches and grows wait while a failover runs or replaces a machine.
  const json fo = st.rec.value("failover", json());
  if (fo.is_object() && fo.value("running", json()) == true) return "A takeover is going on now.";
  if (fo.is_object() && !str(fo, "lost").empty())
    return (str(fo, "lost_name").empty() ? std::string("A machine") : str(fo, "lost_name")) +
           " was lost in a failover and is being replaced.";
  const json pr = st.rec.value("problems", json::array());
  if (pr.is_array() && !pr.empty())
    return "The pair is not ready: " + (pr[0].is_string() ? pr[0].get<std::string>() : pr[0].dump());
  return "";
}

// The failover form's numbers: each a whole number in its range.
struct range {
  const char* key;
  std::int64_t lo, hi;
  const char* message;
};
constexpr std::array<range, 3> kFailoverRanges = {{
    {"min_outage_secs", 30, 3600, "The evidence must hold for 30 to 3600 seconds."},
    {"cooldown_mins", 5, 1440, "The time between two failovers is 5 to 1440 minutes."},
    {"max_per_day", 1, 10, "At most 1 to 10 failovers a day."},
}};

}  // namespace

void corePairJobRoutes(Peer::Impl& p, corePairState& st) {
  auto js = std::make_shared<jobState>();
  st.onRead.push_back([js](Peer::Impl& pp, corePairState& s) { advance(pp, s, *js); });
  st.routes.push_back([js](Peer::Impl& pp, adminReq& r, corePairState& s) {
    if (r.seg.size() != 2 || r.method != "POST") return false;
    const std::string& what = r.seg[1];
    if (what != "setup" && what != "abandon" && what != "switch" && what != "grow" && what != "settings" &&
        what != "failover")
      return false;
    std::optional<json> b;
    if (what == "grow")
      b = adminBody(r, {{"gb", kWhole}, {"standby_only", kFlag}});
    else if (what == "settings")
      b = adminBody(r, {{"drop_secs", kWhole}});
    else if (what == "failover")
      b = adminBody(r, {{"mode", kText}, {"min_outage_secs", kWhole}, {"cooldown_mins", kWhole}, {"max_per_day", kWhole}});
    else
      b = adminBody(r, {});
    if (!b) return true;
    const std::string by = r.me.username;
    if (what == "setup") {
      if (corePairJobActive(s))
        return refused(r, 409, "job_running", "A pair job is going on: wait for it or give it up.");
      startJob(pp, s, *js, "replica", 0, by);
      return reply(r.res, s.rec), true;
    }
    if (what == "abandon") {
      if (!corePairJobActive(s)) return refused(r, 409, "no_job", "No pair job is going on.");
      json& job = s.rec["job"];
      job["active"] = false;
      job["error"] = "given up by " + by;
      job["trail"].push_back({{"at", pp.now()}, {"text", "Given up by " + by + "."}});
      js->left.clear();
      return reply(r.res, s.rec), true;
    }
    if (what == "switch" || what == "grow") {
      std::int64_t gb = 0;
      bool standbyOnly = false;
      if (what == "grow") {
        const json g = b->value("gb", json());
        if (!wholeIn(g, kGrowFrom, kGrowUpTo))
          return refused(r, 400, "bad_size", fmt::format("A disk is grown to {} to {} GB.", kGrowFrom, kGrowUpTo),
                         "gb");
        const json so = b->value("standby_only", json(false));
        if (!so.is_boolean())
          return refused(r, 400, "bad_standby_only", "\"standby_only\" is true or false.", "standby_only");
        gb = g.get<std::int64_t>();
        standbyOnly = so.get<bool>();
      }
      if (const std::string why = notNow(s); !why.empty()) return refused(r, 409, "not_now", why);
      if (what == "grow") {
        double added = 0;
        for (const json& n : nodesOf(s.rec)) {
          if (!n.is_object() || (standbyOnly && isPrimary(n))) continue;
          if (diskOf(n) >= static_cast<double>(gb))
            return refused(r, 409, "no_growth",
                           fmt::format("A disk only grows: {} has {} GB already.", nameOf(n), diskOf(n)), "gb");
          added += (static_cast<double>(gb) - diskOf(n)) * kDiskGbUsd;
        }
        if (s.money && s.money->refused(r, "sql", added, "the grown disks")) return true;
        if (s.money) s.money->take("sql", added);
      }
      startJob(pp, s, *js, what == "switch" ? "switch" : standbyOnly ? "grow-standby" : "grow", gb, by);
      return reply(r.res, s.rec), true;
    }
    if (what == "settings") {
      const json d = b->value("drop_secs", json());
      if (!wholeIn(d, 5, 3600))
        return refused(r, 400, "bad_drop_secs", "The replica may be gone for 5 to 3600 seconds.", "drop_secs");
      s.rec["drop_secs"] = d;
      return reply(r.res, s.rec), true;
    }
    // "failover"
    const json mode = b->value("mode", json());
    if (!mode.is_string() || (mode != "off" && mode != "alert" && mode != "auto"))
      return refused(r, 400, "bad_mode", "The mode is \"off\", \"alert\" or \"auto\".", "mode");
    json set = {{"mode", mode}};
    for (const range& g : kFailoverRanges) {
      const json v = b->value(g.key, json());
      if (!wholeIn(v, g.lo, g.hi)) return refused(r, 400, "bad_range", g.message, g.key);
      set[g.key] = v;
    }
    if (!s.rec.contains("failover") || !s.rec["failover"].is_object()) s.rec["failover"] = json::object();
    s.rec["failover"]["settings"] = set;
    return reply(r.res, s.rec), true;
  });
  // Tests lay state over the record: a problem, the watchdog's view.
  if (p.opts.control)
    p.svr.Post("/__peer/admin/corepair", [&p, &st](const httplib::Request& req, httplib::Response& res) {
      auto b = bodyOf(req, res);
      if (!b) return;
      const json set = b->value("set", json());
      if (!set.is_object()) return refuse(res, 400, "bad_set", "Name the record's keys to set (\"set\": {...}).");
      std::lock_guard lock(p.mu);
      for (auto& [k, v] : set.items()) st.rec[k] = v;
      reply(res, st.rec);
    });
}

}  // namespace qm::peer
