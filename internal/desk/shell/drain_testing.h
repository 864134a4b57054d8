// Tests: running the closures that background work posts to the UI thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "internal/desk/shell/game.h"

namespace qm::desk::testing {

// Runs g's posted closures until done() holds or the time is up; false on time-out.
inline bool drainEventsUntil(Game& g, const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (auto f = g.events->take()) f();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace qm::desk::testing
