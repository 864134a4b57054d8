// Frame cost of the widget kit: one pane of 500 text rows with a button row
// after every tenth, drawn headless each iteration, as a console page would.
// The rows' texts are made before the timing. Two figures: our own code
// (layout, widget logic, triangle lists) with the renderer's rasterising
// switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;

// The rows' texts, made once: building them is the workload's, not the kit's.
std::vector<std::string> makeRows() {
  std::vector<std::string> rows;
  rows.reserve(500);
  for (int i = 0; i < 500; ++i)
    rows.push_back("Row " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog near the river bank");
  return rows;
}

void drawFrame(engine::Image& screen, const std::vector<std::string>& rows, int frame) {
  desk::pane p = desk::beginPane(screen, "bench", {20, 20, 640, 680});
  for (size_t i = 0; i < rows.size(); ++i) {
    p.body(rows[i]);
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
  const std::vector<std::string> rows = makeRows();
  engine::testing::setSkipGeometry(!raster);
  int frame = 0;
  screen.fill(desk::colBG);
  drawFrame(screen, rows, frame++);  // fills the wrap cache and the glyph atlas
  bench::settle(screen);
  for (auto _ : state) {
    bench::clearScreen(state, raster, screen);
    drawFrame(screen, rows, frame++);
    bench::settle(screen);  // carries out what the frame queued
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
