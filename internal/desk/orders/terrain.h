// Changing the ground of an own castle area: clearing and planting trees,
// digging, filling, backfilling and restoring lake tiles. What each area
// allows comes from "terrain_info", read per castle at most every 5 s; each
// change is one free "terrain" order. Beside it, telling a lake from a river
// for the water cards, from the water tiles the client holds.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::game {
struct Entity;
class Map;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

// One castle area's terrain rules ("terrain_info").
struct terrainInfo {
  int64_t castle = 0;                                // "castle"
  std::vector<std::pair<int32_t, int32_t>> dug;      // "dug": lake tiles the player dug
  std::vector<std::pair<int32_t, int32_t>> cleared;  // "cleared": where a tree was cleared
  int64_t dugMax = 0;                                // "dug_max"
  bool canClear = false, canDig = false, canDigNextTo = false;  // "can_clear", "can_dig", "can_dig_next_to"
  std::vector<std::pair<int32_t, int32_t>> backfilled;  // "backfilled"
  bool canBackfill = false;                              // "can_backfill"
};
// The answer decoded; none when it is no object or a member has the wrong type.
std::optional<terrainInfo> parseTerrainInfo(std::string_view data);

// The last answer of one castle area and its reload state.
struct terrainState {
  std::optional<terrainInfo> info;
  std::chrono::steady_clock::time_point at{};  // the last ask or answer; zero: due
  bool busy = false;
};

// The state of the own castle area that holds (x, y) (the first castle of
// the player's list whose area holds it), asking "terrain_info" for that cell
// when none is in flight and the last ask or answer is more than 5 s old;
// null outside every own area.
terrainState* terrainOf(playScene& s, const game::Player& me, int32_t x, int32_t y);
// Makes the area holding (x, y) due for a fresh read at the next frame.
void terrainAge(playScene& s, int32_t x, int32_t y);

// The sections of the action column: a tree or water tile in an own area,
// and an empty cell in one.
void natureActions(playScene& s, panel& p, const game::Entity& e);
void terrainCellActions(playScene& s, panel& p, int32_t x, int32_t y);

// The kind of the water at (x, y): "lake" with its size n (an n × n block,
// n at most 3), "river", or none (empty) when the cell is no water or the
// water may go on beyond the cells held (view: the held cells [x0, y0, x1,
// y1], known or not).
struct waterKind {
  std::string kind;
  int size = 0;
};
waterKind waterKindOf(const game::Map& m, int32_t x, int32_t y, bool viewKnown, const std::array<int32_t, 4>& view);
// The title and description of a water cell's cards: "Lake (n x n)" or
// "River" with their sentence; the given ones unchanged without a kind.
std::pair<std::string, std::string> waterText(playScene& s, const std::string& name, const std::string& desc,
                                              const game::Entity& e);

}  // namespace qm::desk
