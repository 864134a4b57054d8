// The army room's state kept with a play scene: the troops window (its views,
// sort keys, filters, deaths and unit pool), the exposure counts and the
// combat simulator. Each feature keeps its fields in its own block. UI
// thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/desk/army/records.h"
#include "internal/desk/play/windows.h"

namespace qm::desk {

struct playScene;

// One sort key of the troop list: the column (0 hp, 1 energy, 2 xp, 3 type,
// any other the tier) and its direction.
struct troopSortKey {
  int col = 0;
  bool desc = false;
  bool operator==(const troopSortKey&) const = default;
};

// One own unit, as the troops window lists it.
struct troopRow {
  int64_t id = 0;
  std::string name;
  int32_t hp = 0, maxHP = 0;
  int32_t energy = 0, maxEnerg = 0;
  int32_t x = 0, y = 0;
  int32_t xp = 0, xpMax = 0;
  int32_t promoteTo = 0;
  int32_t level = 0, labMax = 0;
  bool moving = false;
  int64_t exposeAt = 0, exposeWarn = 0;
  int typ = 1;
  int tier = 0;
  int zone = 1;
};

// One line of the troop list: a zone header or a unit (in the narrow layout
// a unit takes two lines, the second with sub set).
struct troopItem {
  bool head = false;
  int zone = 0;
  int count = 0;
  bool folded = false;
  bool sub = false;
  bool alt = false;
  troopRow row;
};

// One side of the combat simulator as the pop-up shows it.
struct simSide {
  std::string name;
  int64_t level = 1, hp = 0, def = 0, nrg = 0;
  int64_t race = 0;
  int64_t id = 0;  // the object id
  bool building = false, lab = false;
};
struct simPick {
  int64_t race = 0;
  std::string kind;  // "unit" or "building"
  std::string typ;
  int64_t unit = 0, level = 0, building = 0;
  bool neutral = false;
};
struct simState {
  simPick att, def;
  bool hero = false;
  std::map<std::string, simSide> bld;
  std::map<std::string, bool> asked;  // building lookups sent, by the key of bld
  bool busy = false;
  std::string msg;
  bool defWasUnit = true;  // the defender's last complete pick was a unit
};

struct armyState {
  // ---- the troops window ----
  int troopScroll = 0;
  floatWin troopWin{.key = "troops"};
  std::vector<deathRow> troopDeaths;
  bool troopDeathsOpen = false, troopDeathsLoaded = false;
  std::vector<troopSortKey> troopSort;
  int troopTierF = 0, troopTypeF = 0;

  // ---- the unit pool ----
  bool troopPoolOpen = false, troopPoolLoaded = false;
  // The unit whose building choice is open (its id; 0: the pool list). An id
  // rather than a place, so a list that shifts never swaps the unit.
  uint64_t troopPoolPick = 0;
  std::size_t troopPoolPickAt = 0;  // its place in the list when it was chosen
  poolInfo troopPool;

  // The own units' rows of the last walk and what they were built from: the
  // window, its cover test and its size all ask for the rows several times a
  // frame, and a walk over a large world model is the costly part, so the
  // rows are built again only when the model, the rules, the player, the
  // zone spans or the server's second change (energy moves with the clock).
  struct rowsKey {
    const void* map = nullptr;
    uint64_t gen = 0;
    const void* cat = nullptr;
    int64_t player = 0, second = 0;
    int spanX = 0, spanY = 0;
    bool operator==(const rowsKey&) const = default;
  };
  std::optional<rowsKey> rowsAt;
  std::vector<troopRow> rows;
  // The list built from those rows, kept while the rows, the keys, the
  // filters, the folds and the layout stay the same (the same reason).
  struct itemsKey {
    rowsKey rows;
    std::vector<troopSortKey> sort;
    int tierF = 0, typeF = 0;
    std::vector<std::string> folds;
    bool narrow = false;
    bool operator==(const itemsKey&) const = default;
  };
  std::optional<itemsKey> itemsAt;
  std::vector<troopItem> items;

  // ---- the exposure watch ----
  std::chrono::steady_clock::time_point expAt{};
  bool expCounted = false;
  int expNow = 0, expSoon = 0;

  // ---- the unit card ----
  std::string cardEnergyTip;

  // ---- the combat simulator ----
  std::shared_ptr<simState> sim;
};

// The scene's army state, made on first use.
armyState& armyOf(playScene& s);

// The clock of the exposure watch and the reveal (tests set a fake one).
inline std::function<std::chrono::steady_clock::time_point()> armyNow = [] {
  return std::chrono::steady_clock::now();
};

}  // namespace qm::desk
