// Timing frames of a screen for the desk's benchmarks: draw on a 1280 × 720
// screen with the pointer held still, after two frames that fill the wrap
// cache and the glyph atlas; without raster the renderer's rasterising is
// switched off, so that the figure is our own code's.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>

#include "bench/headless.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::bench {

// Runs every draw the renderer still holds queued: reading a pixel makes SDL
// carry out its whole command list. Called at the end of each timed frame, so
// that a frame's figure holds the work it queued and none of another frame's.
inline void settle(engine::Image& screen) { benchmark::DoNotOptimize(screen.at(0, 0)); }

// Clears the screen before a timed frame. The clear is the renderer's work,
// so for our own code's figure it runs (and is carried out) outside the timing.
inline void clearScreen(benchmark::State& state, bool raster, engine::Image& screen) {
  if (raster) {
    screen.fill(desk::colBG);
    return;
  }
  state.PauseTiming();
  screen.fill(desk::colBG);
  settle(screen);
  state.ResumeTiming();
}

// Draws frame() `warm` times untimed on a cleared screen (they fill the wrap
// cache and the glyph atlas), then once an iteration: the screen cleared as
// clearScreen does, the frame's queued draws carried out inside the timing.
// With the rasteriser each frame, its clear too, goes through the engine's
// frame list as the client's loop draws it (QM_BENCH_LISTED=0: straight to
// the renderer); our own code's figure draws straight, as it always has.
template <class F>
void timeLoop(benchmark::State& state, bool raster, engine::Image& screen, F&& frame, int warm = 2) {
  engine::testing::setSkipGeometry(!raster);
  auto drawn = [&] {
    if (!raster) return frame();
    listedFrame lf;
    screen.fill(desk::colBG);
    frame();
  };
  for (int i = 0; i < warm; ++i) {
    if (!raster) screen.fill(desk::colBG);
    drawn();
  }
  settle(screen);
  for (auto _ : state) {
    if (!raster) clearScreen(state, raster, screen);
    drawn();
    settle(screen);
  }
  engine::testing::setSkipGeometry(false);
}

// The same with the pointer held still at `pointer`, the scaled cursor back after.
template <class F>
void timeLoop(benchmark::State& state, bool raster, engine::Image& screen, std::pair<int, int> pointer, F&& frame,
              int warm = 2) {
  desk::uk = 1;
  desk::cursorPos = [pointer] { return pointer; };
  timeLoop(state, raster, screen, frame, warm);
  desk::cursorPos = desk::scaledCursor;
}

inline void timeFrames(benchmark::State& state, bool raster,
                       const std::function<void(desk::Game&, engine::Image&)>& draw, desk::Game& g,
                       std::pair<int, int> pointer) {
  engine::Image screen = engine::Image::create(1280, 720);
  timeLoop(state, raster, screen, pointer, [&] {
    draw(g, screen);
    desk::endFrame();
  });
}

}  // namespace qm::bench
