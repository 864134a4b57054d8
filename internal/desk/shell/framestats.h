// The times between drawn frames, for the computer details of a feedback
// report: a fixed ring of the last 180, so noting a frame allocates nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace qm::desk {

struct frameStats {
  static constexpr int size = 180;
  std::chrono::steady_clock::time_point last{};  // the last frame; zero before the first
  std::array<double, size> ring{};               // frame-to-frame times, ms
  int64_t n = 0;                                 // times stored so far; the next goes to n % size

  // Notes a frame drawn at now. A gap of 2 s or more (a stall, a dragged
  // window) is not a frame time and is not stored.
  void tick(std::chrono::steady_clock::time_point now);
  // Of the held times: their mean and their longest; 0 when none is held.
  double meanMs() const;
  double slowestMs() const;
};

}  // namespace qm::desk
