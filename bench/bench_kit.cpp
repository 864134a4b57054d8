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
#include "bench/kit_pane.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;

void runFrames(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  engine::Image screen = engine::Image::create(1280, 720);
  const std::vector<std::string>& rows = bench::paneRows();
  int frame = 0;
  bench::timeLoop(state, raster, screen, {300, 300}, [&] { bench::drawPane(screen, rows, frame++); }, 1);
}

void BM_KitPaneOwnCode(benchmark::State& state) { runFrames(state, false); }
void BM_KitPaneWithRenderer(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(BM_KitPaneOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitPaneWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
