// Frame cost of rich text: a world message of 2,000 lines (words, a web
// link, a social-window link and a coordinate on every line) laid out once
// for a 600-pixel body and drawn scrolled each frame, as the welcome window
// does. Drawing visits only what the body shows, so the figure should not
// grow with the message. Two figures: our own code with the renderer's
// rasterising switched off, and the total with it. A third times the
// layout, which runs again only when the width or a picture changes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/frames.h"
#include "bench/headless.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"

namespace {

using namespace qm;

std::string message(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "Day " + std::to_string(i) + ": read [the rules](https://example.com/rules/" + std::to_string(i) +
         "), ask in [chat](app:chat) or meet us at {" + std::to_string(i % 500) + ", -" + std::to_string(i % 300) +
         "} before the gates close.\n";
  return s;
}

void runFrames(benchmark::State& state, bool raster) {
  if (!bench::headlessEngine(state)) return;
  engine::Image screen = engine::Image::create(1280, 720);
  desk::uk = 1;  // the layout's scale
  desk::richHost host;
  const auto lines = desk::parseRich(message(2000));
  const desk::rect body{40, 40, 600, 400};
  auto [blocks, total] = host.richLayout(lines, body.w - 12);
  int frame = 0;
  bench::timeLoop(
      state, raster, screen, {300, 300},
      [&] {
        const double scroll = static_cast<double>((frame++ * 13) % static_cast<int>(total - body.h));
        host.drawRich(screen, lines, blocks, true, body, scroll);
        desk::endFrame();
      },
      0);
}

void BM_RichOwnCode(benchmark::State& state) { runFrames(state, false); }
void BM_RichWithRenderer(benchmark::State& state) { runFrames(state, true); }

void BM_RichLayout(benchmark::State& state) {
  if (!bench::headlessEngine(state)) return;
  desk::richHost host;
  const auto lines = desk::parseRich(message(2000));
  for (auto _ : state) benchmark::DoNotOptimize(host.richLayout(lines, 588));
}

BENCHMARK(BM_RichOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
