// The rules behind a building's queue section, the castle's and work sites'
// rows, the training list and the activity log, apart from drawing: what
// the panels show is worked out here from the catalog, the player record and
// the last answers, so that each rule is tested on its own numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/replies.h"
#include "internal/desk/kit/kit.h"

namespace qm::game {
class Catalog;
struct CatObject;
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

// The colours the sections use (RGBA).
inline constexpr RGBA qText{234, 224, 200, 255};
inline constexpr RGBA qDim{160, 150, 128, 255};
inline constexpr RGBA qGold{212, 170, 79, 255};
inline constexpr RGBA qBad{224, 106, 90, 255};

// The name of a technology: the catalog's, else "tech %d".
std::string techLabel(const game::Catalog* cat, int64_t id);

// ---- queues ----

// The places of a building's queue: the cached answer's slots when above 0;
// else 1 for the armory, 0 for no role, "max_castle_queue" for the castle,
// and "max_queue" plus "queue_per_level" for each level above 1 otherwise.
int queueSlotsOf(const game::Catalog* cat, std::string_view role, int level, int cachedSlots);

// The seconds left until a server time, rounded up; never below 0.
int64_t secondsUntil(int64_t readyAtMs, int64_t serverNowMs);

// The display name of one job: a unit's catalog name, a worker's name, a
// technology's name, else "Settler".
std::string queueJobName(const game::Catalog* cat, const game::QueueItem& job);

struct queueRow {
  std::string text;
  RGBA color = qDim;
  int index = 0;
  bool empty = false;
};
struct queueList {
  std::string title;  // empty: nothing is drawn
  std::vector<queueRow> rows;
};
// The title and rows of a queue: one row per job with its own duration (a
// later job's seconds left minus those of the job before it), then the free
// places. With fewer places than jobs the jobs count as the places.
queueList queueRowsOf(const game::Catalog* cat, bool armory, const std::vector<game::QueueItem>& jobs, int slots,
                      int64_t serverNowMs);

// The one status line of a building: "Training: 3m 05s remaining (4 jobs)";
// empty with no job or no time left.
std::string queueStatusOf(bool researching, int jobs, int64_t secondsLeft);

// Whether an own building of this role keeps a status line free: the
// armory, the castle and every role that trains.
bool statusReservedFor(const game::Catalog* cat, std::string_view role);

// ---- the castle and the work sites ----

// The four targets of a work site's buttons -10, -1, +1, +10; a button is
// enabled when its target differs from the workers there now.
std::array<int, 4> workerTargets(int workers, int slots, int idle);
inline constexpr std::array<int, 4> workerSteps{-10, -1, 1, 10};

// The number of castles a player may hold: the record's own limit when it
// has one, else the rule book's "max_castles".
int64_t castleLimit(const game::Catalog* cat, const game::Player* p);
// Whether the settler row is left out: a positive limit that the settlers
// used have reached while settlers in training plus castles exceed it.
bool settlerRowHidden(const game::Catalog* cat, const game::Player* p);

// ---- the training list ----

struct trainInput {
  std::string_view role;  // the building's role
  int level = 1;
  bool castleFound = false;
  const std::vector<int32_t>* castleTechs = nullptr;  // the castle's "techs"
  int queued = 0;                                     // the building's jobs
  int slots = 0;                                      // its queue's places
};
// Why a unit cannot be trained now, the first that applies: a missing castle
// technology (castle), a missing tier technology, a building below the
// tier's level, a full queue. Empty when it can.
std::string trainReason(const game::Catalog& cat, const game::CatObject& unit, const trainInput& in);

// Whether the research queue is full: one running plus those waiting reach
// its places (the answer's slots when above 0, else 1).
bool researchQueueFull(const game::Entity& armory, int cachedSlots);

// ---- the activity log ----

// The text of the log heading's tip: "Showing last 10 events - lasts for 3
// days" with no log yet.
std::string activityNotice(const game::Activity* log);

}  // namespace qm::desk
