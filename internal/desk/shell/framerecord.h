// A record of how long each frame's work took (events, updates, drawing and
// present; not the wait that paces the loop), for finding hitches: counts in
// fixed buckets of milliseconds, the count over the hitch line and the
// slowest frames with the screen they were drawn on. Noting a frame
// allocates only when it is among the slowest so far.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::desk {

struct frameRecord {
  // A frame at or over this many milliseconds is a hitch.
  static constexpr double hitchMs = 50;
  // The buckets' upper edges in ms; the last bucket holds everything above.
  static constexpr std::array<double, 8> edges{4, 8, 16, 33, 50, 100, 250, 500};
  static constexpr size_t kept = 5;  // slowest frames kept

  struct slowFrame {
    double ms = 0;
    int64_t index = 0;  // the frame's number, from 0
    std::string scene;
  };

  std::array<int64_t, edges.size() + 1> counts{};
  int64_t frames = 0;
  int64_t hitches = 0;
  double totalMs = 0;
  std::vector<slowFrame> slowest;  // slowest first

  void note(double ms, std::string_view scene);
  double worstMs() const { return slowest.empty() ? 0 : slowest.front().ms; }
  // The record as lines of text: the totals, one line per bucket that holds
  // a frame, and the slowest frames.
  std::string text() const;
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
