// Frame cost of the console's Scaling tab on a 1280 × 720 window: the World
// machines page with 60 machine cards of six rows each, scrolled to the
// list's middle; the General services category window with its trigger
// form over its page; and the Hardware keys window with 20 keys and 30
// machines over the same page. Each frame twice: our own code with the
// renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string_view>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/fleet/hwkeys.h"
#include "internal/desk/console/fleet/install.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

// The count sets both how many world cards machineList() makes and how far run() scrolls, so
// changing it keeps the view at the list's middle.
constexpr int kWorldCards = 60;
constexpr int kKeys = 20;
constexpr int kHWMachines = 30;

// One category of machines, with three machines whose load and cost rise by index: the third has
// cpu_pct 20 + 9 * 2 = 38 and a cost of 55.5 that is marked as not known. The summary and
// category_cost_usd are fixed figures, not added up from the loop, so a change to the number of
// machines must be made in both places.
json category(const char* key, const char* label) {
  json machines = json::array();
  for (int i = 0; i < 3; ++i)
    machines.push_back({{"name", fmt::format("qm-{}-{}", key, i + 1)}, {"cpu_pct", 20 + 9 * i}, {"mem_pct", 40 + 7 * i},
                        {"cost_known", i != 2}, {"cost_usd", 18.5 * (i + 1)}});
  return {{"key", key},
          {"label", label},
          {"kind", "machines"},
          {"blurb", fmt::format("The {} of the game: what they run, and when one more is started by itself.", label)},
          {"budget_usd", 120},
          {"category_cost_usd", 74.5},
          {"measure_pct", 63.5},
          {"summary", {{"machines", 3}, {"reporting", 2}, {"load_pct", 63.5}}},
          {"machines", machines},
          {"config",
           {{"enabled", true}, {"action", "deploy"}, {"percent", 75}, {"minutes", 10}, {"scale_in", true},
            {"in_percent", 30}, {"in_minutes", 60}, {"keep_machines", 1}, {"shape", "VM.Standard.E4.Flex"},
            {"ocpus", 2}, {"ram_gb", 16}, {"disk_gb", 100}}},
          {"package_known", true},
          {"package_label", "general services, build 412"},
          {"estimate_known", true},
          {"estimate_usd", 36.5},
          {"estimate_source", "oracle estimate"}};
}

// Each size doubles the one before through the shifts: i = 3 gives 8 ocpus, 16 vcpu, 64 GB and 146
// USD.
json scalingRecord() {
  json options = json::array();
  for (int i = 0; i < 4; ++i)
    options.push_back({{"label", fmt::format("Size {}", i + 1)}, {"shape", "VM.Standard.E4.Flex"}, {"ocpus", 1 << i},
                       {"vcpu", 2 << i}, {"ram_gb", 8 << i}, {"disk_gb", 50}, {"usd", 18.25 * (1 << i)}});
  // The outer braces become a JSON object because each element is a pair that starts with a
  // string; the list of categories becomes an array because its elements are objects. The key
  // "general" must stay in it, as run() opens that category by name.
  return {{"max_usd", 400},
          {"other_usd", 12},
          {"options", options},
          {"categories",
           {category("login", "Login servers"), category("general", "General Services Machines"),
            category("sql", "SQL Machines"), category("monitor", "Monitoring Machines"),
            {{"key", "storage"}, {"label", "Object storage"}, {"kind", "storage"}, {"stores", json::array()}}}}};
}

// A machine whose card has six rows: five services and one cold one.
json machine(int i, const char* cls) {
  static const char* roles[] = {"world", "gateway", "chat", "forum", "mail"};
  json comps = json::array();
  // The test for "down" comes first, so a sum of 35, which both 7 and 5 divide, is down and not
  // stale. The capacity runs from -5 (i = 0, c = 0) to 104 (i = 24, c = 1: 329 % 110 - 5), so
  // values outside 0 to 100 are drawn too. The bound must not exceed the number of roles.
  for (int c = 0; c < 5; ++c)
    comps.push_back({{"role", roles[c]},
                     {"name", fmt::format("{}-{}", roles[c], i)},
                     {"status", (i + c) % 7 == 0 ? "down" : (i + c) % 5 == 0 ? "stale" : "running"},
                     {"capacity_pct", (i * 13 + c * 17) % 110 - 5}});
  // The flags follow different divisors so that the cards mix their states. Machine 0 meets them
  // all at once: offline, gone, without an agent and with its cost not known.
  return {{"key", fmt::format("m-{}", i)},
          {"name", fmt::format("qm-world-{:02}", i)},
          {"class", cls},
          {"online", i % 9 != 0},
          {"gone", i % 23 == 0},
          {"state", "running"},
          {"capacity_pct", (i * 7) % 100},
          {"cpu_pct", (i * 7) % 100},
          {"mem_pct", (i * 11) % 100},
          {"disk_pct", (i * 3) % 100},
          {"agent_id", i % 4 == 0 ? "" : fmt::format("ag-{}", i)},
          {"cost_known", i % 3 != 0},
          {"cost_usd", 24.5 + i},
          {"cost_source", i % 2 ? "manual" : "oracle estimate"},
          {"components", comps},
          {"cold_services", {"rank"}}};
}

