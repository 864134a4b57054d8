// The map frame with troops on their way and relation outlines, headless at
// 1600 × 900, in the flat pass (the isometric pass calls the same
// layers), at cell size 12 (rings and outlines both
// drawn): a dense block of units every one on the move, 300 reservations
// with their cached tiers (a third of them threats), 400 foreign owners
// each with a castle and a known relation, and the Ruined guards' walk. Two
// figures each: our own code with the renderer's rasterising switched off,
// and the total with it. Goal: own code at most 1.7 ms a frame.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "bench/headless.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/tutorial/hints.h"

namespace {

using namespace qm;
using nlohmann::json;

void runMarkers(benchmark::State& state, bool iso, bool raster, bool layers = true) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  if (layers) desk::installMapDrawing();

  desk::playScene s;
  bench::offlinePlay(s, g);
  s.iso = iso;
  s.cx = 500, s.cy = 500;
  s.cell = 12;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Castles = {game::XY{500, 500, 0}, game::XY{520, 490, 0}};
  s.me = me;
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 5;
  cat->Book.Castle.Padding = 3;
  cat->Objects[99].Role = "castle";
  cat->index();
  s.cat = cat;
  desk::applyLayout(g, &s);
  const desk::rect R = desk::mapRectN(g);

  json ents = json::array();
  int64_t id = 1;
  // The dense block: a unit on every cell of 40 × 40, all moving.
  for (int y = 480; y < 520; y++)
    for (int x = 470; x < 510; x++)
      ents.push_back({{"id", id++}, {"type", 76}, {"class", "unit"}, {"owner", 2000 + (x + y) % 400}, {"x", x}, {"y", y},
                      {"move", {{"to_x", x + 30}, {"to_y", y}, {"arrives_at", 4102444800000}}}});
  // 300 reservations, some in the castles' areas.
  std::vector<int64_t> resv;
  for (int i = 0; i < 300; i++) {
    const int x = 495 + i % 30, y = 485 + i / 30 * 3;
    resv.push_back(id);
    ents.push_back({{"id", id++}, {"type", i % 10 == 0 ? 300 : 76}, {"class", "reservation"},
                    {"owner", i % 10 == 0 ? 0 : 2000 + i}, {"x", x}, {"y", y}, {"ready_at", 4102444800000}});
  }
  // 400 owners with a castle each around the block.
  for (int i = 0; i < 400; i++)
    ents.push_back({{"id", id++}, {"type", 99}, {"class", "building"}, {"owner", 2000 + i},
                    {"x", 440 + (i % 40) * 3}, {"y", 460 + (i / 40) * 8}});
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());

  const char* words[] = {"ally", "enemy", "member", "admin"};
  desk::relState& rs = desk::relsOf(s);
  const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
  for (int i = 0; i < 400; i++) {
    rs.rel[2000 + i] = words[i % 4];
    rs.at[2000 + i] = later;
  }
  desk::markerBook& mb = desk::marksOf(s);
  for (size_t i = 0; i < resv.size(); i++) {
    desk::markerState& st = mb.markers[resv[i]];
    st.info = desk::markerInfo{};
    st.info->Tier = i % 10 == 0 ? "ruined" : i % 3 == 0 ? "other" : "ally";
    st.at = later;
  }

  engine::Image screen = engine::Image::create(g.w, g.h);
  engine::testing::setSkipGeometry(!raster);
  auto frame = [&](bool clear) {
    mb.threatAt.reset();  // the threat pass every frame (it runs every 0.5 s)
    if (layers) desk::updateThreats(s);
    {
      bench::listedFrame lf;  // as the client's loop draws every frame, its clear too
      if (clear) screen.fill(desk::colBG);
      s.drawMap(g, screen, R);
      desk::endFrame();
    }
    g.frame++;
  };
  frame(true);
  bench::settle(screen);
  const int64_t tilesBefore = engine::testing::shapeTileBakes();
  for (auto _ : state) {
    if (!raster) bench::clearScreen(state, raster, screen);  // outside the timing
    frame(raster);
    bench::settle(screen);  // carries out what the frame queued
  }
  // Shapes rasterised into tiles a frame (the rings turn, so each frame has its own).
  state.counters["tiles_made"] = benchmark::Counter(double(engine::testing::shapeTileBakes() - tilesBefore),
                                                    benchmark::Counter::kAvgIterations);
  state.counters["entities"] = double(s.m->Len());
  state.counters["threats"] = double(mb.threatMarkers.size());
  engine::testing::setSkipGeometry(false);
}

// The same frame without this room's layers: the map pass's own share.
void BM_MarkersFlatBaseline(benchmark::State& st) { runMarkers(st, false, false, false); }
void BM_MarkersFlatOwnCode(benchmark::State& st) { runMarkers(st, false, false); }
void BM_MarkersFlatWithRenderer(benchmark::State& st) { runMarkers(st, false, true); }

BENCHMARK(BM_MarkersFlatBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersFlatOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersFlatWithRenderer)->Unit(benchmark::kMillisecond);

// One hints scan over 20,000 entities in view: two anchor hints that wait for
// an object none of them is, so every scan walks them all (the worst case),
// with the castle list rebuilt first. Goal: under 2 ms.
void BM_HintsScan(benchmark::State& state) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::playScene s;
  s.g = &g;
  s.cx = 500, s.cy = 500;
  s.cell = 12;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Castles = {game::XY{500, 500, 0}};
  s.me = me;
  s.cat = std::make_shared<game::Catalog>();
  s.cat->Book.Castle.Radius = 5;
  desk::applyLayout(g, &s);
  json ents = json::array();
  int64_t id = 1;
  for (int y = 0; y < 125; y++)
    for (int x = 0; x < 160; x++) {
      const bool castle = (x * 7 + y) % 97 == 0;
      ents.push_back({{"id", id++}, {"type", castle ? 99 : 76}, {"class", castle ? "building" : "unit"},
                      {"owner", 2000 + (x + y) % 400}, {"x", 420 + x}, {"y", 440 + y}});
    }
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  desk::hintDef a;
  a.ID = "kobold";
  a.Mode = "anchor";
  a.On = "unit_seen";
  a.Names = {"Kobold"};
  a.Scope = "near";
  desk::hintDef b = a;
  b.ID = "colossus";
  b.Roles = {"monster"};
  b.Names.clear();
  b.Scope = "";
  desk::hintCatOf(g).list = {a, b};
  desk::hintCatOf(g).at = std::chrono::steady_clock::now();  // fetched: no request
  auto t = std::chrono::steady_clock::now();
  desk::hintsNow = [&] { return t; };
  for (auto _ : state) {
    t += std::chrono::seconds(1);
    desk::hintsTick(s);
  }
  desk::hintsNow = nullptr;
  state.counters["entities"] = double(s.m->Len());
  state.counters["castles"] = double(desk::hintsOf(s).castles.size());
}
BENCHMARK(BM_HintsScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
