// Frame cost of the console's quest and pack editors on a 1280 × 720
// window. The pack editor: a pack of 20 actions of every kind, each with
// its settings and a reward of numbers and items, and two criteria, drawn
// every frame scrolled to its middle. Two figures: our own code with the
// renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/quests/packs.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

json packDocument() {
  json kinds = json::array();
  for (const desk::opt& o : desk::apKindNames) kinds.push_back(o.v);
  json crits = json::array();
  for (const desk::opt& o : desk::apCritNames) crits.push_back(o.v);
  auto list = [](const char* what, int n) {
    json out = json::array();
    for (int i = 1; i <= n; ++i) out.push_back({{"value", fmt::format("{}{}", what, i)}, {"name", fmt::format("{} {}", what, i)}});
    return out;
  };
  return {{"kinds", kinds},
          {"criteria", crits},
          {"choices", {{"buildings", list("building", 30)}, {"techs", list("", 40)}, {"items", list("item", 40)},
                       {"troops", list("troop", 25)}}},
          {"items", list("item", 40)},
          {"packs", json::array()}};
}

desk::apPack bigPack() {
  desk::apPack p;
  p.name = "A busy week";
  p.text = "Twenty things to do before Monday.";
  p.cycle = "weekly";
  p.crits = {{"power", "between", 1000, 500000}, {"empire", "in", 0, 0}};
  for (int i = 0; i < 20; ++i) {
    desk::apAction a;
    a.id = fmt::format("a{}", i + 1);
    a.kind = desk::apKindNames[i % desk::apKindNames.size()].v;
    a.count = 5 + i;
    a.zones = i % 3 == 0 ? "1, 2" : "";
    a.role = a.kind == "build" || a.kind == "upgrade" ? "building3" : "";
    a.tier = a.kind == "train_troops" ? 2 : 0;
    a.reward = {.Food = 1000, .Gold = 250 * i, .Items = {{"item1", 2}, {"item7", 1}}, .QMC = i};
    p.actions.push_back(std::move(a));
  }
  p.reward = {.Wood = 5000, .Items = {{"item2", 3}}, .Months = 1};
  return p;
}

void runPackEditor(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] {
    desk::installConsoleWorlds();
    desk::installConsoleQuests();
  });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabGlobalPacks;
  desk::globalPacksTab& t = *s.gpacks;
  t.data = packDocument();
  t.loaded = true;
  t.open(bigPack());
  bool scrolled = false;
  bench::timeFrames(
      state, raster,
      [&](desk::Game& game, engine::Image& screen) {
        // The first frame measures the form; from the second on it shows its middle.
        if (desk::scrollState& sc = desk::kit.scroll("gpacks.tab"); !scrolled && sc.h > 0) {
          sc.y = sc.h / 2;
          scrolled = true;
        }
        s.draw(game, screen);
      },
      g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the editor started a request while timed");
  if (t.pk.actions.size() != 20) state.SkipWithError("the editor lost an action");
}

void BM_PackEditorOwn(benchmark::State& state) { runPackEditor(state, false); }
void BM_PackEditorTotal(benchmark::State& state) { runPackEditor(state, true); }

}  // namespace

BENCHMARK(BM_PackEditorOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackEditorTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
