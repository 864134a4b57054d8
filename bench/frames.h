// Timing frames of a screen for the desk's benchmarks: draw on a 1280 × 720
// screen with the pointer held still, after two frames that fill the wrap
// cache and the glyph atlas; without raster the renderer's rasterising is
// switched off, so that the figure is our own code's.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>

#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::bench {

inline void timeFrames(benchmark::State& state, bool raster,
                       const std::function<void(desk::Game&, engine::Image&)>& draw, desk::Game& g,
                       std::pair<int, int> pointer) {
  engine::Image screen = engine::Image::create(1280, 720);
  desk::uk = 1;
  desk::cursorPos = [pointer] { return pointer; };
  engine::testing::setSkipGeometry(!raster);
  auto drawFrame = [&] {
    screen.fill(desk::colBG);
    draw(g, screen);
    desk::endFrame();
  };
  for (int i = 0; i < 2; ++i) drawFrame();
  for (auto _ : state) {
    drawFrame();
    if (raster) benchmark::DoNotOptimize(screen.at(0, 0));  // waits for the renderer
  }
  engine::testing::setSkipGeometry(false);
  desk::cursorPos = desk::scaledCursor;
}

}  // namespace qm::bench
