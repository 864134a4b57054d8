// The monitoring overview, events and instance detail under "monitor/":
// GET "monitor/overview" (the summary, the machines, the instances and the
// roles in display order), GET "monitor/events" with an optional "kind"
// ("slow" or "capacity") and GET "monitor/instance?id=" (one instance in
// depth with an hour of history). Seeded from monitor.json; every sample
// and event time moves on the peer's clock: the newest sample is the last
// whole report interval before now. Reads need staff rights (the guard);
// the area has nothing to change, so any other method is refused.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// This is one hour in milliseconds, the span of the charts in the detail view.
constexpr std::int64_t kHistoryMs = 3600000;

// The fixture is read anew at each call, so an edit shows in the next reply. Without a file the
// lists come out empty.
json monitorFile(Peer::Impl& p) {
  return readJson(p.opts.fixtures + "/monitor.json").value_or(json::object());
}

double numOf(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number() ? it->get<double>() : 0;
}

std::int64_t intervalOf(const json& f) {
  // An interval that is missing or below one second becomes 10000 ms: 500 gives 10000. This also
  // keeps zero out of the division in lastReport.
  const auto ms = static_cast<std::int64_t>(numOf(f, "interval_ms"));
  return ms >= 1000 ? ms : 10000;
}

// The newest report of an instance: the last whole interval before now, or
// as long ago as it has been silent.
std::int64_t lastReport(Peer::Impl& p, const json& f, const json& inst) {
  const std::int64_t step = intervalOf(f);
  // The seconds are multiplied before the cast, so 2.5 s of silence counts as 2500 ms.
  const std::int64_t silent = static_cast<std::int64_t>(numOf(inst, "silent_s") * 1000);
  // Dividing and multiplying back rounds down to a whole interval. With now at 1234567, 30 s of
  // silence and a step of 10000, 1204567 becomes 1200000.
  return (p.now() - silent) / step * step;
}

// A figure that wanders around its base with the time of the sample, the
// same for the same moment whenever it is asked for.
double wander(double base, std::int64_t t, double phase, double depth) {
  // One turn of the slow wave takes about 63 minutes, and the second wave is 3.7 times as fast.
  // Together they move the figure by at most 1.4 times the depth, so a depth of 0.2 stays within
  // 28% of the base.
  const double x = static_cast<double>(t) / 600000.0 + phase;
  return std::max(0.0, base * (1 + depth * std::sin(x) + depth * 0.4 * std::sin(3.7 * x + 1.3)));
}

json hostOf(const json& f, const std::string& name) {
  for (const json& h : f.value("hosts", json::array()))
    if (str(h, "host") == name) return h;
  // An unknown host gives an empty object, whose figures numOf reads as 0.
  return json::object();
}

// An instance's figures at time t: the record's "now" is its newest
// sample, so the card, the Now box and the charts' last points agree.
double cpuAt(const json& inst, std::int64_t t, double phase) { return wander(numOf(inst, "cpu"), t, phase, 0.2); }
// The last argument sets how lively a figure is: memory moves by at most 7%, requests by up to
// 42%.
double memAt(const json& inst, std::int64_t t, double phase) { return wander(numOf(inst, "mem"), t, phase, 0.05); }
double rpsAt(const json& inst, std::int64_t t, double phase) { return wander(numOf(inst, "rps"), t, phase, 0.3); }
double errAt(const json& inst, std::int64_t t, double phase) {
  // The shifted phase keeps errors from rising and falling in step with the requests.
  return wander(numOf(inst, "err_rps"), t, phase + 2, 0.5);
}
double p95At(const json& inst, std::int64_t t, double phase) {
  return wander(numOf(inst, "p95_ms"), t, phase + 0.5, 0.25);
}

json instanceRecord(Peer::Impl& p, const json& f, const json& inst, std::size_t k) {
  const std::int64_t step = intervalOf(f);
  const std::int64_t last = lastReport(p, f, inst);
  // The place in the fixture's list sets the phase, so instances with equal figures do not move
  // together. detail must pass the same index, or its figures would differ from those in the
  // overview.
  const double phase = static_cast<double>(k) * 0.9;
  // "silent_s" is the age of the last sample, so it includes the part of an interval that has
  // passed since: 34.567 s in the case of now at 1234567 and a last report at 1200000.
  json r = {{"id", str(inst, "id")},       {"role", str(inst, "role")},  {"status", str(inst, "status")},
            {"name", str(inst, "name")},   {"addr", str(inst, "addr")},  {"host", str(inst, "host")},
            {"flags", inst.value("flags", json::array())},
            {"silent_s", static_cast<double>(p.now() - last) / 1000},
            {"cores", numOf(inst, "cores")}, {"cpu", cpuAt(inst, last, phase)},
            {"mem", memAt(inst, last, phase)}, {"rps", rpsAt(inst, last, phase)},
            {"err_rps", errAt(inst, last, phase)}, {"p95_ms", p95At(inst, last, phase)},
            {"uptime_s", str(inst, "status") == "down" ? 0.0 : numOf(inst, "uptime_s")}};
  json spark = json::array();
  // The spark line has 20 points, oldest first. Its last point, with i at 0, is the same value as
  // "cpu" above.
  for (int i = 19; i >= 0; --i) spark.push_back(cpuAt(inst, last - i * step, phase));
  r["spark"] = spark;
  return r;
}

