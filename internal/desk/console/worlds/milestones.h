// Milestones: the first-time events of a player in a world, as labels and
// durations; one player's list (the accounts room draws it through its hook)
// and the averages of a world over all its players.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

// The averages page's state (worldsTab::mil).
struct mileState {
  std::string world;                // the world whose averages are loaded or loading
  std::vector<nlohmann::json> rows;  // one object per milestone of the last reply
  std::string err;
  bool loading = false;
};

// The key up to its first "#".
std::string mileBaseKey(std::string_view key);
// The readable label of a milestone key.
std::string mileLabel(std::string_view key);
// The label of a milestone record (a research with its name).
std::string mileLabelOf(const nlohmann::json& m);
// The record's village number, or "-".
std::string mileVillage(const nlohmann::json& m);
// "under a minute", "12 min", "3 h 05 min", "2 d 4 h".
std::string mileDur(std::int64_t ms);
// fmtMs of the moment, or "-".
std::string mileWhen(std::int64_t ms);
// One player's milestones in one world (a row of the account's world list).
void drawMilestonesOf(pane& p, const nlohmann::json& world);

}  // namespace qm::desk
