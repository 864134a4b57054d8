// The engine started once for a benchmark program, headless: the dummy video
// and audio drivers and SDL's software renderer, unless the environment
// already names others.
#pragma once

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
    return engine::init().has_value();
  }();
  return ok;
}

}  // namespace qm::bench
