// Frame cost of the Scaling tab's General services page on a 1280 × 720
// window: the core pair set up, with its two machines, the replica, the
// guard and a switch going on whose trail has 14 entries, under the
// "Machine logs and incident package" window showing a read of 300 lines.
// Each frame twice: our own code with the renderer's rasterising switched
// off, and the total with it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/fleet/install.h"
#include "internal/desk/console/fleet/machinelogs.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"

namespace {

using namespace qm;
using nlohmann::json;

// Sets the length of the trail in pairRecord and is checked against the drawn lines' source after
// the run. The error text there spells out 14, so change both together.
constexpr int kTrail = 14;
// Used for the log text and its caption. The request text in run spells out 300 by itself and has
// to follow a change here.
constexpr int kLogLines = 300;
constexpr std::int64_t kAt = 1772719000000;  // the job's first step, in ms

// The scaling record: the general services category and the two folded
// into its page.
json scalingRecord() {
  // The three categories differ in key, label, cost and load alone. The load is written twice, as
  // the category's measure and in its summary, so that both places show the same figure.
  auto category = [](const char* key, const char* label, double cost, double load) {
    return json{{"key", key},
                {"label", label},
                {"kind", "machines"},
                {"blurb", fmt::format("The machines of the {}.", label)},
                {"budget_usd", 60},
                {"category_cost_usd", cost},
                {"measure_pct", load},
                {"config", {{"enabled", true}, {"action", "notify"}, {"percent", 80}, {"minutes", 15}}},
                {"summary", {{"machines", 1}, {"reporting", 1}, {"load_pct", load}}},
                {"firing", false},
                {"held", ""}};
  };
  return {{"max_usd", 200},
          {"categories", json::array({category("general", "General services", 18, 61.2),
                                      category("sql", "SQL servers", 36.5, 42),
                                      category("monitor", "Monitoring", 0, -1)})}};
}

// The machine list: the page's one general services machine.
json machineList() {
  // The figures agree across the records: the director's 61.2 is the highest of the three roles,
  // and it is also the machine's capacity and the load of the "general" category. The cost of 18
  // matches that category too.
  const json components = json::array({{{"role", "state"}, {"status", "running"}, {"capacity_pct", 50}},
                                       {{"role", "director"}, {"status", "running"}, {"capacity_pct", 61.2}},
                                       {{"role", "chat"}, {"status", "running"}, {"capacity_pct", 20}}});
  return {{"spin_types", json::array()},
          {"machines", json::array({{{"key", "m-gen-1"},
                                     {"name", "qm-general-1"},
                                     {"class", "General Services Machine"},
                                     {"online", true},
                                     {"state", "running"},
                                     {"capacity_pct", 61.2},
                                     {"cpu_pct", 61.2},
                                     {"mem_pct", 64},
                                     {"disk_pct", 40},
                                     {"agent_id", "ag-2"},
                                     {"cost_known", true},
                                     {"cost_usd", 18},
                                     {"components", components}}})}};
}

// The pair set up, core-a the primary, a switch going on.
json pairRecord() {
  // Step i + 1 comes 7 seconds after the one before and names the next segment in eight hex
  // digits. The first is 000004A0 at kAt, the fourteenth 000004AD at kAt + 91000.
  json trail = json::array();
  for (int i = 0; i < kTrail; ++i)
    trail.push_back({{"at", kAt + i * 7000},
                     {"text", fmt::format("Step {}: core-b's database replays the write-ahead log up to "
                                          "segment {:08X}; the players are told in the System chat.",
                                          i + 1, 0x4A0 + i)}});
  // The primary alone has a public address, the same one the record gives for the pair; the other
  // node has an empty string. The agent id comes from the name, as in "ag-core-a".
  auto node = [](const char* name, bool primary, const char* ip, int seen) {
    return json{{"name", name},       {"primary", primary}, {"reporting", true},
                {"seen_secs", seen},  {"private_ip", ip},   {"disk_gb", 100},
                {"agent_id", fmt::format("ag-{}", name)},   {"hub_addr", ""},
                {"public_ip", primary ? "203.0.113.40" : ""}};
  };
  // The job is active at the "promote" stage and carries the trail. The guard's two notes are ten
  // minutes apart, the later one at the moment of the trail's first step.
  return {{"set_up", true},
          {"nodes", json::array({node("core-a", true, "10.0.1.10", 4), node("core-b", false, "10.0.1.11", 7)})},
          {"public_ip", "203.0.113.40"},
          {"replica",
           {{"mode", "synchronous"},
            {"replicas", json::array({{{"name", "core-b"},
                                       {"state", "streaming"},
                                       {"sync_state", "sync"},
                                       {"lag_bytes", 4096}}})}}},
          {"problems", json::array()},
          {"guard", json::array({{{"text", "The replica went away: commits stopped waiting."}, {"at", kAt - 600000}},
                                 {{"text", "The replica is back and caught up: commits wait again."}, {"at", kAt}}})},
          {"job", {{"kind", "switch"}, {"active", true}, {"stage", "promote"}, {"trail", trail}}},
          {"drop_secs", 120},
          {"failover",
           {{"settings", {{"mode", "alert"}, {"min_outage_secs", 90}, {"cooldown_mins", 60}, {"max_per_day", 2}}},
            {"running", false},
            {"lost", ""},
            {"watch", "watching"},
            {"oci", true}}},
          {"lease", {{"mode", "shadow"}, {"lease_ms", 5000}, {"interval_ms", 1000}}},
          {"hot_standby", {{"on", false}, {"node", "core-b"}}},
          {"hubs", false}};
}

// A read of the primary's PostgreSQL log as the agent gives it.
std::string logText() {
  std::string text;
  for (int i = 1; i <= kLogLines; ++i)
    text += fmt::format("2026-10-18 19:{:02d}:{:02d}.{:03d} UTC [{}] LOG:  {}\n", (i / 60) % 60, i % 60, i * 7 % 1000,
                        4000 + i,
                        i % 7 == 0    ? "checkpoint complete: wrote 312 buffers (1.9%); 0 WAL file(s) added, 1 removed"
                        : i % 11 == 0 ? "connection authorized: user=qm_login database=quellmarch password=[hidden]"
                                      : "duration: 0.412 ms  statement: SELECT 1");
  return text;
}

// Fills the records first, then opens the logs window over the page, then times whole console
// frames. The checks at the end reject a run that did not draw the intended screen.
void run(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] { desk::installConsoleFleet(); });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabScaling;
  desk::scalingTab& t = *s.scaling;
  t.data = scalingRecord();
  t.loaded = true;
  // Must equal the key of a category in scalingRecord.
  t.page = "general";
  // The machine list belongs to another tab's record, reached through s.prov, and not to the
  // scaling tab.
  s.prov->ov.data = machineList();
  t.core.data = pairRecord();
  // This is a reference to the object that t.core.logs points to, and the same pointer goes to
  // openMachineLogs, so the text set here is the text the window holds.
  desk::machineLogs& lg = *t.core.logs;
  lg.logs = logText();
  lg.logsMeta = fmt::format("core-a: postgres, {} lines", kLogLines);
  lg.logsAsk = "machine: core-a\nlog: PostgreSQL\nlines asked for: 300\nonly lines with: \nsince: ";
  // The callback holds the tab weakly, so that it cannot keep the tab alive by itself. Once the
  // tab is gone, or while it has no pair record, the callback gives no value instead of reading
  // through a dead pointer.
  std::weak_ptr<desk::scalingTab> me = s.scaling;
  desk::openMachineLogs(s, t.core.logs, [me]() -> std::optional<json> {
    auto tab = me.lock();
    if (!tab || !tab->core.data) return std::nullopt;
    // The nodes are copied into the result, so the caller's list does not change with the tab's
    // record.
    return (*tab->core.data)["nodes"];
  });
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the page started a request while timed");
  // Without this check, a window that failed to open would leave the cheaper bare page being timed
  // under the same name.
  if (!s.gpop || s.gpop->key != "core.logs") state.SkipWithError("the logs window is not open");
  // Takes the lines from the job of the record, so it also catches a trail that is merged, cut or
  // not found.
  if (desk::coreTrailLines(t.core.job()).size() != kTrail) state.SkipWithError("the trail is not 14 lines");
}

void BM_CorePairLogsOwn(benchmark::State& state) { run(state, false); }
void BM_CorePairLogsTotal(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_CorePairLogsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorePairLogsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
