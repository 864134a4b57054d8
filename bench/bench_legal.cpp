// Frame cost of registration's legal step and of the community standards
// reader on a 1280 × 720 window, drawn headless each iteration as the loop
// draws the sign-in scene. Two figures each: our own code (layout, wrapping,
// widget logic, triangle lists) with the renderer's rasterising switched off,
// and the total with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/legal.h"
#include "internal/desk/start/login.h"

namespace {

using namespace qm;

void runFrames(benchmark::State& state, bool reader, bool raster) {
  if (!bench::headlessEngine(state)) return;
  desk::Game g;
  g.w = 1280;
  g.h = 720;
  desk::loginScene s;
  s.registering = true;
  s.legalStep = true;
  s.legal = std::make_unique<desk::legalBox>();
  s.legal->ticks = {true, false, true, false, true};
  s.legal->reader.open = reader;
  engine::Image screen = engine::Image::create(1280, 720);
  auto frame = [&] {
    s.draw(g, screen);
    desk::endFrame();
    g.frame++;
    // The reader scrolls a little every frame, so its visible rows change.
    if (reader) desk::kit.scroll(desk::standardsPaneID).y = static_cast<double>((g.frame * 7) % 900);
  };
  // The pointer over a link, so the hover colour is worked out too.
  bench::timeLoop(state, raster, screen, {660, 266}, frame, 1);
}

void BM_LegalStepOwnCode(benchmark::State& state) { runFrames(state, false, false); }
void BM_LegalStepWithRenderer(benchmark::State& state) { runFrames(state, false, true); }
void BM_StandardsReaderOwnCode(benchmark::State& state) { runFrames(state, true, false); }
void BM_StandardsReaderWithRenderer(benchmark::State& state) { runFrames(state, true, true); }

BENCHMARK(BM_LegalStepOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalStepWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardsReaderOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardsReaderWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