// The three general machines are numbered from 100 to keep their keys apart from the world
// machines' 0 to 59; more than 100 world cards would repeat keys. The login entry in spin_types
// names m-100, the first of the three, so that offset and the entry must change together.
json machineList() {
  json ms = json::array();
  for (int i = 0; i < kWorldCards; ++i) ms.push_back(machine(i, "World Machine"));
  for (int i = 0; i < 3; ++i) ms.push_back(machine(100 + i, "General Services Machine"));
  return {{"machines", ms},
          {"spin_types", {{{"type", "login"}, {"members", {{{"key", "m-100"}, {"name", "qm-world-100"}}}}}}},
          {"monitor_error", ""}};
}

json hwRegister() {
  json keys = json::array(), machines = json::array();
  // Keys are added one day apart in milliseconds. The LL suffix keeps the product in 64 bits: a
  // 32-bit int would overflow from i = 25.
  for (int i = 0; i < kKeys; ++i)
    keys.push_back({{"label", fmt::format("Staff key {:02}", i)},
                    {"type", "sk-ecdsa-sha2-nistp256@openssh.com"},
                    {"fingerprint", fmt::format("SHA256:k{:02}Jc0aR3mGx4l8wYpZbQv2N7eTqUoHfDsKiLuMnOpq", i)},
                    {"added_by", i % 2 ? "sigrid" : "ada"},
                    {"added_at", 1772719629000 + i * 86400000LL}});
  // Agent versions cycle through 7, 8, 9 and 10 around the needed version 9, so the list holds
  // machines on both sides of it. can_take follows its own cycle and is false for every fifth
  // machine.
  for (int i = 0; i < kHWMachines; ++i)
    machines.push_back({{"id", fmt::format("ag-{}", i)},
                        {"name", fmt::format("qm-world-{:02}", i)},
                        {"agent_ver", 7 + i % 4},
                        {"can_take", i % 5 != 0}});
  return {{"armed", true}, {"has_keys", true}, {"keys", keys}, {"machines", machines}, {"agent_version_needed", 9}};
}

enum class view { worldPage, categoryWindow, hwKeysWindow };

// Fills the tab's state by hand in place of server replies, picks the view, times the frames and
// then checks that the intended view was what got timed. The game is declared before the scene, so
// it is destroyed after it.
void run(benchmark::State& state, bool raster, view v) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] { desk::installConsoleFleet(); });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabScaling;
  desk::scalingTab& t = *s.scaling;
  t.data = scalingRecord();
  t.loaded = true;
  s.prov->ov.data = machineList();
  s.prov->ov.at = std::chrono::system_clock::now();
  // The category window leaves both of these as they are, which skips the scroll and its check.
  const char* pane = "";
  double scrollTo = 0;
  switch (v) {
    case view::worldPage:
      t.page = "world";
      pane = "sc.page.world";
      // 150 for each card: 150 * 60 / 2 = 4500.
      scrollTo = 150.0 * kWorldCards / 2;
      break;
    case view::categoryWindow:
      t.page = "general";
      // The window is opened before the estimate is set, because the estimate's key is made from
      // the values in its form.
      t.openCategory(s, "general");
      // The price of the form's values is known, so that no estimate is asked while timed.
      t.estKey = desk::estimateKey(desk::estimateBody());
      t.est = json{{"known", true}, {"usd", 36.5}, {"source", "oracle estimate"}};
      break;
    case view::hwKeysWindow: {
      t.page = "general";
      // This pointer shares the view held by the tab's core, so filling it here fills what the
      // page shows as well.
      const std::shared_ptr<desk::hwKeysView> hw = t.core.hw;
      hw->data = hwRegister();
      hw->policy = json{{"require_deploys", true}, {"last_deploy_hw", 1772719629}, {"require_releases", false}};
      hw->loaded = true;
      desk::openHWKeys(s, hw);
      pane = "gp.core.hwkeys";
      scrollTo = 900;  // the lower keys and the machines
      break;
    }
  }
  bool scrolled = false;
  bench::timeFrames(
      state, raster,
      [&](desk::Game& game, engine::Image& screen) {
        s.draw(game, screen);
        // The scroll is set once, after the first draw, so that the pane has been laid out before
        // it moves; the second frame is the first to show the new position.
        if (*pane && !scrolled) {
          desk::kit.scroll(pane).y = scrollTo;
          scrolled = true;
        }
      },
      g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the tab started a request while timed");
  // Half the target is enough, as the position may be held to the pane's real height: the world
  // page asks for 4500 and passes from 2250.
  if (*pane && desk::kit.scroll(pane).y < scrollTo / 2) state.SkipWithError("the view did not scroll");
  // A closed window would leave only the page behind it in the figure.
  if (v == view::categoryWindow && t.open != "general") state.SkipWithError("the category window closed");
}

// Own passes false for raster and Total passes true, so the difference within a pair is the cost
// of rasterising.
void BM_FleetWorldCardsOwn(benchmark::State& state) { run(state, false, view::worldPage); }
void BM_FleetWorldCardsTotal(benchmark::State& state) { run(state, true, view::worldPage); }
void BM_FleetCategoryWindowOwn(benchmark::State& state) { run(state, false, view::categoryWindow); }
void BM_FleetCategoryWindowTotal(benchmark::State& state) { run(state, true, view::categoryWindow); }
void BM_FleetHWKeysOwn(benchmark::State& state) { run(state, false, view::hwKeysWindow); }
void BM_FleetHWKeysTotal(benchmark::State& state) { run(state, true, view::hwKeysWindow); }

}  // namespace

BENCHMARK(BM_FleetWorldCardsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetWorldCardsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetCategoryWindowOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetCategoryWindowTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetHWKeysOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetHWKeysTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
