// Readers for the members of an order's answer: a missing member or a null
// keeps the zero value; a member of the wrong type makes the read fail, so
// the caller can say the answer could not be read. Integers are read
// exactly; one beyond the range is held at its limit.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/player.h"

namespace qm::desk {

bool readInt(const nlohmann::json& j, const char* key, int64_t& dst);
bool readText(const nlohmann::json& j, const char* key, std::string& dst);
bool readFlag(const nlohmann::json& j, const char* key, bool& dst);
// A cost object {food, iron, gold, wood}.
bool readRes(const nlohmann::json& j, const char* key, game::Resources& dst);
// A list of cells {"x", "y"}.
bool readCells(const nlohmann::json& j, const char* key, std::vector<std::pair<int32_t, int32_t>>& dst);

}  // namespace qm::desk
