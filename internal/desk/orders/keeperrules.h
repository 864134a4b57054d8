// The keeper ritual's record and rules: the decoded "keeper_info" answer,
// the gate a ritual uses, the troop a sacrifice takes, and the texts that
// warn before the first sacrifice and before the keeper is moved.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::game {
class Catalog;
class Map;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

struct ritualGateRef {
  int64_t id = 0;
  int x = 0, y = 0;
  bool available = false;
};
struct ritualNeed {
  std::string label, unitName;
  bool done = false;
  int64_t unit = 0;  // the object type of the troop to sacrifice
};
// The "keeper_info" answer, read loosely: absent or mistyped keys count as
// 0, empty or false.
struct ritualInfo {
  int64_t charges = 0, maxCharges = 0;
  std::string status;  // "summoning" while a ritual runs
  int64_t cooldownS = 0;
  int64_t nextSacrificeAt = 0;  // server Unix ms
  int64_t failAt = 0;           // server Unix ms; 0: no deadline
  int64_t failS = 0;
  int64_t gate = 0;  // the gate bound to the running ritual
  std::vector<ritualGateRef> nearbyGates;
  std::vector<ritualNeed> requirements;
  bool summoning() const { return status == "summoning"; }
};
// The answer's data as a ritual; none when it is not a JSON object.
std::optional<ritualInfo> parseRitual(std::string_view data);

// The ritual section's state, one per scene, following the keeper shown.
struct keeperState {
  int64_t id = 0;
  std::optional<ritualInfo> info;
  bool loaded = false;
  std::chrono::steady_clock::time_point at{};
  bool busy = false;
  int64_t gate = 0;  // the gate picked among several free ones
  std::string msg;
  bool bad = false;
};
// What a gate's note knows of the keeper beside it.
struct gateRitual {
  std::optional<ritualInfo> info;
  std::chrono::steady_clock::time_point at{};
  bool busy = false;
};

// The gate the ritual uses or will use: the running ritual's gate, the one
// free gate, or among several free ones the picked gate; id 0 when none is
// settled.
struct chosenGate {
  int64_t id = 0;
  int x = 0, y = 0;
};
chosenGate keeperGateChosen(const ritualInfo& info, int64_t picked);

// The troop of the player of that type that a sacrifice at the gate would
// take: not the keeper, not moving, next to the gate's cell but not on it.
// Of several the smallest id, so the same troop is offered every frame.
std::optional<game::Entity> keeperVictim(const game::Map& m, int64_t player, int64_t unitType, int gateX, int gateY,
                                         int64_t keeper);
// The player's keeper next to a gate (catalog role "keeper"); of several the
// smallest id. None when there is none.
std::optional<game::Entity> keeperBeside(const game::Map& m, const game::Catalog& cat, const game::Entity& gate);

// "a while", "%d hours" for whole hours, else the short duration.
std::string keeperSpan(int64_t seconds);
std::string keeperBeginsWarning(int64_t waitS, int64_t failS);
// The warning before the keeper is moved, from the scene's state when it
// belongs to this keeper (st may be null); empty for other units.
std::string keeperMoveWarningFor(const keeperState* st, bool isKeeper, int64_t unit);
std::string keeperMoveWarning(playScene& s, const game::Entity& unit);

}  // namespace qm::desk
