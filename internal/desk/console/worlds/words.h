// The world page's texts that several of its pages share: who may join, the
// waiting line, the overview's rows, the emergencies and the tool buttons.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

struct adminScene;
struct worldsTab;

// "Who may join": the server's words ("open to all players" when it gives
// none), then the stage in force and when it changes.
std::string accessWords(const nlohmann::json& m);
// The stages of an access object: min_level and hours as whole numbers.
std::vector<std::pair<std::int64_t, std::int64_t>> phasesOf(const nlohmann::json& access);
// "automatic  -  ...  -  N gateway(s) reporting".
std::string queueWords(const nlohmann::json& q);

// The body saved from the access editor: its policy, with the saved
// start_ms when a schedule is running and its stages are unchanged.
nlohmann::json accessBody(const struct accessEditor& e, const nlohmann::json& saved);
// Whether every stage has hours of 1 or more (a stage of 0 hours is refused).
bool accessHoursOk(const struct accessEditor& e);

// The key/value rows of the world page's Overview.
std::vector<std::pair<std::string, std::string>> overviewRows(const nlohmann::json& m);

// One "zone_failed" alert of the world: its detail and its red line.
struct zoneAlert {
  std::string detail;
  std::string line;
};
std::vector<zoneAlert> zoneAlertsOf(const adminScene& s, const std::string& world);

// One tool button of the world page: a generic pop-up "w." + key.
struct worldTool {
  std::string label;
  std::string key;
  std::string title;
  worldBody body;
};
// The ten tool buttons, the counts of staff and flagged actions in their labels.
std::vector<worldTool> worldTools(const worldsTab& t);

}  // namespace qm::desk
