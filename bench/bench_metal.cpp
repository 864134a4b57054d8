// Cost of the computed metal look: making one texture (a cache miss, paid
// once per kind, size and scale) and a frame of 60 bronze buttons and an
// iron panel from the cache, with the skin asked first and finding nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"

namespace {

using namespace qm;

void BM_MakeBronze(benchmark::State& state) {
  desk::uk = static_cast<double>(state.range(0));
  int w = static_cast<int>(160 * desk::uk), h = static_cast<int>(36 * desk::uk);
  for (auto _ : state) benchmark::DoNotOptimize(desk::makeBronze(desk::texBronze, w, h));
  desk::uk = 1;
}

void BM_MakeIronPanel(benchmark::State& state) {
  desk::uk = static_cast<double>(state.range(0));
  int w = static_cast<int>(480 * desk::uk), h = static_cast<int>(360 * desk::uk);
  for (auto _ : state) benchmark::DoNotOptimize(desk::makeIron(desk::texIronBox, w, h));
  desk::uk = 1;
}

void metalFrame(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  engine::Image screen = engine::Image::create(1280, 720);
  desk::uk = 1;
  desk::phoneStyle = desk::deskFrames = true;
  desk::cursorPos = [] { return std::pair{300, 300}; };
  auto frame = [&] {
    desk::drawIronPanel(screen, {20, 20, 1240, 680});
    for (int i = 0; i < 60; ++i) {
      desk::bronzeButton(screen, {40.0 + (i % 6) * 200, 40.0 + (i / 6) * 60, 180, 36}, "Button", i % 7 != 0,
                         i % 5 == 0, i % 9 == 0);
    }
    desk::endFrame();
  };
  screen.fill(desk::colBG);
  frame();  // fills the texture cache and the glyph atlas, rasterised
  bench::timeLoop(state, raster, screen, {300, 300}, frame, 0);
  desk::phoneStyle = desk::deskFrames = false;
}

void BM_MetalFrameOwnCode(benchmark::State& state) { metalFrame(state, false); }
void BM_MetalFrameWithRenderer(benchmark::State& state) { metalFrame(state, true); }

BENCHMARK(BM_MakeBronze)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeIronPanel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetalFrameOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetalFrameWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
