// The engine started once per benchmark program, headless: SDL's dummy video
// and audio drivers and its software renderer, as the tests run.
#pragma once

#include <cstdlib>

#include "engine/engine.h"

namespace qm::bench {

// True once the engine has started; the first call starts it.
inline bool headless() {
  static const bool ok = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    return engine::init().has_value();
  }();
  return ok;
}

}  // namespace qm::bench
