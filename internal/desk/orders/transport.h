// Troop transports: the troops inside a selected transport with their unload
// buttons, and the offer to load an own troop into a transport next to it.
// The world server holds the cargo; the client reads it with "transport" at
// most every 4 s per transport and forgets it after each load or unload.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct panel;
struct playScene;

struct cargoRow {
  int64_t index = 0;  // "index": its place inside, from 1
  int64_t type = 0;   // "type"
  int64_t hp = 0, maxHP = 0;  // "hp", "max_hp"
  int64_t owner = 0;          // "owner"
  std::string ownerName;      // "owner_name"
  bool mine = false;          // "mine"
  bool canOut = false;        // "can_out": the player may unload it
};
// The answer of "transport".
struct transportInfo {
  int64_t capacity = 0;  // "capacity"
  int64_t range = 0;     // "range": the loading distance shown to the player
  std::vector<cargoRow> cargo;
};
// The answer decoded; none when it is no object or a member has the wrong type.
std::optional<transportInfo> parseTransportInfo(std::string_view data);

// One transport's last good answer and its reload state.
struct transportState {
  bool busy = false;
  std::chrono::steady_clock::time_point at{};  // the last ask or good answer
  bool ok = false;                             // the last answer was good
  transportInfo info;
};

// The transport's state, asking "transport" when it is new, or none is in
// flight and the last ask or good answer is more than 4 s old.
transportState& transportRead(playScene& s, int64_t transport);
// Whether the unit may board a transport: a unit whose role is "mounted",
// "soldier", "potionist", "scientist" or "test_subject"; a potionist always,
// the others while they are among the first four troops of their race in the
// list of the building that trains them.
bool carriable(const playScene& s, const game::Entity& unit);
// The transports within 2 cells of the unit, in the world model's order.
std::vector<game::Entity> transportsNear(const playScene& s, const game::Entity& unit);

// The sections: a selected transport's cargo, and an own troop's loading.
void transportPanel(playScene& s, panel& p, const game::Entity& transport);
void loadActions(playScene& s, panel& p, const game::Entity& unit);
// Sends "transport_unload"; index 0 unloads every troop the player may.
void transportUnload(playScene& s, int64_t index, const game::Entity& transport);

}  // namespace qm::desk
