// Frame cost of the widget kit: one pane of 500 text rows with a button row
// after every tenth, drawn headless each iteration, as a console page would.
// Two figures: our own code (layout, widget logic, triangle lists) with the
// renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;

void drawFrame(engine::Image& screen, int frame) {
  screen.fill(desk::colBG);
  desk::pane p = desk::beginPane(screen, "bench", {20, 20, 640, 680});
  for (int i = 0; i < 500; ++i) {
    p.body("Row " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog near the river bank");
    if (i % 10 == 9) {
      p.button("Open");
      p.button("Details", true, "good");
      p.button("Remove", i % 20 == 19, "danger");
      p.nl();
    }
  }
  p.end();
  desk::kit.endFrame();
  desk::endFrame();
  // Scrolls a little every frame so the visible rows change as they would.
  desk::kit.scroll("bench").y = (frame * 7) % 8000;
}

void runFrames(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  engine::Image screen = engine::Image::create(1280, 720);
  desk::uk = 1;
  desk::cursorPos = [] { return std::pair{300, 300}; };
  engine::testing::setSkipGeometry(!raster);
  int frame = 0;
  drawFrame(screen, frame++);  // fills the wrap cache and the glyph atlas
  for (auto _ : state) {
    drawFrame(screen, frame++);
    if (raster) benchmark::DoNotOptimize(screen.at(0, 0));  // waits for the renderer
  }
  engine::testing::setSkipGeometry(false);
  desk::cursorPos = desk::scaledCursor;
}

void BM_KitPaneOwnCode(benchmark::State& state) { runFrames(state, false); }
void BM_KitPaneWithRenderer(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(BM_KitPaneOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitPaneWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
