// Frame cost of the console's Worlds tab: 300 world cards of every tag kind
// (planned worlds with their machine and overdue tags, online and offline,
// paused, closed, premium, custom rules, full and nearly full) beside the
// page of a reporting world with an emergency, on a 1280 × 720 window. Two
// figures: our own code with the renderer's rasterising switched off, and
// the total with it. The same world's settings page under its Hunger
// pop-up (in "count" mode, the busiest form) is timed the same way, and so
// are a zone's castle-area map of 200 × 200 areas scrolled to its middle
// and the rules pop-up with a search's 50 rows above an open part of 2,000
// rules under its filter.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"
#include "internal/desk/console/worlds/hunger.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/zones.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"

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

// The selected world w1, a reporting online world, on a list of 20 (the
// list of 300 is the Worlds tab's own figure) and the page.
void selectWorld(desk::worldsTab& t) {
  for (int i = 0; i < 20; ++i) t.list.push_back(card(i));
  t.loaded = true;
  t.sel = "w1";
  json w = card(1);
  w.update({{"opened", 1709000000000}, {"last_seen", 1709649000000}, {"url", "https://w1.quellmarch.example"},
            {"rules", {{"name", "standard"}, {"version", 3}, {"revision", 2}}}});
  t.detail = json{{"world", w}, {"staff", json::array()}, {"flagged", json::array()}};
}

// The Worlds tab with w1 selected; null when the desk game fails.
std::unique_ptr<desk::adminScene> worldScene(benchmark::State& state, desk::Game& g) {
  auto scene = bench::consoleScene(state, g, desk::installConsoleWorlds);
  if (!scene) return nullptr;
  scene->tab = desk::tabWorlds;
  selectWorld(*scene->worlds);
  return scene;
}

// The zone map pop-up over the Worlds tab: every kind of area, a third of
// them free, one selected; scrolled to the middle of the grid after the
// first frame has measured it.
void runZoneMap(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = worldScene(state, g);
  if (!scene) return;
  desk::adminScene& s = *scene;
  auto& t = *s.worlds;
  constexpr int side = 200;
  std::string cells(std::size_t(side * side), '.');
  const char kinds[] = "nvrpax...";
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = kinds[(i * 7 + i / side) % 9];
  // The pop-up as opening it from the zones map makes it, its record filled.
  s.gpop = desk::adminPop{"zone-map", "Zone 3: castle areas",
                          [](desk::adminScene& sc, desk::pane& q) { sc.worlds->drawZoneMap(sc, q); }};
  t.zmap = std::make_shared<desk::zoneMapState>();
  t.zmap->world = "w1";
  t.zmap->zone = 3;
  t.zmap->data = json{{"size", side}, {"cells", cells}, {"free", side * side / 3}, {"total", side * side},
                      {"ruined_on", true}};
  t.zmap->col = side / 2;
  t.zmap->row = side / 2;
  int frames = 0;
  bench::timeFrames(
      state, raster,
      [&](desk::Game& game, engine::Image& screen) {
        s.draw(game, screen);
        if (++frames == 1) {
          desk::scrollState& sc = desk::kit.scroll("gp.zone-map");
          sc.y = sc.h / 2;
        }
      },
      g, {640, 400});
  if (desk::kit.scroll("gp.zone-map").y < 600) state.SkipWithError("the map was not scrolled to its middle");
  if (s.pending != 0) state.SkipWithError("the pop-up started a request while timed");
}

// The rules pop-up of w1: 25 parts, a search for "speed" with its first 50
// of 120 matches, and the open part of 2,000 rules filtered by "speed".
void runRuleSearch(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = worldScene(state, g);
  if (!scene) return;
  desk::adminScene& s = *scene;
  auto& t = *s.worlds;
  auto rule = [](int part, int i) {
    const bool speed = i % 17 == 0;
    json r = {{"path", fmt::format("part{}.{}_{}", part, speed ? "march_speed" : "cost", i)},
              {"label", fmt::format("{} of unit {} in part {}", speed ? "March speed" : "Gold cost", i, part)},
              {"value", i % 5 == 0 ? json(fmt::format("tier {}", i)) : json(i * 1.5)},
              {"differs", i % 3 == 0}};
    if (i % 3 == 0) r["standard"] = i * 2;
    return r;
  };
  json parts = json::array();
  for (int k = 0; k < 25; ++k)
    parts.push_back({{"name", fmt::format("part{}", k)}, {"rules", 2000}, {"differs", k % 4 == 0 ? 12 : 0}});
  json open = json::array();
  for (int i = 0; i < 2000; ++i) open.push_back(rule(7, i));
  json found = json::array();
  for (int i = 0; i < 50; ++i) found.push_back(rule(i % 25, i * 17));
  desk::ruleBookState& rb = desk::ruleBookOf(t);
  rb.views["w1"] = json{{"sections", parts}, {"section", {{"name", "part7"}, {"rules", open}}}};
  rb.section["w1"] = "part7";
  rb.found["w1"] = json{{"q", "speed"}, {"total", 120}, {"rules", found}};
  desk::kit.setValue("w.rule.q", "speed");
  desk::kit.setValue("w.rule.filter", "speed");
  t.panel = "rules";
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the pop-up started a request while timed");
}

void BM_WorldsTabOwn(benchmark::State& state) { run(state, false, false); }
void BM_WorldsTabTotal(benchmark::State& state) { run(state, true, false); }
void BM_SettingsUnderHungerOwn(benchmark::State& state) { run(state, false, true); }
void BM_SettingsUnderHungerTotal(benchmark::State& state) { run(state, true, true); }
void BM_ZoneMapOwn(benchmark::State& state) { runZoneMap(state, false); }
void BM_ZoneMapTotal(benchmark::State& state) { runZoneMap(state, true); }
void BM_RulePartUnderSearchOwn(benchmark::State& state) { runRuleSearch(state, false); }
void BM_RulePartUnderSearchTotal(benchmark::State& state) { runRuleSearch(state, true); }

}  // namespace

BENCHMARK(BM_WorldsTabOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldsTabTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsUnderHungerOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsUnderHungerTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneMapOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoneMapTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulePartUnderSearchOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulePartUnderSearchTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
