// Tests: running the closures that background work posts to the UI thread,
// and frames of the current scene as the loop runs them.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "internal/desk/kit/kit.h"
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

// Waits, without running them, until n closures in all have been posted to
// g's queue (counted from its start); false when the time is up first.
inline bool waitPosted(Game& g, size_t n, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (g.events->posted() < n) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One update and one draw of g's current scene on screen, ended as the loop
// ends a frame; with a click at (x, y) when x ≥ 0.
inline void sceneFrame(Game& g, Image& screen, int x = -1, int y = -1) {
  g.settleScenes();
  if (x >= 0) pendingClick = {x, y, true};
  g.current->update(g);
  screen.fill(colBG);
  g.current->draw(g, screen);
  endFrame();
  g.frame++;
}

}  // namespace qm::desk::testing
