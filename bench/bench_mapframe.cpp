// The busiest map frame, headless at 1600 × 900: the map pass alone over the
// seeded world's dense block at the largest visible area (the smallest zoom),
// in both projections, with fog in force and every cache warm. Figures: our
// own code with the renderer's rasterising switched off, the total with it,
// the fog layer alone, and the first frame after a jump to unseen ground;
// panning, by fractions of a pixel and as the arrow keys pan.
// Goal: at most 1.7 ms of own CPU per frame. Last, a pan over the whole world:
// the ground pictures baked by then and their memory.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/frames.h"
#include "bench/headless.h"
#include "bench/seeded_block.h"
#include "core/game/map.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/map/fog.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "world/gen.h"

namespace {

using namespace qm;
using nlohmann::json;

const peer::GenWorld& seededWorld() {
  static const peer::GenWorld w = peer::generateWorld(20261216);
  return w;
}

struct benchMap {
  desk::Game g;
  desk::playScene s;
  engine::Image screen;
  desk::rect R{0, 0, 1600, 900};
  bool ok = false;

  explicit benchMap(bool iso) {
    if (!bench::headlessEngine()) return;
    g.w = g.nw = 1600;
    g.h = g.nh = 900;
    auto a = desk::LoadAssets();
    if (!a) return;
    g.assets = *a;
    desk::uk = 1;
    desk::resetPlayHooks();
    desk::installMapDrawing();
    s.g = &g;
    (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", bench::seededBlockEntities(seededWorld())}}.dump());
    // ada's sight: her corner of the world; the rest lies under fog.
    (void)s.m->Apply("vision", json{{"type", "vision"}, {"rect", {-100, -100, 500, 400}},
                                    {"visible", {{0, 0, 45, 40}, {60, 10, 90, 30}}}}.dump());
    s.iso = iso;
    s.cx = 30, s.cy = 30;
    s.cell = desk::minCell(iso, R);
    screen = engine::Image::create(1600, 900);
    screen.fill(desk::colBG);
    ok = true;
  }
  // The pass covers the whole screen: no clearing between frames.
  void frame() {
    desk::applyLook(g, false, "summer", s.iso);
    {
      bench::listedFrame lf;  // as the client's loop draws every frame
      s.drawMap(g, screen, R);
    }
    g.frame++;
  }
  // Frames until every ground picture of the view is baked.
  void warm() {
    for (int i = 0; i < 400; i++) {
      frame();
      if (!desk::lookTerrainArt(g)->busy()) break;
    }
    frame();
  }
};

void mapFrame(benchmark::State& state, bool iso, bool raster) {
  benchMap b(iso);
  if (!b.ok) {
    state.SkipWithError("the engine or the art did not start");
    return;
  }
  b.warm();
  bench::settle(b.screen);
  engine::testing::setSkipGeometry(!raster);
  for (auto _ : state) {
    b.frame();
    bench::settle(b.screen);  // carries out what the frame queued
  }
  engine::testing::setSkipGeometry(false);
  state.counters["cell"] = b.s.cell;
}

// The map frame while the camera moves: a quarter of a cell right and an
// eighth down each frame, back every eighth frame, so that no resting layer
// serves and every cell is drawn; each of the eight places warmed first, so
// that no ground picture is baked while timing.
void panFrame(benchmark::State& state, bool iso, bool raster) {
  benchMap b(iso);
  if (!b.ok) {
    state.SkipWithError("the engine or the art did not start");
    return;
  }
  auto place = [&b](int i) { b.s.cx = 30 + 0.25 * (i % 8), b.s.cy = 30 + 0.125 * (i % 8); };
  for (int i = 0; i < 8; i++) {
    place(i);
    b.warm();
  }
  bench::settle(b.screen);
  engine::testing::setSkipGeometry(!raster);
  int i = 0;
  const int64_t own = engine::testing::ownCopies(), stretches = engine::testing::ownStretches();
  for (auto _ : state) {
    place(++i);
    b.frame();
    bench::settle(b.screen);
  }
  engine::testing::setSkipGeometry(false);
  state.counters["cell"] = b.s.cell;
  // Copies a frame blended by the engine rather than copied by SDL one by
  // one, and the fog's layer stretched by it as it is blended.
  state.counters["own_copies"] =
      benchmark::Counter(double(engine::testing::ownCopies() - own), benchmark::Counter::kAvgIterations);
  state.counters["own_stretches"] =
      benchmark::Counter(double(engine::testing::ownStretches() - stretches), benchmark::Counter::kAvgIterations);
}

// The map frame while the camera moves as the arrow keys move it sideways,
// 21 pixels a frame at this zoom: eight frames right, eight back, each place
// warmed first. The resting ground shifts along and only the strip it
// uncovers is drawn.
void keyPanFrame(benchmark::State& state, bool raster) {
  benchMap b(true);
  if (!b.ok) {
    state.SkipWithError("the engine or the art did not start");
    return;
  }
  const double k = 14 / b.s.cell;  // the keys' step: 14 pixels over the cell, 1.5 times that sideways
  auto place = [&b, k](int i) {
    const int at = i % 16 < 8 ? i % 16 : 16 - i % 16;
    b.s.cx = 30 + k * at, b.s.cy = 30 - k * at;
  };
  for (int i = 0; i < 8; i++) {
    place(i);
    b.warm();
  }
  place(0);
  b.warm();
  bench::settle(b.screen);
  engine::testing::setSkipGeometry(!raster);
  int i = 0;
  const uint64_t shifted = desk::viewGround(true).layersShifted;
  for (auto _ : state) {
    place(++i);
    b.frame();
    bench::settle(b.screen);
  }
  engine::testing::setSkipGeometry(false);
  state.counters["shifted"] = benchmark::Counter(double(desk::viewGround(true).layersShifted - shifted),
                                                 benchmark::Counter::kAvgIterations);
}

// The fog alone, at rest (its layer painted at each step of the clouds'
// clock) or while the camera moves as in panFrame (painted every frame).
void fogOnly(benchmark::State& state, bool iso, bool pan = false) {
  benchMap b(iso);
  if (!b.ok) {
    state.SkipWithError("the engine or the art did not start");
    return;
  }
  b.frame();
  engine::testing::setSkipGeometry(true);
  int i = 0;
  for (auto _ : state) {
    if (pan) i++, b.s.cx = 30 + 0.25 * (i % 8), b.s.cy = 30 + 0.125 * (i % 8);
    desk::drawFog(b.s, b.g, b.screen, b.R);
    b.g.frame++;
    bench::settle(b.screen);
  }
  engine::testing::setSkipGeometry(false);
}

// Each frame jumps to ground not drawn before: new blends (at most the
// budget), new water pieces, a new sort; the renderer's rasterising off.
void afterJump(benchmark::State& state, bool iso) {
  benchMap b(iso);
  if (!b.ok) {
    state.SkipWithError("the engine or the art did not start");
    return;
  }
  b.warm();
  engine::testing::setSkipGeometry(true);
  int i = 0;
  for (auto _ : state) {
    b.s.cx = 60 + (i * 53) % 300, b.s.cy = 50 + (i * 37) % 200;
    i++;
    b.frame();
    bench::settle(b.screen);
  }
  engine::testing::setSkipGeometry(false);
}

// The camera crosses the whole world a view at a time, each view drawn until
// its ground is baked; what the art keeps then is the figure.
void panWorld(benchmark::State& state, bool iso) {
  benchMap b(iso);
  if (!b.ok) {
    state.SkipWithError("the engine or the art did not start");
    return;
  }
  engine::testing::setSkipGeometry(true);
  const auto& w = seededWorld();
  const double stepX = b.R.w / (iso ? desk::isoScale * b.s.cell : b.s.cell) / 2;
  const double stepY = b.R.h / (iso ? desk::isoScale * b.s.cell / 2 : b.s.cell) / 2;
  for (auto _ : state)
    for (double y = 0; y < w.height + stepY; y += stepY)
      for (double x = 0; x < w.width + stepX; x += stepX) {
        b.s.cx = x, b.s.cy = y;
        b.warm();
      }
  engine::testing::setSkipGeometry(false);
  const auto art = desk::lookTerrainArt(b.g);
  // The art is shared by the projections: this one's pictures set the top bit or not.
  double bytes = 0, pictures = 0;
  for (const auto& [key, img] : art->ground)
    if ((key >> 31 != 0) == iso) bytes += 4.0 * img.width() * img.height(), pictures++;
  state.counters["pictures"] = pictures;
  state.counters["MiB"] = bytes / (1 << 20);
}

void BM_MapFrameFlatOwnCode(benchmark::State& s) { mapFrame(s, false, false); }
void BM_MapFrameFlatWithRenderer(benchmark::State& s) { mapFrame(s, false, true); }
// The outlines of seven castles' areas over the isometric map at cell 48
// (the tour's view at 1920 × 1080: the player's own area and the empire's
// around it), each a diamond of 11 × 11 cells, 938 × 470 pixels; the colour
// changes every frame, so that the frame list rasterises them each time.
// With shape tiles (each side a tile of its own) and without (the
// triangles the whole outline went to SDL as, being wider than a tile).
// fresh: the map's first frame over those areas, every side's tile made
// anew each frame (two colours new each frame: the player's own area and
// the empire's six), filled by the engine or by SDL as before.
void areaOutlines(benchmark::State& state, bool tiles, bool fresh = false, bool ownFill = true) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  desk::playScene s;
  s.g = &g;
  s.iso = true;
  s.cx = 30, s.cy = 30, s.cell = 48;
  const desk::rect R{0, 0, 1920, 1080};
  engine::Image screen = engine::Image::create(1920, 1080);
  screen.fill(desk::colBG);
  const int at[7][2] = {{0, 0}, {-10, 0}, {10, 0}, {0, -10}, {0, 10}, {-10, -10}, {10, 10}};
  engine::testing::setShapeTiles(tiles);
  engine::testing::setOwnTileFill(ownFill);
  uint8_t a = 160;
  uint32_t n = 0;
  const int64_t bakes = engine::testing::shapeTileBakes();
  for (auto _ : state) {
    {
      bench::listedFrame lf;
      const desk::RGBA own = fresh ? desk::RGBA{uint8_t(n), uint8_t(n >> 8), 200, 200} : desk::RGBA{124, 194, 106, a};
      const desk::RGBA empire = fresh ? desk::RGBA{uint8_t(n), 60, uint8_t(n >> 8), 160} : own;
      n++;
      for (const auto& p : at)
        desk::strokeSquare(s, screen, &p == at ? own : empire, R, 30 + p[0], 30 + p[1], 5.5, 1.5);
    }
    a = a == 160 ? 161 : 160;
    bench::settle(screen);
  }
  state.counters["tiles_made"] =
      benchmark::Counter(double(engine::testing::shapeTileBakes() - bakes), benchmark::Counter::kAvgIterations);
  engine::testing::setOwnTileFill(true);
  engine::testing::setShapeTiles(true);
}
void BM_AreaOutlinesIso(benchmark::State& s) { areaOutlines(s, true); }
void BM_AreaOutlinesIsoAsTriangles(benchmark::State& s) { areaOutlines(s, false); }
void BM_AreaOutlinesIsoFirstFrame(benchmark::State& s) { areaOutlines(s, true, true); }
void BM_AreaOutlinesIsoFirstFrameSdlFill(benchmark::State& s) { areaOutlines(s, true, true, false); }
void BM_MapFrameIsoOwnCode(benchmark::State& s) { mapFrame(s, true, false); }
void BM_MapFrameIsoWithRenderer(benchmark::State& s) { mapFrame(s, true, true); }
void BM_MapFrameIsoPanOwnCode(benchmark::State& s) { panFrame(s, true, false); }
void BM_MapFrameIsoPanWithRenderer(benchmark::State& s) { panFrame(s, true, true); }
void BM_MapFrameIsoKeyPanOwnCode(benchmark::State& s) { keyPanFrame(s, false); }
void BM_MapFrameIsoKeyPanWithRenderer(benchmark::State& s) { keyPanFrame(s, true); }
void BM_FogFlat(benchmark::State& s) { fogOnly(s, false); }
void BM_FogIso(benchmark::State& s) { fogOnly(s, true); }
void BM_FogFlatPan(benchmark::State& s) { fogOnly(s, false, true); }
void BM_FogIsoPan(benchmark::State& s) { fogOnly(s, true, true); }
void BM_FirstFrameAfterJumpFlat(benchmark::State& s) { afterJump(s, false); }
void BM_FirstFrameAfterJumpIso(benchmark::State& s) { afterJump(s, true); }

void BM_PanWholeWorldFlat(benchmark::State& s) { panWorld(s, false); }
void BM_PanWholeWorldIso(benchmark::State& s) { panWorld(s, true); }

BENCHMARK(BM_MapFrameFlatOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameFlatWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameIsoOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameIsoWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameIsoPanOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameIsoPanWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameIsoKeyPanOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFrameIsoKeyPanWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaOutlinesIso)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaOutlinesIsoAsTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaOutlinesIsoFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaOutlinesIsoFirstFrameSdlFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FogFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FogIso)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FogFlatPan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FogIsoPan)->Unit(benchmark::kMillisecond);
// Jumps to 30 spots apart, so that each first frame meets ground not baked yet.
BENCHMARK(BM_FirstFrameAfterJumpFlat)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FirstFrameAfterJumpIso)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PanWholeWorldFlat)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PanWholeWorldIso)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
