// Frame cost of the console's Worlds tab: 300 world cards of every tag kind
// (planned worlds with their machine and overdue tags, online and offline,
// paused, closed, premium, custom rules, full and nearly full) beside the
// page of a reporting world with an emergency, on a 1280 × 720 window. Two
// figures: our own code with the renderer's rasterising switched off, and
// the total with it. The same world's settings page under its Hunger
// pop-up (in "count" mode, the busiest form) is timed the same way.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/console/worlds/hunger.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/tab.h"

namespace {

using namespace qm;
using nlohmann::json;

json card(int i) {
  json m = {{"id", fmt::format("w{}", i)},
            {"name", fmt::format("World number {}", i)},
            {"registered", 400 + i * 3},
            {"cap", i % 5 == 0 ? 0 : 1000},
            {"speed", 1 + i % 4},
            {"bans_waiting", i % 7 == 0 ? 2 : 0},
            {"staff_alerts", i % 9 == 0 ? 1 : 0}};
  switch (i % 6) {
    case 0:
      m.update({{"scheduled", true}, {"build_stage", "launching"}, {"overdue", true}, {"opens_at_ms", 1709649000000}});
      break;
    case 1:
      m.update({{"online", true}, {"online_now", 50 + i}, {"paused", true}, {"closed", true}});
      break;
    case 2:
      m.update({{"online", true}, {"online_now", i}, {"access_now", {{"level", 3}}}, {"rules", {{"differs", true}}}});
      break;
    case 3:
      m.update({{"online", false}, {"planned", true}, {"last_seen", 0}});
      break;
    default:
      m.update({{"online", true}, {"closed", false}});
  }
  return m;
}

void run(benchmark::State& state, bool raster, bool hunger) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, desk::installConsoleWorlds);
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabWorlds;
  s.alerts = {{{"kind", "zone_failed"}, {"world", "w1"}, {"attempts", 14}, {"since", 1709630000000}}};
  auto& t = *s.worlds;
  for (int i = 0; i < 300; ++i) t.list.push_back(card(i));
  t.loaded = true;
  t.sel = "w1";
  json w = card(1);
  w.update({{"opened", 1709000000000},
            {"dormant_days", 30},
            {"max_castles", 5},
            {"access", {{"min_level", 0}, {"phases", json::array()}}},
            {"access_words", "open to all players"},
            {"queue", {{"active", true}, {"waiting", 12345}, {"gateways", 2}}},
            {"active_7d", 188},
            {"started", 1709000000000},
            {"last_seen", 1709649000000},
            {"url", "https://w1.quellmarch.example"},
            {"rules", {{"name", "standard"}, {"version", 3}, {"revision", 2}}}});
  if (hunger) {
    w.update({{"hunger",
               {{"enabled", true},
                {"upkeep_food", 1},
                {"upkeep_hp", 100},
                {"period_seconds", 86400},
                {"energy_uses_food", true},
                {"food_per_energy", 2},
                {"exempt", {{"mode", "count"}, {"count", 2}, {"tier_min", 1}, {"tier_max", 3}}},
                {"energy_exempt", {{"mode", "type"}, {"type", "cavalry"}}}}},
              {"queue_slots", {{"premium_training", 6}}},
              {"train_factors", {{"tiered", 2}}},
              {"tiers_off", false}});
    t.page = "settings";
    t.panel = "hunger";
    desk::fillHungerBoxes(w["hunger"]);
  }
  t.detail = json{{"world", w}, {"staff", json::array({1, 2, 3})}, {"flagged", json::array()}};
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the tab started a request while timed");
}

void BM_WorldsTabOwn(benchmark::State& state) { run(state, false, false); }
void BM_WorldsTabTotal(benchmark::State& state) { run(state, true, false); }
void BM_SettingsUnderHungerOwn(benchmark::State& state) { run(state, false, true); }
void BM_SettingsUnderHungerTotal(benchmark::State& state) { run(state, true, true); }

}  // namespace

BENCHMARK(BM_WorldsTabOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldsTabTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsUnderHungerOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsUnderHungerTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