json overview(Peer::Impl& p, const json& f) {
  json hosts = json::array(), instances = json::array(), roles = json::array();
  int up = 0, stale = 0, down = 0, attention = 0;
  const json all = f.value("instances", json::array());
  for (std::size_t k = 0; k < all.size(); ++k) {
    const json& i = all[k];
    const std::string status = str(i, "status");
    up += status == "up";
    stale += status == "stale";
    down += status == "down";
    bool flagged = false;
    // Only the levels "bad" and "warn" raise the mark; other flags are shown but do not count.
    for (const json& fl : i.value("flags", json::array())) flagged |= str(fl, "level") == "bad" || str(fl, "level") == "warn";
    // An instance that is both flagged and not up counts once.
    attention += status != "up" || flagged;
    instances.push_back(instanceRecord(p, f, i, k));
  }
  for (const json& h : f.value("hosts", json::array())) {
    int on = 0;
    for (const json& i : all) on += str(i, "host") == str(h, "host");
    // Free memory is the total less what is used, held at 0 if the fixture says that more is used
    // than there is.
    const double total = numOf(h, "mem_total");
    hosts.push_back({{"host", str(h, "host")}, {"cpus", numOf(h, "cpus")}, {"instances", on},
                     {"cpu_pct", numOf(h, "cpu_pct")}, {"mem_total", total},
                     {"mem_avail", std::max(0.0, total - numOf(h, "mem_used"))}});
  }
  for (const json& r : f.value("roles", json::array()))
    if (r.is_string()) roles.push_back({{"role", r}});
  return {{"summary",
           {{"Instances", all.size()}, {"Up", up}, {"Stale", stale}, {"Down", down}, {"Attention", attention}}},
          {"now", p.now()},
          {"hosts", hosts},
          {"instances", instances},
          {"roles", roles}};
}

json events(Peer::Impl& p, const json& f, const std::string& kind) {
  json modules = json::array();
  // Modules appear in the order in which their roles first occur. The reference leads into the
  // list and may dangle once another module is added, so it is fetched afresh for each event.
  auto moduleOf = [&modules](const std::string& role) -> json& {
    for (json& m : modules)
      if (str(m, "role") == role) return m;
    modules.push_back({{"role", role}, {"slow", 0}, {"capacity", 0}, {"events", json::array()}});
    return modules.back();
  };
  const std::int64_t now = p.now();
  for (const json& e : f.value("events", json::array())) {
    json& m = moduleOf(str(e, "role"));
    // Any type other than "slow" counts as capacity.
    const bool slow = str(e, "type") == "slow";
    // The counts are the module's; the list holds the kind asked for.
    m[slow ? "slow" : "capacity"] = m[slow ? "slow" : "capacity"].get<int>() + 1;
    // The skip comes after the counting, so a module whose events are all filtered out still
    // appears, with its counts and an empty list.
    if ((kind == "slow" && !slow) || (kind == "capacity" && slow)) continue;
    const bool ended = e.contains("end_from_now_ms");
    // The fixture gives times as offsets from now, so -60000 means a minute ago. An event without
    // an end gets 0 as its "end".
    m["events"].push_back({{"type", str(e, "type")},
                           {"value", numOf(e, "value")},
                           {"at", now + static_cast<std::int64_t>(numOf(e, "at_from_now_ms"))},
                           {"end", ended ? now + static_cast<std::int64_t>(numOf(e, "end_from_now_ms")) : 0},
                           {"open", e.value("open", false)},
                           {"what", str(e, "what")},
                           {"name", str(e, "name")},
                           {"host", str(e, "host")},
                           {"detail", str(e, "detail")}});
  }
  return {{"modules", modules}};
}

// An hour of reports up to the instance's last one, every interval.
json history(const json& f, const json& inst, const json& host, std::int64_t last, double phase) {
  const std::int64_t step = intervalOf(f);
  json s = json::object();
  for (const char* k : {"t", "cpu", "mem", "heap", "goroutines", "threads", "rps", "err_rps", "p95_ms", "busy",
                        "gc_ms_per_s", "host_cpu", "host_avail"})
    s[k] = json::array();
  const double total = numOf(host, "mem_total"), used = numOf(host, "mem_used");
  // The start lies one step inside the hour: at 10000 ms this makes 360 points, the last of them
  // at "last". A step that divides the hour evenly is what makes the series end there.
  for (std::int64_t t = last - kHistoryMs + step; t <= last; t += step) {
    s["t"].push_back(t);
    s["cpu"].push_back(cpuAt(inst, t, phase));
    s["mem"].push_back(memAt(inst, t, phase));
    // The heap is taken as 60% of the memory figure, with a phase of its own.
    s["heap"].push_back(wander(numOf(inst, "mem") * 0.6, t, phase + 1, 0.1));
    s["goroutines"].push_back(std::round(wander(800, t, phase, 0.15)));
    s["threads"].push_back(std::round(wander(24, t, phase, 0.1)));
    s["rps"].push_back(rpsAt(inst, t, phase));
    s["err_rps"].push_back(errAt(inst, t, phase));
    s["p95_ms"].push_back(p95At(inst, t, phase));
    s["busy"].push_back(wander(0.08, t, phase, 0.5));
    s["gc_ms_per_s"].push_back(wander(0.6, t, phase + 1.5, 0.4));
    s["host_cpu"].push_back(std::min(100.0, wander(numOf(host, "cpu_pct"), t, phase, 0.1)));
    // Used memory wanders and the rest is what is available, never below 0. With an unknown host
    // both figures are 0.
    s["host_avail"].push_back(std::max(0.0, total - wander(used, t, phase, 0.05)));
  }
  return s;
}

