// Frame cost of the pane table: a chart of two series over 120 points, then
// a table of 1,000 rows (text, a number, a link and a button per row, every
// other row shaded) in a scrolling pane with its scroll bar, drawn headless
// each iteration, as a console list would. Two figures: our own code
// (layout, wrapping through the cache, widget logic, triangle lists) with
// the renderer's rasterising switched off, and the total with it.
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
#include "internal/desk/kit/table.h"

namespace {

using namespace qm;

struct workload {
  std::vector<desk::trow> rows;
  std::vector<int64_t> times;
  std::vector<desk::chartSeries> series;
};

workload makeWorkload() {
  workload w;
  w.rows.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    desk::trow r;
    r.cells.push_back({.t = "Player " + std::to_string(i) + " of the northern realm"});
    r.cells.push_back({.t = std::to_string(i * 37 % 10000)});
    r.cells.push_back({.t = "Profile", .link = true});
    r.cells.push_back({.t = "Message", .btn = true});
    r.alt = i % 2 == 1;
    w.rows.push_back(std::move(r));
  }
  w.series = {{"online", {}, {}}, {"queued", {}, {}}};
  for (int j = 0; j < 120; ++j) {
    w.times.push_back(int64_t{1'700'000'000'000} + j * 60'000);
    w.series[0].values.push_back(500 + (j * 13) % 200);
    w.series[1].values.push_back((j * 7) % 50);
  }
  return w;
}

void drawFrame(engine::Image& screen, const workload& w, int frame) {
  desk::pane p = desk::beginPane(screen, "bench.table", {20, 20, 700, 680});
  p.chart("Players", w.times, w.series, [](double v) { return std::to_string(static_cast<int>(v)); }, 100);
  p.nl();
  p.table({"Name", "Score", "", ""}, {0.5, 0.2, 0.15, 0.15}, w.rows);
  p.end();
  desk::kit.endFrame();
  desk::endFrame();
  // Scrolls a little every frame so the visible rows change as they would.
  desk::kit.scroll("bench.table").y = (frame * 7) % 29000;
}

void runFrames(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  engine::Image screen = engine::Image::create(1280, 720);
  workload w = makeWorkload();
  int frame = 0;
  // Two untimed frames fill the wrap cache and the glyph atlas for every row.
  bench::timeLoop(state, raster, screen, {300, 300}, [&] { drawFrame(screen, w, frame++); });
}

void BM_TableOwnCode(benchmark::State& state) { runFrames(state, false); }
void BM_TableWithRenderer(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(BM_TableOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
