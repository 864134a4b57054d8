// The buildings room's state kept with a play scene: the kind being placed
// and its repeat run, the build menu's scroll, the phone's picked cell, the
// bunkers' timers and their cover cache, this frame's upgrade tip and the
// research window. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/windows.h"

namespace qm::desk {

struct playScene;

using bldClock = std::chrono::steady_clock;
// The local clock of the room's cadences and countdowns (tests replace it).
inline std::function<bldClock::time_point()> bldNow = [] { return bldClock::now(); };

// A set of cells keyed by game::cellKey.
using cellKeys = std::unordered_set<uint64_t>;

// A cell set's cells in the set's own order, each with the sides where no
// cell of the set lies beside it (bit 0 toward y − 1, 1 toward x + 1, 2
// toward y + 1, 3 toward x − 1): what its outline draws, found once for a
// set that a frame draws again rather than by four look-ups a cell a frame.
struct rangeCells {
  struct cell {
    int32_t x, y;
    uint8_t open;
  };
  std::vector<cell> cells;
};

// The phone's picked cell: confirmed by the tick button.
struct buildPickState {
  bool on = false;
  int32_t x = 0, y = 0;
  int64_t typ = 0;
};

// The firing timer of one bunker as the last "bunker_info" answer gave it.
struct bunkerClock {
  bool ok = false;     // a valid answer is held
  bool ready = false;  // the answer said it is charged
  bool busy = false;   // an order is in flight
  bldClock::time_point asked{};  // the last order; zero before the first
  bldClock::time_point got{};    // when the held answer arrived
  int64_t nextMS = 0, nowMS = 0;  // server ms
  int64_t period = 0, radius = 0, damage = 0;
  std::string message;  // shown instead of the timer (bunkers off)
  int level = 0;        // the bunker's level when the held answer was asked for
  int askLevel = 0;     // the level sent with the order in flight

  // Whole seconds until it can attack, counted down on the local clock.
  int64_t left(bldClock::time_point now) const;
};

// The upgrade tip filed for this frame.
struct upgradeTip {
  rect r;
  std::string title;
  std::vector<tipLine> lines;
};

struct buildState {
  // ---- the build menu ----
  std::optional<game::CatObject> buildSel;  // the kind being placed; none outside build mode
  bool buildRepeat = false;
  double buildScroll = 0;
  std::optional<std::pair<int, int>> fakeCursor;  // a scripted pointer (logical pixels)

  // ---- placing ----
  int buildRun = 0;          // placed in a row in repeat mode
  int64_t buildRunItem = 0;  // of this object type
  buildPickState buildPick;

  // ---- bunkers ----
  std::unordered_map<int64_t, bunkerClock> bunkerClocks;
  std::optional<cellKeys> bunkerCoverSet;
  rangeCells bunkerCoverSides;  // of bunkerCoverSet, made with it
  bldClock::time_point bunkerCoverAt{};

  // ---- level effects ----
  std::optional<upgradeTip> upTip;

  // ---- the research window ----
  bool techOpen = false;
  winBox techWin;            // its size and place for the life of the scene
  int techCastle = 0;        // index into the player's castles
  bool techMenu = false;     // the castle menu is open
  int techMenuScroll = 0;    // the menu's first row
  int techScroll = 0;        // the tree's scroll in pixels
  int techTab = 0;           // the category tab shown
  int64_t techHover = 0;     // the tech under the pointer; 0: none
  int64_t techArmory = 0;    // the selected armory; 0: none
  game::Entity techArmoryCopy;  // its last known record

  // ---- the information card ----
  infoState info;  // what the open card explains

  // ---- the village record (recordOf) ----
  std::shared_ptr<struct recordState> rec;
};

// The scene's buildings state, made on first use.
buildState& buildOf(playScene& s);

}  // namespace qm::desk
