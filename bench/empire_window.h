// The social window's empire tab for the desk benchmarks: the social and
// empire rooms over an offline play scene, the tab opened on a page as the
// world answered it, and the window's frames timed.
#pragma once

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace qm::bench {

// The offline game with the social and empire rooms, its player one of no
// empire yet: the answers set it.
struct empireWindow : offlineGame {
  explicit empireWindow(benchmark::State& state)
      : offlineGame(state, [] {
          desk::installSocial();
          desk::installEmpire();
        }) {
    s.me = std::make_shared<game::Player>();
  }
};

// The empire tab open on page, with reply read and shown as the world sent
// it, in the maximised window; bld, unless null, the empire's buildings.
inline void openEmpireTab(desk::playScene& s, const std::string& page, const nlohmann::json& reply,
                          const nlohmann::json& bld = nullptr) {
  desk::panelOf(s).soc.open = true;
  desk::panelOf(s).soc.tab = 4;
  desk::panelOf(s).soc.emp.page = page;
  desk::empireOf(s).data = reply;
  desk::panelOf(s).soc.emp.data = reply.dump();
  desk::panelOf(s).soc.emp.loaded = true;
  if (!bld.is_null()) desk::panelOf(s).soc.emp.bld = bld.dump();
  desk::socialOf(s).maximized = true;
}

// Times the social window drawn as the loop draws it, the pointer away from
// it; the play hooks reset after.
inline void timeSocial(benchmark::State& state, bool raster, desk::Game& g, desk::playScene& s) {
  timeFrames(
      state, raster, [&](desk::Game& gg, engine::Image& screen) { desk::drawSocial(s, gg, screen); }, g,
      {-1000, -1000});
  desk::resetPlayHooks();
}

}  // namespace qm::bench
