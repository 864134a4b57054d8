// A record of how long each frame's work took (events, updates, drawing and
// present; not the wait that paces the loop), for finding hitches: counts in
// fixed buckets of milliseconds, the count over the hitch line and over a
// 60 Hz frame, the 99th percentile, and the slowest frames with the screen
// they were drawn on, whether they were that screen's first, and the
// occasional work they did (engine/frametime.h: pictures made, glyphs
// rasterised, ground baked...), which says why they were slow. Noting a
// frame allocates only when it is among the slowest so far.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/frametime.h"

namespace qm::desk {

struct frameRecord {
  // A frame at or over this many milliseconds is a hitch.
  static constexpr double hitchMs = 50;
  // The buckets' upper edges in ms; the last bucket holds everything above.
  static constexpr std::array<double, 8> edges{4, 8, 16, 33, 50, 100, 250, 500};
  // A frame over this many milliseconds missed a 60 Hz display's refresh.
  static constexpr double refreshMs = 16.7;
  static constexpr size_t kept = 8;  // slowest frames kept
  // The percentile's resolution: frames by tenths of a millisecond up to
  // 100 ms (the last step holds everything above).
  static constexpr int stepsPerMs = 10;
  static constexpr size_t steps = 100 * stepsPerMs + 1;

  struct slowFrame {
    double ms = 0;
    int64_t index = 0;  // the frame's number, from 0
    std::string scene;
    bool first = false;  // the first frame on its scene (a new screen)
    std::string did;     // its occasional work (engine::describeWork)
  };

  std::array<int64_t, edges.size() + 1> counts{};
  int64_t frames = 0;
  int64_t hitches = 0;
  int64_t overRefresh = 0;  // frames over refreshMs
  double totalMs = 0;
  // The slowest frame that was not the first on its scene.
  double worstLaterMs = 0;
  std::vector<slowFrame> slowest;  // slowest first

  // picture: the picture the frame took for a tour, if any (said with its scene).
  void note(double ms, std::string_view scene, const engine::WorkCounts& did = {}, std::string_view picture = {});
  double worstMs() const { return slowest.empty() ? 0 : slowest.front().ms; }
  // The frame time that p per cent of the frames are at or under, to a
  // tenth of a millisecond (rounded up); 0 for an empty record.
  double percentileMs(double p) const;
  // The record as lines of text: the totals, one line per bucket that holds
  // a frame, the frames over a refresh and the percentile, and the slowest
  // frames with what they did.
  std::string text() const;

 private:
  std::array<int32_t, steps> byStep_{};
  std::string lastScene_;
};

// The process's peak resident memory in MiB (the kernel's high-water mark);
// 0 where the system does not tell.
double peakMemoryMiB();

// The process's resident memory by kind, in KiB, from the lines of
// /proc/self/smaps: mappings of files (the program's code, its libraries,
// mapped files), the heap's own mapping, threads' stacks (an anonymous
// mapping right after its one-page guard, and the first thread's "[stack]")
// and the other anonymous memory (the allocator's other arenas and its large
// blocks, and the engine's).
struct residentKinds {
  int64_t total = 0, files = 0, heap = 0, stacks = 0, anonymous = 0;
  int threadStacks = 0;  // stacks counted, the first thread's among them
};
residentKinds residentByKind(std::string_view smaps);
// The same of this process now; all 0 where the system does not tell.
residentKinds residentByKind();

}  // namespace qm::desk
