// Frame cost of the console's stage form at its largest: a boon event with
// 8 triggers and 8 boons of 6 conditions each, points on every action of
// its type and every reward row filled, drawn in a pane of the 1280 × 720
// screen and built into its document, as the event form does each frame.
// Beside it, a world's events pop-up: the boon events list of 20 stages
// (triggers, boons with conditions, an end and a schedule each), every
// stage with a run of 25 players whose table is open. Two figures each:
// our own code with the renderer's rasterising switched off, and the total
// with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/desk_game.h"
#include "bench/frames.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/install.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

// One event type with six actions, act0 to act5, the odd ones with a "tier" scale. The keys have
// to match the point rules in bigStage, which name the same six.
json types() {
  json acts = json::array();
  for (int i = 0; i < 6; ++i)
    acts.push_back({{"key", fmt::format("act{}", i)}, {"label", fmt::format("Action {}", i)}, {"scale", i % 2 ? "tier" : ""}});
  return json::array({{{"key", "combat"}, {"label", "Combat"}, {"text", "Fights in the zone."}, {"actions", acts}}});
}

json bigStage() {
  json trigs = json::array(), actions = json::array();
  const char* kinds[] = {"world_age_days", "space_left_pct", "nature_castles", "avg_score", "avg_rank_tier", "avg_attack_tier"};
  // Six kinds serve eight triggers, so the last two repeat the first two. Odd triggers use
  // "between", and b is 4 above a, which keeps the range in order: trigger 1 runs from 2 to 6.
  // Even ones carry b as well, though their operator is "gte".
  for (int i = 0; i < 8; ++i) trigs.push_back({{"kind", kinds[i % 6]}, {"op", i % 2 ? "between" : "gte"}, {"a", i + 1}, {"b", i + 5}});
  const char* boons[] = {"more_settlers", "faster_move", "faster_training", "xp_bonus", "faster_energy", "no_tiers", "ruined_frenzy", "faster_move"};
  for (int i = 0; i < 8; ++i) {
    json conds = json::array();
    // Conditions 0 and 3 use "above" and the other four "between", with b 10 higher than a:
    // condition 4 is a rank between 4 and 14.
    for (int k = 0; k < 6; ++k) conds.push_back({{"attr", k % 2 ? "score" : "rank"}, {"op", k % 3 ? "between" : "above"}, {"a", k}, {"b", k + 10}});
    // Every boon gets the same full set of fields whatever its kind, so the eight differ in kind
    // alone.
    actions.push_back({{"kind", boons[i]}, {"from", 6}, {"to", 9}, {"percent", 50}, {"times", 2}, {"mult", 2}, {"scope", "all"},
                       {"count", 2}, {"conds", conds}, {"cond_match", "any"}});
  }
  json rules = json::object();
  for (int i = 0; i < 6; ++i) rules[fmt::format("act{}", i)] = {{"points", 10 * (i + 1)}};
  json players = json::array(), empires = json::array();
  // Five rows of two places each, 1 to 2 up to 9 to 10, without gaps or overlaps. The empires
  // below get one place per row, 1 to 3.
  for (int r = 0; r < 5; ++r)
    players.push_back({{"from", r * 2 + 1}, {"to", r * 2 + 2}, {"reward", {{"gold", 1000}, {"iron", 900}, {"food", 800}, {"wood", 700}, {"months", 1}, {"qmc", 50}, {"score", 5}, {"items", {{{"id", "orb"}, {"n", 1}}, {{"id", "axe"}, {"n", 2}}, {{"id", "gem"}, {"n", 3}}}}}}});
  for (int r = 0; r < 3; ++r) empires.push_back({{"from", r + 1}, {"to", r + 1}, {"reward", {{"gold", 5000}}}});
  return {{"id", "big"}, {"name", "The big boon"}, {"enabled", true}, {"zones", {1, 2, 3}}, {"match", "any"},
          {"triggers", trigs}, {"actions", actions}, {"end", {{"duration_min", 90}, {"kills", 500}}},
          {"schedule", {{"days", {1, 3, 5}}, {"from_min", 1080}, {"to_min", 1320}}},
          {"type", "combat"}, {"points", {{"rules", rules}, {"victim_cap", 5}}},
          {"rewards", {{"players", players}, {"empires", empires}}}};
}

// Draws two sections of the form in a pane of its own, without the console around it, and builds
// the document of the whole form in the same timed step.
void run(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  // The kit's state is global to the process, so it is reset here to keep what another benchmark
  // left, such as open tables, out of this one.
  desk::kit = desk::kitState();
  desk::worldsTab w;
  const json stage = bigStage();
  // The record with the types and the stage is in place before the form starts on that stage. The
  // stage itself is a local that outlives the timed frames, so the pointer passed to the form
  // stays valid throughout.
  desk::stagesOf(w).data = {{"defs", {stage}}, {"types", types()}};
  desk::startStageForm(w, &stage);
  // The busiest screenful: the triggers and the first boons of the form.
  bench::timeFrames(
      state, raster,
      [&](desk::Game&, engine::Image& screen) {
        // The pane leaves a margin of 20 px on each side of the 1280 × 720 screen.
        desk::pane p = desk::beginPane(screen, "stg.bench", {20, 20, 1240, 680});
        desk::drawStageTriggers(w, p);
        desk::drawBoonSections(w, p);
        p.end();
        auto doc = desk::stagePayload(w, *desk::stagesOf(w).edit);
        // Keeps the compiler from dropping the build, as nothing else uses its result.
        benchmark::DoNotOptimize(doc);
      },
      g, {640, 400});
  // Built once more outside the timing to see whether it succeeds. A build that stops at an error
  // could return early and make the frame look cheaper than it is.
  auto doc = desk::stagePayload(w, *desk::stagesOf(w).edit);
  if (!doc) state.SkipWithError(("the form does not build: " + doc.error()).c_str());
}

