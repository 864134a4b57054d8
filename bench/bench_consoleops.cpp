// Frame cost of the console's operations pages on a 1280 × 720 window. The
// Servers tab with 60 instance cards of every status in six roles (one of
// them left out of the roles' list), three machines and two event modules
// beside the page of a selected instance; and that instance's page over
// "Last hour" with 3,600 samples in each of its twelve history series, its
// ten charts drawn every frame (kept as pictures while their samples stay).
// Two figures each: our own code with the renderer's rasterising switched
// off, and the total with it. The page with the confidential-text switch
// flipped before every frame: once as the frame sees it (the mask and the
// wrap cache), once the whole switch with its saved setting (written by the
// settings writer off the frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/install.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/shell/settings.h"

namespace {

using namespace qm;
using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000'000;
const char* const kRoles[] = {"login", "gateway", "world", "chat", "state", "rank"};

json instance(int i) {
  const char* status = i % 11 == 0 ? "down" : i % 7 == 0 ? "stale" : "up";
  json spark = json::array();
  for (int k = 0; k < 20; ++k) spark.push_back(1 + std::sin(k * 0.4 + i));
  json flags = json::array();
  if (i % 5 == 0) flags.push_back({{"text", "CPU over 90%"}, {"level", "bad"}});
  if (i % 3 == 0) flags.push_back({{"text", "restarted today"}, {"level", "warn"}});
  return {{"id", fmt::format("inst-{}", i)}, {"role", kRoles[i % 6]}, {"status", status},
          {"name", fmt::format("server-{}", i)}, {"addr", fmt::format("10.0.{}.{}:9000", i / 20, i % 20)},
          {"host", fmt::format("edge-{}", i % 3)}, {"flags", flags}, {"silent_s", 1260},
          {"cores", i % 9 == 0 ? 0 : 4}, {"cpu", 0.1 * (i % 40)}, {"spark", spark},
          {"mem", 1.5e8 * (1 + i % 9)}, {"rps", 12.5 * i}, {"err_rps", i % 4 == 0 ? 0.5 : 0},
          {"p95_ms", 3.5 + i}, {"uptime_s", 3600 * i}};
}

json overviewOf(int cards) {
  json inst = json::array(), hosts = json::array();
  for (int i = 0; i < cards; ++i) inst.push_back(instance(i));
  for (int h = 0; h < 3; ++h)
    hosts.push_back({{"host", fmt::format("edge-{}", h)}, {"cpus", 8}, {"instances", cards / 3},
                     {"cpu_pct", 30 * h + 20}, {"mem_total", 3.4e10}, {"mem_avail", 1.1e10 * (h + 1) / 2}});
  json roles = json::array();
  for (int r = 0; r < 5; ++r) roles.push_back({{"role", kRoles[r]}});  // "rank" left out
  return {{"summary", {{"Instances", cards}, {"Up", cards - 14}, {"Stale", 8}, {"Down", 6}, {"Attention", 20}}},
          {"now", kNow}, {"hosts", hosts}, {"instances", inst}, {"roles", roles}};
}

std::vector<json> eventModules() {
  std::vector<json> mods;
  for (const char* role : {"login", "gateway"}) {
    json evs = json::array();
    for (int i = 0; i < 6; ++i)
      evs.push_back({{"type", i % 2 ? "slow" : "capacity"}, {"value", 12 + i * 9}, {"at", kNow - 600000 * (i + 1)},
                     {"end", i % 3 == 0 ? 0 : kNow - 600000 * i}, {"open", i == 0}, {"what", "disk flush"},
                     {"name", "server-1"}, {"host", "edge-1"}, {"detail", "the journal was 2 GB"}});
    mods.push_back({{"role", role}, {"slow", 3}, {"capacity", 3}, {"events", evs}});
  }
  return mods;
}

json detailOf(int samples) {
  json s = json::object();
  const char* keys[] = {"cpu", "mem", "heap", "goroutines", "threads", "rps", "err_rps", "p95_ms", "busy",
                        "gc_ms_per_s", "host_cpu", "host_avail"};
  json t = json::array();
  for (int i = 0; i < samples; ++i) t.push_back(kNow - std::int64_t{samples - 1 - i} * 1000);
  s["t"] = t;
  for (int k = 0; k < 12; ++k) {
    json v = json::array();
    const double base = k == 1 || k == 2 || k == 11 ? 1e9 : 10 + k;
    for (int i = 0; i < samples; ++i) v.push_back(base * (1.2 + std::sin(i * 0.01 + k) + 0.3 * std::sin(i * 0.37)));
    s[keys[k]] = v;
  }
  json routes = json::array();
  for (int i = 0; i < 12; ++i)
    routes.push_back({{"name", fmt::format("GET /api/route/{}", i)}, {"rate", i}, {"window", i % 3 != 0},
                      {"avg_ms", 2.5 * i}, {"max_ms", 640}, {"errors", i % 4}, {"share", 0.02 * i},
                      {"total", 1000 * i}, {"total_time_s", 50 * i}});
  json inst = instance(1);
  inst.update({{"pid", 977}, {"restarts", 2}, {"in_flight", 14}});
  return {{"instance", inst},
          {"os", "linux"},
          {"arch", "amd64"},
          {"go", "go1.22.4"},
          {"interval_ms", 1000},
          {"info", {{"build", "2026.12.1-4711"}, {"flags", "-monitor-url=https://dezor.local"}}},
          {"runtime",
           {{"gomaxprocs", 4}, {"heap_inuse", 6e8}, {"stack_inuse", 4e6}, {"goroutines", 812}, {"heap_objects", 2.35e6},
            {"num_gc", 18234}, {"gc_last_pause_us", 380}}},
          {"process", {{"rss", 8.2e8}, {"threads", 24}, {"handles", 312}}},
          {"machine", {{"mem_total", 3.4e10}}},
          {"gc_avg_ms", 0.42},
          {"series", s},
          {"window_s", 60},
          {"tasks", routes},
          {"routes", routes},
          {"gauges", {{"sessions_open", 1840}}},
          {"counters", {{"logins_total", 1250000}}}};
}

// The Servers tab with its list of cards and a selected instance's page;
// history: the page scrolled to its charts over "Last hour" instead.
enum class flip { none, drawn, whole };

void run(benchmark::State& state, bool raster, bool history, flip hideFlip = flip::none) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, desk::installConsoleOps);
  if (!scene) return;
  desk::adminScene& s = *scene;
  // The switch's setting is saved in a folder of the run's own.
  char dir[] = "/tmp/qm-bench-hide-XXXXXX";
  if (hideFlip == flip::whole) {
    if (!mkdtemp(dir)) return state.SkipWithError("no folder for the settings");
    g.cfg.StateDir = dir;
  }
  // Each run keeps its own chart pictures (the own-code run's have no
  // lines); QM_BENCH_KEPT_CHARTS=0 draws every chart anew every frame.
  const char* kept = std::getenv("QM_BENCH_KEPT_CHARTS");
  desk::setKeptCharts(!(kept && std::strcmp(kept, "0") == 0));
  desk::dropKeptCharts();
  s.tab = desk::tabServers;
  auto& t = *s.servers;
  t.overview = overviewOf(60);
  t.events = eventModules();
  t.sel = "inst-1";
  t.setDetail(detailOf(3600));
  // Nothing is due while timed: the loads were just "sent".
  const auto now = desk::poller::clock::now();
  t.ov.begin(now, "/api/admin/monitor/overview");
  t.ev.begin(now, desk::eventsPath(""));
  t.ov.busy = t.ev.busy = false;
  desk::kit.setChoice("sv.range", "3600");
  // The page scrolled to its charts and drawn with the renderer first: with
  // the rasteriser off nothing would be painted to keep, and our own code's
  // figure would be that of drawing every chart anew, which the client does
  // only when a sample arrives.
  if (history && !raster) {
    engine::Image screen = engine::Image::create(1280, 720);
    desk::kit.scroll("sv.det").y = 420;
    for (int i = 0; i < 2; ++i) {
      screen.fill(desk::colBG);
      s.draw(g, screen);
      desk::endFrame();
    }
  }
  int frames = 0;
  int64_t paintsBefore = -1;
  // The process's first flipped frame (nothing of the masked page cached
  // yet), and the slowest flipped frame of this run.
  static bool flippedOnce = false;
  static double firstFlipMs = 0;
  double slowestMs = 0;
  bench::timeFrames(
      state, raster,
      [&](desk::Game& game, engine::Image& screen) {
        const auto t0 = std::chrono::steady_clock::now();
        if (frames >= 2 && hideFlip == flip::whole) s.setHide(!s.hide);
        if (frames >= 2 && hideFlip == flip::drawn) s.hide = !s.hide, desk::kit.wrap.clear();
        s.draw(game, screen);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (frames == 2 && hideFlip != flip::none && !flippedOnce) flippedOnce = true, firstFlipMs = ms;
        if (frames >= 2) slowestMs = std::max(slowestMs, ms);
        // The charts come below the figures: scrolled to them once measured.
        if (history && ++frames == 1) desk::kit.scroll("sv.det").y = 420;
        if (frames == 2) paintsBefore = desk::keptChartPaints();
      },
      g, {640, 400});
  // Charts painted into their kept pictures while timed: none while nothing changes.
  if (history) state.counters["chart_paints"] = static_cast<double>(desk::keptChartPaints() - paintsBefore);
  if (hideFlip != flip::none) state.counters["first_flip_ms"] = firstFlipMs, state.counters["slowest_ms"] = slowestMs;
  if (t.hist.shownT.size() != 3600) state.SkipWithError("the hour was not shown whole");
  if (s.pending != 0) state.SkipWithError("the tab started a request while timed");
  desk::dropKeptCharts();
  if (hideFlip == flip::whole) {
    // The settings writer's last saves land before the folder goes.
    desk::flushPrefs();
    std::filesystem::remove_all(dir);
  }
}

void BM_ServersListOwn(benchmark::State& state) { run(state, false, false); }
void BM_ServersListTotal(benchmark::State& state) { run(state, true, false); }
void BM_InstanceHourOwn(benchmark::State& state) { run(state, false, true); }
void BM_InstanceHourTotal(benchmark::State& state) { run(state, true, true); }
void BM_InstanceHourHideDrawn(benchmark::State& state) { run(state, true, true, flip::drawn); }
void BM_InstanceHourHideWhole(benchmark::State& state) { run(state, true, true, flip::whole); }

}  // namespace

BENCHMARK(BM_ServersListOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServersListTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstanceHourOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstanceHourTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstanceHourHideDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstanceHourHideWhole)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
