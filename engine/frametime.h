// How long the loop's frames take to make, for a frame-time record: the
// work of one frame of run() (events, updates, drawing and present) without
// the wait that paces the loop. Passes that made no frame (a still screen
// is built only every few ticks) count in the next frame's work.
#pragma once

#include <cstdint>

namespace qm::engine {

struct FrameWork {
  double ms = 0;        // the last finished frame's work
  int64_t serial = 0;   // frames finished so far; 0 before the first
};

FrameWork lastFrameWork();

}  // namespace qm::engine
