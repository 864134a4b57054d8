// The reader of a four-resource record, shared by the package's decoders.
// Internal to the package: include it only from .cpp files.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/game/player.h"

namespace qm::game {

// Reads {"food", "iron", "gold", "wood"} into out; the failure's text, or
// empty.
std::string readResources(const nlohmann::json& j, Resources& out, const std::string& where);

}  // namespace qm::game