json detail(Peer::Impl& p, const json& f, const json& inst, std::size_t k) {
  // The two branches yield a value rather than a reference, so "prog" is a copy that lives as long
  // as this function.
  const json& prog = f.contains("program") ? f["program"] : json::object();
  const json host = hostOf(f, str(inst, "host"));
  const std::int64_t last = lastReport(p, f, inst);
  // This must stay the same formula as in instanceRecord, so that the record, the process memory
  // and the end of the series agree.
  const double phase = static_cast<double>(k) * 0.9;
  bool quiet = false;
  // An instance named in "quiet" is sent without tasks, routes, gauges and counters; its series
  // and runtime figures remain.
  for (const json& q : f.value("quiet", json::array())) quiet |= q == inst.value("id", json());
  json rec = instanceRecord(p, f, inst, k);
  rec["pid"] = numOf(inst, "pid");
  rec["restarts"] = numOf(inst, "restarts");
  rec["in_flight"] = std::round(wander(numOf(inst, "rps") / 50, last, phase, 0.3));
  const double mem = memAt(inst, last, phase);
  return {{"instance", rec},
          {"os", str(prog, "os")},
          {"arch", str(prog, "arch")},
          {"go", str(prog, "go")},
          {"interval_ms", intervalOf(f)},
          {"info", prog.value("info", json::object())},
          {"runtime",
           {{"gomaxprocs", numOf(inst, "cores")},
            {"heap_inuse", mem * 0.6},
            {"stack_inuse", 4194304},
            {"goroutines", 800},
            {"heap_objects", 2350000},
            {"num_gc", 18234},
            {"gc_last_pause_us", 380}}},
          {"process", {{"rss", mem}, {"threads", 24}, {"handles", str(inst, "role") == "world" ? 0 : 312}}},
          {"machine", {{"mem_total", numOf(host, "mem_total")}}},
          {"gc_avg_ms", numOf(prog, "gc_avg_ms")},
          {"series", history(f, inst, host, last, phase)},
          {"window_s", numOf(prog, "window_s")},
          {"tasks", quiet ? json::array() : prog.value("tasks", json::array())},
          {"routes", quiet ? json::array() : prog.value("routes", json::array())},
          {"gauges", quiet ? json::object() : prog.value("gauges", json::object())},
          {"counters", quiet ? json::object() : prog.value("counters", json::object())}};
}

bool monitor(Peer::Impl& p, adminReq& r) {
  // False leaves the request to the caller. It covers every method but GET and any path that does
  // not have exactly two parts.
  if (r.method != "GET" || r.seg.size() != 2) return false;
  // The file is read once for the request, so all parts of one reply come from the same contents.
  const json f = monitorFile(p);
  const std::string& what = r.seg[1];
  if (what == "overview") return reply(r.res, overview(p, f)), true;
  if (what == "events") {
    const std::string kind = r.req.get_param_value("kind");
    // Without the parameter both kinds are listed, but a "kind" that is sent empty is refused.
    if (r.req.has_param("kind") && kind != "slow" && kind != "capacity")
      return refuse(r.res, 400, "bad_kind", "The kind is \"slow\" or \"capacity\".", "kind"), true;
    return reply(r.res, events(p, f, kind)), true;
  }
  if (what == "instance") {
    const std::string id = r.req.get_param_value("id");
    if (id.empty()) return refuse(r.res, 400, "missing_id", "Say which instance.", "id"), true;
    const json all = f.value("instances", json::array());
    // The index goes along with the instance because its phase depends on it.
    for (std::size_t k = 0; k < all.size(); ++k)
      if (str(all[k], "id") == id) return reply(r.res, detail(p, f, all[k], k)), true;
    return refuse(r.res, 404, "no_instance", "No server instance has that id."), true;
  }
  return false;
}

}  // namespace

// The null stands where the builds area puts its check for full rights; here the handler itself
// turns away writes.
void adminOpsMonitorRoutes(Peer::Impl& p) { p.adminAreas["monitor"] = {nullptr, monitor}; }

}  // namespace qm::peer
