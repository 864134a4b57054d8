// How long the loop's frames take to make, for a frame-time record: the
// work of one frame of run() (events, updates, drawing and present) without
// the wait that paces the loop. Passes that made no frame (a still screen
// is built only every few ticks) count in the next frame's work.
//
// And what a frame did now and then rather than every frame (a picture
// made, glyphs rasterised, new ground baked, a message decoded): counted by
// kind on the thread that does it, so that a record can say what a slow
// frame did that the frames around it did not. Counting is a few adds on
// thread-local memory; timing a piece reads the clock twice.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qm::engine {

constexpr int maxWorkKinds = 24;

struct WorkCounts {
  std::array<int64_t, maxWorkKinds> n{};  // pieces done, by kind
  std::array<double, maxWorkKinds> ms{};  // their time, where timed
  WorkCounts operator-(const WorkCounts& before) const;
  bool empty() const;
};

struct FrameWork {
  double ms = 0;        // the last finished frame's work
  int64_t serial = 0;   // frames finished so far; 0 before the first
  WorkCounts did;       // the occasional work the loop's thread did in it
};

FrameWork lastFrameWork();

// A kind of occasional work by its name, a string that lives as long as the
// program ("pictures made"): the same name gives the same kind, from any
// thread. Past maxWorkKinds names, the last kind is shared ("other").
int workKind(const char* name);
const char* workName(int kind);
// Notes n pieces of kind done on the calling thread, taking ms between them.
void countWork(int kind, int64_t n = 1, double ms = 0);
// The calling thread's counts so far.
WorkCounts workSoFar();
// The kinds of `did` that hold something, in the order the kinds were
// named: "pictures made 3 (1.2 ms), glyphs rasterised 40 (0.8 ms)"; empty
// when it holds nothing.
std::string describeWork(const WorkCounts& did);

// Counts one piece of kind and the time until the scope ends.
class TimedWork {
 public:
  explicit TimedWork(int kind);
  ~TimedWork();
  TimedWork(const TimedWork&) = delete;
  TimedWork& operator=(const TimedWork&) = delete;

 private:
  int kind_;
  uint64_t start_;
};

}  // namespace qm::engine
