// Frame cost of the quest editor's line window over the Global quests tab:
// one line of 400 quests in 40 groups (each a join of the group before, a
// three-way branch, two chains and a join), every fourth group with a chain
// folded, laid out and drawn every frame with the window scrolled to the
// tree's middle, on a 1280 × 720 window. The layout alone is timed apart;
// the frame twice: our own code with the renderer's rasterising switched
// off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/quests/tree.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

std::string qname(int i) { return fmt::format("q{}", i); }

json quest(int i, std::vector<int> pre) {
  json p = json::array();
  for (int n : pre) p.push_back(qname(n));
  return {{"id", qname(i)},
          {"line", "L"},
          {"name", fmt::format("Quest number {} of the long line", i)},
          {"prereqs", p},
          {"crits", json::array({{{"kind", "build"}, {"role", "wall"}, {"count", 1}}})},
          {"reward", {{"wood", 100}}}};
}

// Ten quests a group: 0 joins the group before (its 5 and 9); 1, 2, 3
// branch from 0; 4 → 5 below 1 and 6 → 7 → 8 below 2 are chains; 9 joins
// 3 and 8.
json line400() {
  json qs = json::array();
  for (int g = 0; g < 40; ++g) {
    const int b = g * 10;
    qs.push_back(g == 0 ? quest(b, {}) : quest(b, {b - 5, b - 1}));
    for (int k = 1; k <= 3; ++k) qs.push_back(quest(b + k, {b}));
    qs.push_back(quest(b + 4, {b + 1}));
    qs.push_back(quest(b + 5, {b + 4}));
    qs.push_back(quest(b + 6, {b + 2}));
    qs.push_back(quest(b + 7, {b + 6}));
    qs.push_back(quest(b + 8, {b + 7}));
    qs.push_back(quest(b + 9, {b + 3, b + 8}));
  }
  return qs;
}

desk::questFolds folds() {
  desk::questFolds f;
  for (int g = 0; g < 40; g += 4) f[qname(g * 10 + 2)] = true;
  return f;
}

void BM_QuestTreeLayout(benchmark::State& state) {
  const json qs = line400();
  std::vector<const json*> ptrs;
  for (const json& q : qs) ptrs.push_back(&q);
  const desk::questFolds f = folds();
  for (auto _ : state) {
    desk::qTree t = desk::layoutQuestTree(ptrs, f);
    benchmark::DoNotOptimize(t.Nodes.data());
  }
}

void run(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] {
    desk::installConsoleWorlds();
    desk::installConsoleEvents();
    desk::installConsoleQuests();
  });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabGlobalQuests;
  desk::questEditor& ed = s.gquests->ed;
  const json qs = line400();
  ed.qa.global = true;
  ed.qa.world = std::string(desk::globalSet);
  ed.qa.data = json{{"lines", {{{"id", "L"}, {"name", "The long line"}, {"mode", "join"}, {"enabled", true}}}},
                    {"quests", qs},
                    {"choices", json::object()},
                    {"used_by", json::object()}};
  ed.qa.lineOpen = "L";
  ed.qa.collapsed = folds();
  std::vector<const json*> ptrs;
  for (const json& q : qs) ptrs.push_back(&q);
  const double mid = desk::treeHeight(desk::layoutQuestTree(ptrs, ed.qa.collapsed)) / 2;
  bench::timeFrames(
      state, raster,
      [&](desk::Game& game, engine::Image& screen) {
        desk::kit.scroll("qw.line").y = mid;
        s.draw(game, screen);
      },
      g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the editor started a request while timed");
  if (desk::kit.scroll("qw.line").y < mid / 2) state.SkipWithError("the window did not scroll to the tree's middle");
}

void BM_QuestLineWindowOwn(benchmark::State& state) { run(state, false); }
void BM_QuestLineWindowTotal(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_QuestTreeLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuestLineWindowOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuestLineWindowTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
