// The empire areas of the map's territory overlay, a frame each on a 1600 ×
// 900 map at 10 px a cell: 200 areas from the world's list, and the list the
// client builds itself from 20,000 entities (200 of them headquarters and
// outposts) while no list from the world is held. Two figures each: our own
// code with the renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/catalog.h"
#include "core/game/errors.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine_testing.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace {

using namespace qm;
using nlohmann::json;

const char* const kRelations[] = {"member", "ally", "enemy", "neutral", "nature", "ruined", "admin", "rival"};

void runAreas(benchmark::State& state, bool raster, bool fromWorld) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installQueueMarks();
  desk::installEmpire();
  desk::playScene s;
  bench::offlinePlay(s, g);
  // No request leaves: a list was asked for just now.
  s.restFn = [](const game::Ctx&, std::string_view, std::string_view, const json*, json* out)
      -> std::expected<void, game::Failure> {
    *out = json::object();
    return {};
  };
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Empire = "E7";
  s.me = me;
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 6;
  cat->index();
  s.cat = cat;
  s.cx = 80, s.cy = 45, s.cell = 10;

  // 200 sites on a 20 × 10 grid across the view, of 40 empires.
  json ents = json::array();
  std::vector<desk::empArea> list;
  for (int i = 0; i < 200; ++i) {
    const int x = 4 + (i % 20) * 8, y = 4 + (i / 20) * 9;
    const std::string tag = "E" + std::to_string(i % 40);
    ents.push_back({{"id", 100 + i}, {"type", i % 5 ? 318 : 317}, {"class", "building"},
                    {"owner", 0xF0000001LL + i % 40}, {"x", x}, {"y", y}, {"name", "[" + tag + "] Outpost"},
                    {"hp", 2000}, {"max_hp", 2000}, {"level", 1}});
    list.push_back({tag, x, y, kRelations[i % 8]});
  }
  for (int i = 0; i < 19800; ++i)
    ents.push_back({{"id", 20000 + i}, {"type", 1 + i % 5}, {"class", i % 3 ? "building" : "nature"},
                    {"owner", i % 3 ? 2000 + i % 50 : 0}, {"x", (i * 37) % 1000}, {"y", (i * 91) % 1000},
                    {"hp", 100}, {"max_hp", 100}, {"level", 1}});
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  desk::empAreaState& a = desk::areasOf(s);
  a.at = std::chrono::steady_clock::now();
  if (fromWorld) {
    a.list = list;
    a.ok = true;
  }

  engine::Image screen = engine::Image::create(1600, 900);
  const desk::rect mapN{0, 0, 1600, 900};
  bench::timeLoop(
      state, raster, screen, {-1000, -1000},
      [&] {
        desk::mapDraw.drawTerritory(s, g, screen, mapN);
        desk::endFrame();
      },
      1);
  state.counters["areas"] = double(desk::empAreaList(s).size());
  state.counters["entities"] = double(s.m->Len());
  desk::resetPlayHooks();
}

void BM_AreasFromTheWorld200OwnCode(benchmark::State& state) { runAreas(state, false, true); }
void BM_AreasFromTheWorld200WithRenderer(benchmark::State& state) { runAreas(state, true, true); }
void BM_AreasFromTheMap20000OwnCode(benchmark::State& state) { runAreas(state, false, false); }
void BM_AreasFromTheMap20000WithRenderer(benchmark::State& state) { runAreas(state, true, false); }

}  // namespace

BENCHMARK(BM_AreasFromTheWorld200OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreasFromTheWorld200WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreasFromTheMap20000OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreasFromTheMap20000WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
