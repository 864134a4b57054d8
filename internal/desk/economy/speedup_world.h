// Speed-ups in worlds that run faster than normal: the server scales each
// general speed-up to the world's speed and says so with an
// "effective_seconds" that differs from the item's size. These name such an
// item by what it does here ("30 Minute Speed-Up"), label its icon and
// explain the world's speed; an item of normal size keeps its own name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

struct playScene;

// The item's size in this world when the world's speed changes it: a
// general speed-up ("category" set, minutes above 0) whose
// "effective_seconds" is above 0 and not its minutes × 60; else (0, false).
std::pair<int64_t, bool> speedupAdjusted(const nlohmann::json& it);
// "1 Hour 30 Minute"; 0 gives "0 Second".
std::string speedupSizeName(int64_t secs);
// "1h30m"; 0 gives "0s".
std::string speedupShortLabel(int64_t secs);
// The display name: "30 Minute Speed-Up" when adjusted, else the item's translated name.
std::string itemShown(const nlohmann::json& it);
// The label on the item's icon: the adjusted size, else the id's own label ("1h"), else "".
std::string itemShortLabel(const nlohmann::json& it);
// itemShown of the held item with this id, else the translated name.
std::string shownName(playScene& s, std::string_view id, std::string_view english);
// The explanation of the world's speed under an adjusted item; empty otherwise.
std::string worldSpeedNote(const nlohmann::json& it);

}  // namespace qm::desk
