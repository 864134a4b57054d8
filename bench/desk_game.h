// The application object of the desk benchmarks: the engine headless, a
// 1600 × 900 window, the built-in art and the UI at scale 1.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/headless.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/game.h"

namespace qm::bench {

// False, with the benchmark skipped and told why, when the engine or the art fails.
inline bool deskGame(benchmark::State& state, desk::Game& g) {
  if (!headlessEngine(state)) return false;
  g.w = g.nw = 1600;
  g.h = g.nh = 900;
  auto assets = desk::LoadAssets();
  if (!assets) {
    state.SkipWithError("no assets");
    return false;
  }
  g.assets = *assets;
  desk::uk = 1;
  return true;
}

}  // namespace qm::bench
