// The engine started once for a benchmark program, headless: the dummy video
// and audio drivers and SDL's software renderer, unless the environment
// already names others.
#pragma once

#include <cstdlib>

#include "engine/engine.h"

namespace qm::bench {

inline bool headlessEngine() {
  static const bool ok = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    return engine::init().has_value();
  }();
  return ok;
}

}  // namespace qm::bench
