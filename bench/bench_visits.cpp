// What a world visit leaves behind: the play scene of a seeded world entered
// and left three times, a different world each time, as a player going from
// the world list into a world and back would. Each visit draws whole frames
// with the map's drawing installed (the overview maps among it), in both
// projections, over several views until their ground is baked. The figures are
// the heap in use (MiB) before the first visit and after leaving each, and
// the engine's texture memory then; after the third the heap should be back
// within 10 % of the first visit's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/play_scene.h"
#include "bench/seeded_block.h"
#include "core/game/map.h"
#include "engine/engine.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "world/gen.h"

namespace {

using namespace qm;
using nlohmann::json;

double heapMiB() {
  const struct mallinfo2 mi = mallinfo2();
  return double(mi.uordblks + mi.hblkhd) / (1 << 20);
}

void visit(desk::Game& g, engine::Image& screen, const peer::GenWorld& w) {
  auto s = std::make_unique<desk::playScene>();
  bench::offlinePlay(*s, g);
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Castles = {game::XY{30, 30, 0}};
  s->me = me;
  (void)s->m->Apply("snapshot", bench::seededCastleSnapshot(w));
  (void)s->m->Apply("vision", json{{"type", "vision"}, {"rect", {-100, -100, 500, 400}},
                                   {"visible", {{0, 0, 120, 90}, {150, 100, 260, 200}}}}
                                  .dump());
  desk::applyLayout(g, s.get());
  const desk::rect R = desk::mapRectN(g);
  for (bool iso : {false, true}) {
    s->iso = iso;
    s->cell = desk::minCell(iso, R);
    for (int v = 0; v < 6; v++) {
      s->cx = 40 + 50 * v, s->cy = 40 + 35 * v;
      for (int i = 0; i < 200; i++) {
        screen.fill(desk::colBG);
        s->draw(g, screen);
        desk::endFrame();
        g.frame++;
        const desk::terrainArt* art = desk::lookTerrainArt(g);
        if (i > 2 && (!art || !art->busy())) break;
      }
    }
  }
  (void)screen.at(0, 0);
  s.reset();
  g.retired.clear();
}

void BM_EnterAndLeaveThreeWorlds(benchmark::State& state) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::deskFrames = true;
  desk::resetPlayHooks();
  desk::installMapDrawing();
  engine::Image screen = engine::Image::create(g.w, g.h);
  const peer::GenWorld worlds[3] = {peer::generateWorld(20261216), peer::generateWorld(7), peer::generateWorld(99)};
  for (auto _ : state) {
    malloc_trim(0);
    state.counters["heap_before_MiB"] = heapMiB();
    for (int i = 0; i < 3; i++) {
      visit(g, screen, worlds[i]);
      malloc_trim(0);
      const std::string n = std::to_string(i + 1);
      state.counters["heap_after_" + n + "_MiB"] = heapMiB();
      state.counters["textures_after_" + n + "_MiB"] = double(engine::imageMemory()) / (1 << 20);
    }
  }
  state.counters["third_over_first"] = state.counters["heap_after_3_MiB"] / state.counters["heap_after_1_MiB"];
}

BENCHMARK(BM_EnterAndLeaveThreeWorlds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
