// A world's hunger: the daily troop upkeep and the food that energy costs,
// with their exemptions. The world server runs the rules; the console reads
// the world's hunger record, sums it up in one line and sends a new one from
// the Hunger pop-up's widgets (kit ids "h." + name).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

// The troop classes, in the order of the drop-downs.
extern const std::vector<opt> troopClasses;

// The one-line summary of a hunger record (an empty one reads as all off).
std::string hungerWords(const nlohmann::json& h);
// Presets the pop-up's widgets from a hunger record (or an empty one).
void fillHungerBoxes(const nlohmann::json& h);
// The request body of the pop-up's widgets as they stand: all 14 keys,
// whatever the modes (a hidden widget sends its kept value).
nlohmann::json hungerBody();
// The body in the shape of a hunger record, for the question's summary.
nlohmann::json hungerPreview(const nlohmann::json& body);

}  // namespace qm::desk
