// The village overview: a floating pop-up that lists every building of one
// of the player's villages (the castle and the buildings in its area),
// grouped by kind, with level, cell, the time its work still takes and what
// it is doing; it marks what could be upgraded now, offers speed-up items on
// running work and selects or centres on a building. Also the counts of idle
// and working workers per village that the castle and work-site actions use.
// UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/hooks.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct pane;
struct playScene;

// One building of a "village_overview" reply; a missing or unusable field
// reads as 0 or empty.
struct villageRow {
  int64_t id = 0;
  int64_t type = 0;
  std::string role;
  int32_t x = 0, y = 0;
  int32_t level = 0;
  int64_t buildAt = 0;            // server ms; 0: built
  std::vector<queueJob> queue;    // the first job runs
  bool site = false;
  int32_t workers = 0, maxWorkers = 0;
};

// One group of the table: the rows of one object type.
struct villageGroup {
  int64_t typ = 0;
  std::string role;
  std::string name;
  std::vector<villageRow> rows;
};

// The overview's state (the scene's vl).
struct villageState {
  int64_t castle = 0;                           // 0: none shown
  std::optional<std::vector<villageRow>> data;  // the last successful reply
  std::chrono::steady_clock::time_point at{};   // when the last request went out
  bool busy = false;                            // a request is in flight
  std::string err;                              // the last refusal's sentence
};

// The play scene's share of this file and of the build menu's support.
struct villageParts {
  villageState vl;
  buildVillage bv;
  mutable ownCastleList own;  // castleFor's list (a cache of the model's, UI thread)
};

// The clock of the overview's reloads and of the build counts' cache
// (tests replace it).
inline std::function<std::chrono::steady_clock::time_point()> villageClock = [] {
  return std::chrono::steady_clock::now();
};

// Group order by role; roles not listed come after all of them.
extern const std::vector<std::string_view> villageOrder;

// Decodes the rows of a reply; none when the reply is not an object with a
// list of rows.
std::optional<std::vector<villageRow>> villageRows(std::string_view rawData);

// The castle's action panel button "Village overview...".
void villageButton(playScene& s, pane& p, const game::Entity& castle);
// Opens the overview of castle afresh and sends the first request.
void openVillage(playScene& s, const game::Entity& castle);
// Sends one request unless one is in flight or no castle is set.
void loadVillage(playScene& s);
// The pop-up's body.
void drawVillage(playScene& s, pane& p);

std::vector<villageGroup> villageGroups(const playScene& s, const std::vector<villageRow>& rows);
std::string villageQueue(const playScene& s, const villageRow& r);
std::string villageDetails(const playScene& s, const villageRow& r);
bool villageExpired(const playScene& s, const std::vector<villageRow>& rows);
// The speed-up choice a Queue click opens; none when nothing can speed it up.
std::optional<speedupAsk> villageSpeedup(playScene& s, const villageRow& r);
bool villageCanUpgrade(const playScene& s, const villageRow& r);
RGBA villageTint(std::string_view role);
// The heading text colour on a band of tint.
RGBA villageHeadText(RGBA tint);

// Worker counts (kinds 1 farmer, 2 gold miner, 3 iron miner, 4 lumberjack).
int32_t villageIdle(const playScene& s, const game::Player* p, int32_t x, int32_t y, int kind);
int32_t villageWorking(const playScene& s, const game::Player* p, int32_t x, int32_t y, int kind);
int32_t workplaceIdle(const playScene& s, const game::Player* p, int kind, const game::Entity& site);

}  // namespace qm::desk
