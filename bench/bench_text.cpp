// Frame cost of plain text in the engine: 500 labels of the built-in font at
// 14 px drawn headless each iteration. Two figures: the engine's own work
// (shaping from the cache, glyph quads, triangle lists) with the renderer's
// rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/embed.h"
#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "engine/text.h"

// The built-in font's bundle (cmake/embed.cmake makes it).
namespace qm::embed {
const qm::engine::EmbeddedFS& font();
}

namespace {

using namespace qm;

std::shared_ptr<engine::FontSource> setUp() {
  static const std::shared_ptr<engine::FontSource> src = []() -> std::shared_ptr<engine::FontSource> {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    if (!engine::init()) return nullptr;
    auto bytes = embed::font().open("Mplus1-Regular.otf");
    if (!bytes) return nullptr;
    auto s = engine::FontSource::fromBytes(*bytes);
    return s ? *s : nullptr;
  }();
  return src;
}

void runFrames(benchmark::State& state, bool raster) {
  auto src = setUp();
  if (!src) {
    state.SkipWithError("the engine or its font did not start");
    return;
  }
  engine::Face face(src, 14);
  std::vector<std::string> labels;
  for (int i = 0; i < 500; i++) labels.push_back("Label number " + std::to_string(i));
  engine::Image screen = engine::Image::create(1280, 720);
  auto frame = [&] {
    for (int i = 0; i < 500; i++)
      engine::drawText(screen, labels[i], face, (i % 5) * 250.0, (i / 5) * 7.0, engine::ColorScale{});
  };
  frame();  // shapes and rasterises the glyphs once
  engine::testing::setSkipGeometry(!raster);
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(screen.at(0, 0));  // runs what the renderer queued
  }
  engine::testing::setSkipGeometry(false);
  state.SetLabel(engine::graphicsName());
}

void BM_FiveHundredLabelsOwnCode(benchmark::State& state) { runFrames(state, false); }
void BM_FiveHundredLabelsWithRenderer(benchmark::State& state) { runFrames(state, true); }

BENCHMARK(BM_FiveHundredLabelsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveHundredLabelsWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
