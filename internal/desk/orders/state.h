// The orders room's state kept with a play scene: what the action column,
// the map actions and their answers remember between frames. Each feature
// keeps its fields in its own block below. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"

namespace qm::desk {

struct playScene;

struct ordersState {
  // ---- the action column ----
  double actContent = 0;  // the height of the content drawn last frame
  rect lastItem;          // the last priced row drawn (callers place tips by it)

  // ---- the keeper ritual ----
  int64_t ritualGate = 0;  // the gate whose ritual is running; 0: none

  // ---- the hover tip: one tip per frame, drawn on top of everything ----
  std::string noticeTip;  // this frame's tip; empty: none
  std::pair<int, int> noticeAt{0, 0};
  struct tapTip {
    std::string text;
    std::pair<int, int> at{0, 0};
    tapClock::time_point until{};
  } tap;
};

// The scene's orders state, made on first use.
ordersState& ordersOf(playScene& s);

}  // namespace qm::desk
