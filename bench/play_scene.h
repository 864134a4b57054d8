// Play scenes of the desk benchmarks: a scene on the benchmark's game whose
// orders go nowhere, and the crowded empire map several programs draw.
#pragma once

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "bench/desk_game.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::bench {

// s on g, with every order it sends dropped: no world server is there.
inline void offlinePlay(desk::playScene& s, desk::Game& g) {
  s.g = &g;
  s.sendFn = [](int64_t, std::string_view, const nlohmann::json&) {};
}

// The desk game and an offline play scene on it. The scene is made after the
// play hooks are reset and `rooms` installed: it installs hooks of its own.
// Not ok, with the benchmark skipped and told why, when the desk game fails.
struct offlineGame {
  desk::Game g;
  const bool ok;
  desk::playScene s;

  explicit offlineGame(benchmark::State& state, const std::function<void()>& rooms = {})
      : ok(ready(state, g, rooms)) {
    if (ok) offlinePlay(s, g);
  }

 private:
  static bool ready(benchmark::State& state, desk::Game& g, const std::function<void()>& rooms) {
    if (!deskGame(state, g)) return false;
    desk::resetPlayHooks();
    if (rooms) rooms();
    return true;
  }
};

// IRON's member 1001 beside its headquarters (9001, chosen, at 500,500) among
// 20,000 buildings and trees of 50 owners across a 1000 × 1000 map; the view
// on the headquarters. The catalog is the caller's.
inline void ironCrowd(desk::playScene& s) {
  using nlohmann::json;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  me->Empire = "IRON";
  me->Castles = {game::XY{480, 480, 0}};
  s.me = me;
  s.cx = 500, s.cy = 500;
  json ents = json::array();
  ents.push_back({{"id", 9001}, {"type", 317}, {"class", "building"}, {"owner", 4026531847LL}, {"x", 500}, {"y", 500},
                  {"name", "[IRON] Headquarters"}, {"hp", 5000}, {"max_hp", 5000}, {"level", 1}});
  for (int i = 0; i < 20000; ++i)
    ents.push_back({{"id", 20000 + i}, {"type", 1 + i % 5}, {"class", i % 3 ? "building" : "nature"},
                    {"owner", i % 3 ? 2000 + i % 50 : 0}, {"x", (i * 37) % 1000}, {"y", (i * 91) % 1000},
                    {"hp", 100}, {"max_hp", 100}});
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  s.sel = 9001;
}

}  // namespace qm::bench
