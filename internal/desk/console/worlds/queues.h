// A world's queue sizes (places in the training and research queues of
// premium members and of the Admin) and its training times (a whole factor
// per group of units): the two small pop-ups of the world settings page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

// One widget of a pop-up: the field of the world record and of the body,
// the kit id and the label.
struct settingBox {
  const char* key;
  const char* id;
  const char* label;
};
// The four queue boxes and the three factor drop-downs, in their order.
extern const std::vector<settingBox> queueBoxes;
extern const std::vector<settingBox> trainBoxes;

// The ten options of a factor drop-down, "1" ("1x (the rule book's time)") to "10".
std::vector<opt> trainFactorOpts();
// Preset the widgets from the world record's queue_slots / train_factors.
void fillQueueBoxes(const nlohmann::json& world);
void fillTrainBoxes(const nlohmann::json& world);
// "troops 2x, siege units 1x, kings and thieves 1x" (0 or less reads 1).
std::string trainWords(const nlohmann::json& world);
// The bodies of the widgets as they stand, or none when a value is out of
// its range (1..50 places, 1..10 times).
std::optional<nlohmann::json> queueBody();
std::optional<nlohmann::json> trainBody();

}  // namespace qm::desk
