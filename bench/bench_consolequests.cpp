// Frame cost of the console's quest and pack editors on a 1280 × 720
// window. The quest editor's line window over the Global quests tab: one
// line of 400 quests in 40 groups (each a join of the group before, a
// three-way branch, two chains and a join), every fourth group with a chain
// folded, laid out and drawn every frame with the window scrolled to the
// tree's middle; the layout alone is timed apart. The pack editor: a pack of
// 20 actions of every kind, each with its settings and a reward of numbers
// and items, and two criteria, drawn every frame scrolled to its middle.
// Each frame twice: our own code with the renderer's rasterising switched
// off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/install.h"
#include "internal/desk/console/quests/packs.h"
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

BENCHMARK(BM_QuestTreeLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuestLineWindowOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuestLineWindowTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackEditorOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackEditorTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
