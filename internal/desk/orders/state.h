// The orders room's state kept with a play scene: what the action column,
// the map actions and their answers remember between frames. Each feature
// keeps its fields in its own block below. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"
#include "core/game/replies.h"
#include "internal/desk/orders/keeperrules.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/reach.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/settlers.h"
#include "internal/desk/orders/shade.h"
#include "internal/desk/orders/terrain.h"
#include "internal/desk/orders/transport.h"

namespace qm::desk {

struct playScene;

// The last "queue" answer of one building and its reload state: asked again
// when none is in flight and it is stale or older than 4 s.
struct queueState {
  game::Queue q;
  int64_t skew = 0;  // server clock minus local clock (ms) at the last answer
  std::chrono::steady_clock::time_point at{};  // the last ask, then the last answer
  bool busy = false;
  bool stale = false;
  bool answered = false;  // an answer has arrived
};
// The activity log of the object shown: asked again every 10 s.
struct activityState {
  int64_t for_ = 0;
  std::optional<game::Activity> view;
  std::string err;
  std::chrono::steady_clock::time_point at{};  // zero: never asked
  bool busy = false;
};

struct ordersState {
  // ---- the action column ----
  double actContent = 0;  // the height of the content drawn last frame
  rect lastItem;          // the last priced row drawn (callers place tips by it)

  // ---- building queues and the activity log ----
  std::map<int64_t, queueState> queues;  // by building id
  activityState act;

  // ---- the keeper ritual ----
  int64_t ritualGate = 0;  // the gate whose ritual is running; 0: none
  keeperState keeper;      // the ritual section of the keeper shown
  std::map<int64_t, gateRitual> gateRituals;  // by keeper id, for the gates' notes

  // ---- terrain cell actions: one state per own castle, by its cell ----
  std::map<std::pair<int32_t, int32_t>, terrainState> terrain;
  // ---- troop transports: by transport id, dropped after each load or unload ----
  std::map<int64_t, transportState> trs;
  // ---- movement reach: the cost per cell learnt per unit type ----
  reachState reach;
  // ---- placing: the allowed cells' cache and the item modes ----
  placeCache placed;
  moveState move;
  terraState terra;
  // ---- the zone map, the castle-area screen and the moved castle ----
  std::shared_ptr<settlerMap> smap;    // none: closed
  std::shared_ptr<areaScreen> sareas;  // shown over the zone map; none: closed
  followMove follow;

  // ---- the map's marks: the Ruined Castles' cells, kept per model generation ----
  const void* ruinedOf = nullptr;  // the model they were read from
  uint64_t ruinedGen = 0;
  std::vector<std::pair<int32_t, int32_t>> ruined;

  // ---- the hover tip: one tip per frame, drawn on top of everything ----
  std::string noticeTip;  // this frame's tip; empty: none
  std::pair<int, int> noticeAt{0, 0};
  struct tapTip {
    std::string text;
    std::pair<int, int> at{0, 0};
    tapClock::time_point until{};
  } tap;

  // ---- the reach and placement shades kept as pictures while they rest ----
  keptShade reachShade, gateBand, placeShade;
};

// The scene's orders state, made on first use.
ordersState& ordersOf(playScene& s);

}  // namespace qm::desk
