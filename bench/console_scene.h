// The console of the benchmarks: the frame installed with the rooms a
// program names, one console scene at 1280 × 720 over the desk game, its
// alerts' reload put off past the timing.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "bench/desk_game.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/install.h"

namespace qm::bench {

// Null, with the benchmark skipped and told why, when the desk game fails.
inline std::unique_ptr<desk::adminScene> consoleScene(benchmark::State& state, desk::Game& g,
                                                      const std::function<void()>& installRooms = {}) {
  if (!deskGame(state, g)) return nullptr;
  g.w = 1280;
  g.h = 720;
  desk::installConsoleFrame();
  if (installRooms) installRooms();
  auto s = std::make_unique<desk::adminScene>(g);
  if (desk::adminAreas.made) desk::adminAreas.made(*s);
  s->alertsAt = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no reload while timed
  return s;
}

}  // namespace qm::bench
