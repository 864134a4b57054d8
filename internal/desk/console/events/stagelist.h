// The boon events list of the events pop-up: the world's stages (boon
// events and Ruined Surges) with their runs and the players' and empires'
// counts of each run, the stages' read and change calls, and the buttons
// that switch, start, stop and delete a stage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;
struct trow;
struct worldsTab;

// The warning shown before a change that makes the server mail the players
// a stage's or an event's new date or its cancellation.
inline constexpr const char* kMailNotice =
    "Making this change will notify the players of a new date or cancellation via in-game mail.";
// The most players of one run the list shows.
inline constexpr std::size_t kRunPlayersShown = 25;

// GET the world's stages document into w.stg (busy while under way); a
// reply for a world no longer selected, or for a read a newer one
// replaced, is dropped.
void loadStages(adminScene& s, worldsTab& t, const std::string& world);
// POSTs body to the world's stages; on success the reply becomes the
// document, done the status line, and after (when set) runs; a failure goes
// to the status line in red and changes nothing else. Applied whichever
// world is selected by then.
void stagePost(adminScene& s, worldsTab& t, const std::string& world, nlohmann::json body, std::string done,
               std::function<void()> after = {});
// The list of the stages of w.stg's document, every frame while no form is open.
void drawStageList(adminScene& s, worldsTab& t, pane& p, const std::string& world);

// A switched-on stage without triggers whose date lies ahead (the players
// were told of it).
bool stageNotBegun(const nlohmann::json& stage, std::int64_t nowMs);
// "OFF" when not switched on, "SCHEDULED" while its begin_ms lies ahead, else "ON".
std::string stageNodeTag(const nlohmann::json& stage, std::int64_t nowMs);

// ---- the lines of one stage ----

// "Where: zone 2, 3" or "Where: every zone".
std::string stageWhereText(const nlohmann::json& stage);
// "Begins when ... ." or the sentence of a stage without triggers.
std::string stageBeginsText(const nlohmann::json& stage);
// "Has its effect: Mon, Wed, 18:00 to 22:00 UTC."; empty without a schedule.
std::string stageScheduleText(const nlohmann::json& schedule);
// A run's first line: "ON in Zone 2: since ..." with its counts against the
// stage's end, or "Ended in Zone 3: since ..., why; kills 5, castles taken 1".
std::string runLineText(const nlohmann::json& run, const nlohmann::json& stage);
// One empire of a run: "Empire [NOR] Northwatch: 900 event points from 12 member(s), place 1".
std::string runEmpireText(const nlohmann::json& empire);
// The rows of a run's players table: the first kRunPlayersShown players.
std::vector<trow> runPlayerRows(const nlohmann::json& run);
// The confirmation text of "Delete..." of the stage at nowMs.
std::string stageDeleteQuestion(const nlohmann::json& stage, std::int64_t nowMs);

}  // namespace qm::desk