// The id "st" and the index is what stageRun refers to. The two zones are neighbours, 1 and 2 for
// stage 0 and 5 and 6 for stage 4, and even stages repeat.
json listStage(int i) {
  return {{"id", fmt::format("st{}", i)},
          {"name", fmt::format("Boon event {}", i)},
          {"headline", "The granaries overflow"},
          {"enabled", true},
          {"repeat", i % 2 == 0},
          {"zones", {1 + i % 5, 2 + i % 5}},
          {"match", "all"},
          {"triggers",
           {{{"kind", "world_age_days"}, {"op", "gte"}, {"a", 30}},
            {{"kind", "space_left_pct"}, {"op", "between"}, {"a", 10}, {"b", 40}}}},
          {"actions",
           {{{"kind", "faster_training"}, {"times", 2}},
            {{"kind", "xp_bonus"},
             {"mult", 2},
             {"scope", "kills"},
             {"cond_match", "all"},
             {"conds", {{{"attr", "rank"}, {"op", "above"}, {"a", 3}}, {{"attr", "score"}, {"op", "below"}, {"a", 5000}}}}}}},
          {"end", {{"kills", 500}, {"duration_min", 90}}},
          {"schedule", {{"days", {1, 3}}, {"from_min", 1080}, {"to_min", 1320}}}};
}

// The run of stage i has id 100 + i and lies in the first of that stage's two zones. Points fall
// by 15 a player, from 600 to 240, so the rows are already in order; the first ten have places 1
// to 10 and the rest 0.
json stageRun(int i) {
  json players = json::array();
  for (int k = 0; k < 25; ++k)
    players.push_back({{"player", 5000 + k}, {"name", fmt::format("Player {}", k + 1)}, {"points", 600 - k * 15},
                       {"place", k < 10 ? k + 1 : 0}, {"kills", 120 - k}, {"conquests", k % 3}, {"bonus_xp", 4800},
                       {"bonus_energy", k}, {"moves", 10 + k}, {"trains", 4}, {"settlers", k % 2}});
  return {{"id", 100 + i},
          {"stage", fmt::format("st{}", i)},
          {"zone", 1 + i % 5},
          {"started_ms", 1709640000000},
          {"active", true},
          {"kills", 120},
          {"conquests", 2},
          {"players", players},
          {"empires", {{{"tag", "NOR"}, {"name", "Northwatch"}, {"points", 900}, {"members", 12}, {"place", 1}}}}};
}

void runList(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] {
    desk::installConsoleWorlds();
    desk::installConsoleEvents();
  });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabWorlds;
  auto& t = *s.worlds;
  t.loaded = true;
  // The selection, the list and the detail must all name the same world, and so must the four
  // records below.
  t.sel = "w1";
  t.list = {{{"id", "w1"}, {"name", "Aldermoor"}, {"online", true}, {"closed", false}}};
  t.detail = json{{"world", t.list[0]}, {"staff", json::array()}, {"flagged", json::array()}};
  // The four records hold w1's replies, so the pop-up asks for nothing.
  desk::stagesState& st = desk::stagesOf(t);
  st.world = "w1";
  st.data = {{"age_days", 41.5}, {"defs", json::array()}, {"runs", json::array()}, {"types", json::array()}};
  for (int i = 0; i < 20; ++i) {
    st.data["defs"].push_back(listStage(i));
    st.data["runs"].push_back(stageRun(i));
    // The key ends in the run's id from stageRun. If the two numberings drift apart, the player
    // tables stay closed and the frame no longer measures them.
    desk::kit.open[fmt::format("stg.runp.{}", 100 + i)] = true;
  }
  // The three records have different types, so each pointer is cast to the shared base; a braced
  // list in a loop needs a single element type.
  for (desk::empireRecord* r : {static_cast<desk::empireRecord*>(&desk::invOf(t)),
                                static_cast<desk::empireRecord*>(&desk::hillOf(t)),
                                static_cast<desk::empireRecord*>(&desk::apocOf(t))}) {
    r->world = "w1";
    r->data = {{"events", json::array()}, {"history", json::array()}};
  }
  // The callback captures nothing: it takes the scene it is given and asks for the current world
  // on each draw.
  s.gpop = desk::adminPop{"w.events", "Events",
                          [](desk::adminScene& sc, desk::pane& q) { desk::drawEvents(sc, q, sc.worlds->world()); }};
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  // A request here would mean that one of the records did not count as loaded for w1.
  if (s.pending != 0) state.SkipWithError("the pop-up started a request while timed");
}

void BM_StageFormOwn(benchmark::State& state) { run(state, false); }
void BM_StageFormTotal(benchmark::State& state) { run(state, true); }
void BM_EventsListOpenRunsOwn(benchmark::State& state) { runList(state, false); }
void BM_EventsListOpenRunsTotal(benchmark::State& state) { runList(state, true); }

}  // namespace

// The functions sit in the unnamed namespace and can still be registered here, since their names
// are visible throughout this source file.
BENCHMARK(BM_StageFormOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFormTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsListOpenRunsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventsListOpenRunsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
