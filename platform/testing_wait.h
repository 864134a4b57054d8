// Waiting in tests on the condition a test checks, never on a time: done is
// asked again as soon as the work it waits for has had a moment, until it
// holds or the bound (generous, for a busy machine) runs out.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qm::platform::testing {

// Whether done held before limit ran out.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

}  // namespace qm::platform::testing
