// The relation outlines: allies', enemies' and the empire's castle areas in
// the relation's colour, and a square under enemy troops on seen cells. The
// relation of each owner on the map is asked for ("relations"), 400 owners a
// request, one request at a time, each owner again 30 s after its last ask.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

struct relState {
  std::map<int64_t, std::string> rel;
  std::map<int64_t, std::chrono::steady_clock::time_point> at;
  bool busy = false;
};
relState& relsOf(playScene& s);
inline constexpr std::size_t relMaxOwners = 400;
inline constexpr auto relEvery = std::chrono::seconds(30);

// Owner ids from here on are no players (empires, the Ruined): they have no
// relation to ask for.
inline constexpr int64_t relOwnerEnd = 2147483647;
// Owners taken into account: the players' ids (above 0, below relOwnerEnd)
// but the player's own.
inline bool relCounted(int64_t owner, int64_t me) { return owner > 0 && owner < relOwnerEnd && owner != me; }
// Stores the pairs of a "relations" answer whose keys are base-10 64-bit
// integers; false (nothing stored) when the data is not such an object.
bool readRelations(relState& st, std::string_view data);
// Asks for the owners on the map not asked in the last 30 s (at most 400).
void relationsFresh(playScene& s);
// The default outline colour of a relation word, none for other words.
std::optional<RGBA> areaOutlineColour(std::string_view rel);
// The colour to draw with: none when there is none or the overlay is off.
std::optional<RGBA> areaOutline(std::string_view rel);
void drawRelationOutlines(playScene& s, Game& g, Image& dst, rect mapN);

}  // namespace qm::desk
