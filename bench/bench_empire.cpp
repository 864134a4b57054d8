// The Empire tab's cost, a frame each: the Members page of a 100-member
// roster with its invitations, the Buildings page of six structures, and the
// empire placement over 20,000 entities (the build menu and the ghost under
// the cursor); and the multi-line text area holding 3,500 characters while a
// character is typed every frame (its layout made again each time). Two
// figures for the screens: our own code with the renderer's rasterising
// switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "bench/desk_game.h"
#include "bench/empire_window.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine_testing.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace {

using namespace qm;
using nlohmann::json;

// The social window open on the Empire tab at a page, with the replies held.
json empireOf(int members) {
  json roster = json::array(), invites = json::array();
  for (int i = 0; i < members; ++i)
    roster.push_back({{"player", 5000 + i}, {"handle", "member " + std::to_string(i)}, {"leader", i == 0},
                      {"powers", i % 3 == 0 ? "IDK" : i % 3 == 1 ? "R" : ""}, {"score", 1000 + i * 37}});
  for (int i = 0; i < 8; ++i)
    invites.push_back({{"player", 9000 + i}, {"handle", "guest " + std::to_string(i)}, {"sender", "member 0"},
                       {"at", 1765000000 + i * 600}});
  return {{"empire",
           {{"tag", "IRON"}, {"name", "Iron Pact"}, {"is_leader", true}, {"my_powers", "IDKFPX"}, {"leader", "member 0"},
            {"members", members}, {"score", 90000}, {"power", 5400}, {"roster", roster}, {"invites", invites},
            {"changes", json::array()}}}};
}

json sixStructures() {
  json st = json::array();
  const char* states[] = {"standing", "standing", "ruins", "rebuilding", "standing", "ruins"};
  for (int i = 0; i < 6; ++i)
    st.push_back({{"id", 9001 + i}, {"kind", i == 0 ? "hq" : "outpost"}, {"state", states[i]}, {"zone", 1 + i},
                  {"x", 100 + i * 20}, {"y", 90 + i * 7}, {"hp", 1500}, {"max_hp", 2000}, {"rebuild_at", 0},
                  {"rebuild_cost", {{"food", 1000}, {"iron", 1000}, {"gold", 400}, {"wood", 1000}}}});
  return {{"enabled", true}, {"members", 100}, {"min_members", 3}, {"xp", 125000},
          {"pool", {{"food", 12000}, {"iron", 300}, {"gold", 35}, {"wood", 7}}},
          {"capacity", {{"food", 50000}, {"iron", 50000}, {"gold", 50000}, {"wood", 50000}}},
          {"rebuild_seconds", 3600}, {"promote_ready_at", 0}, {"can_found_outpost", true},
          {"outpost_cost", {{"food", 500}, {"iron", 500}, {"gold", 200}, {"wood", 500}}}, {"structures", st}};
}

void runPage(benchmark::State& state, bool raster, const std::string& page, const json& reply, const json& bld) {
  bench::empireWindow w(state);
  if (!w.ok) return;
  desk::Game& g = w.g;
  desk::playScene& s = w.s;
  desk::applyLayout(g, &s);
  bench::openEmpireTab(s, page, reply, bld);
  bench::timeSocial(state, raster, g, s);
}

void BM_EmpireMembers100OwnCode(benchmark::State& state) { runPage(state, false, "members", empireOf(100), nullptr); }
void BM_EmpireMembers100WithRenderer(benchmark::State& state) {
  runPage(state, true, "members", empireOf(100), nullptr);
}
void BM_EmpireBuildings6OwnCode(benchmark::State& state) {
  runPage(state, false, "buildings", empireOf(4), sixStructures());
}
void BM_EmpireBuildings6WithRenderer(benchmark::State& state) {
  runPage(state, true, "buildings", empireOf(4), sixStructures());
}

// The build menu of the selected headquarters and the ghost under the
// cursor, over 20,000 entities.
void runPlacement(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installEmpire();
  desk::playScene s;
  bench::offlinePlay(s, g);
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 6;
  cat->index();
  s.cat = cat;
  bench::ironCrowd(s);
  json menu = json::array();
  for (int t : {319, 320, 321, 322, 323, 324, 331, 332, 333, 334, 325, 326})
    menu.push_back({{"type", t}, {"name", "Empire building " + std::to_string(t)}, {"desc", "What it does."},
                    {"cost", {{"food", 100 * (t % 7)}, {"gold", 10}}}});
  desk::panelOf(s).soc.emp.bld =
      json{{"enabled", true}, {"can_build", true}, {"menu", menu}, {"build_seconds", 5400},
           {"pool", {{"food", 400}, {"iron", 0}, {"gold", 35}, {"wood", 0}}},
           {"structures", json::array({{{"id", 9001}, {"kind", "hq"}, {"state", "standing"}}})}}
          .dump();
  desk::applyLayout(g, &s);
  desk::empireOf(s).build = desk::empOptions(s)[319];
  const desk::rect M = desk::mapRect(g);
  const desk::pt at = s.screenOf(503, 502, M);
  desk::buildOf(s).fakeCursor = std::pair{int(at.x), int(at.y)};
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gg, engine::Image& screen) {
        desk::drawEmpireBuildMenu(s, gg, screen);
        desk::drawEmpireGhost(s, gg, screen, M);
        s.nav.buildTip = nullptr;
      },
      g, {int(at.x), int(at.y)});
  state.counters["entities"] = double(s.m->Len());
  desk::resetPlayHooks();
}

void BM_EmpirePlacement20000OwnCode(benchmark::State& state) { runPlacement(state, false); }
void BM_EmpirePlacement20000WithRenderer(benchmark::State& state) { runPlacement(state, true); }

// One frame of typing into a text area of 3,500 characters: the insertion,
// the layout made again for the changed text, and the drawing. Without
// raster the renderer's rasterising is switched off (as timeFrames does), so
// that the figure is our own code's.
void runTextArea(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  engine::Image screen = engine::Image::create(1600, 900);
  desk::textArea a;
  a.focused = true;
  std::string base;
  while (base.size() < 3500)
    base += "The caravan reached the ford before dusk, and the scouts rode on to the hills. ";
  base.resize(3500);
  a.text = base;
  const desk::rect box{40, 40, 900, 600};
  a.draw(screen, true, box);
  bench::settle(screen);
  engine::testing::setSkipGeometry(!raster);
  const char32_t typed[] = {U'x'};
  for (auto _ : state) {
    a.ed.caret = a.ed.anchor = 1750;
    a.ed.insert(a.text, typed, 0);
    a.draw(screen, true, box);
    bench::settle(screen);
    // Back to the same text for the next frame, as the editor's own change.
    a.text = base;
    a.ed.seen = base;
  }
  engine::testing::setSkipGeometry(false);
  state.counters["characters"] = 3500;
}

void BM_TextArea3500TypedOwnCode(benchmark::State& state) { runTextArea(state, false); }
void BM_TextArea3500TypedWithRenderer(benchmark::State& state) { runTextArea(state, true); }

}  // namespace

BENCHMARK(BM_EmpireMembers100OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmpireMembers100WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmpireBuildings6OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmpireBuildings6WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmpirePlacement20000OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmpirePlacement20000WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextArea3500TypedOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextArea3500TypedWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
