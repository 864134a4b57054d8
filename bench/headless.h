// The engine started once for a benchmark program, headless: the dummy video
// and audio drivers and SDL's software renderer, unless the environment
// already names others.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_testing.h"

namespace qm::bench {

inline bool headlessEngine() {
  static const bool ok = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    // QM_BENCH_OWN_COPIES=0: the software renderer copies each sprite itself,
    // for a before and after in one binary.
    if (const char* v = std::getenv("QM_BENCH_OWN_COPIES"); v && std::strcmp(v, "0") == 0)
      engine::testing::setOwnCopies(false);
    // QM_BENCH_KEPT=0: a kept stretch of a frame is drawn anew every frame.
    if (const char* v = std::getenv("QM_BENCH_KEPT"); v && std::strcmp(v, "0") == 0)
      engine::testing::setKeptLayers(false);
    // QM_BENCH_RECORDED=0: recorded draws (the map's sprites) are worked out anew every frame.
    if (const char* v = std::getenv("QM_BENCH_RECORDED"); v && std::strcmp(v, "0") == 0)
      engine::testing::setDrawRecordings(false);
    // QM_BENCH_WARM_PICTURES=0: no block is kept resident for the large pictures made after the first frame.
    if (const char* v = std::getenv("QM_BENCH_WARM_PICTURES"); v && std::strcmp(v, "0") == 0)
      engine::testing::setPictureBlockWarming(false);
    // QM_BENCH_READ_BACK=0: every picture a frame copies for the second time is read back in that frame.
    if (const char* v = std::getenv("QM_BENCH_READ_BACK"); v && std::strcmp(v, "0") == 0)
      engine::testing::setReadBackPerFrame(INT64_MAX);
    return engine::init().has_value();
  }();
  return ok;
}

// The same, with the benchmark skipped and told why when the engine fails.
inline bool headlessEngine(benchmark::State& state) {
  if (headlessEngine()) return true;
  state.SkipWithError("the engine did not start");
  return false;
}

// Whether frames go through the engine's frame list as the client's loop
// draws them (QM_BENCH_LISTED=0: straight to the renderer, as before).
inline bool listedFrames() {
  static const bool on = [] {
    const char* v = std::getenv("QM_BENCH_LISTED");
    return !(v && std::strcmp(v, "0") == 0);
  }();
  return on;
}

// One frame's drawing through the frame list while it lives (listedFrames).
struct listedFrame {
  const bool on = listedFrames();
  listedFrame() {
    if (on) engine::testing::beginListedFrame();
  }
  ~listedFrame() {
    if (on) engine::testing::endListedFrame();
  }
  listedFrame(const listedFrame&) = delete;
  listedFrame& operator=(const listedFrame&) = delete;
};

}  // namespace qm::bench
