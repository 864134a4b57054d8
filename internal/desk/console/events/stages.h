// The boon stages (boon events and Ruined Surges) of the selected world, as
// the events pop-up, its lists and the stage form share them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct stageEdit;  // the open stage form's record (the stage form's file)

// Why a staff member who is not a Server Admin of the world changes none of
// its events: the server's own words, shown before he presses anything.
inline constexpr const char* kEventsNeedAdmin = "Only a Server Admin of this world may change its events.";

// Kept in worldsTab::stg, made on first use.
struct stagesState {
  std::string world;    // the world data belongs to
  nlohmann::json data;  // the last stages reply (null until one arrived)
  std::string err;      // the last load's failure (data stays)
  bool busy = false;    // a load or change is under way
  std::string msg;      // the last change's result
  bool bad = false;     // msg reports a failure
  // The stage whose buttons asked for the change msg reports: the line is
  // drawn under that stage, where it was pressed; empty: at the list's top.
  std::string msgAt;
  std::shared_ptr<stageEdit> edit;  // the open stage form; null: none
  poller loads;  // the reads, keyed by world id: a replaced one's reply is dropped
  // The height each run's open players table took when last drawn, by run
  // id, players and width: a table off the window is passed over by it
  // instead of being built again every frame (20 open tables of 25 rows
  // would cost most of a frame). Drawn again once it comes into view.
  std::unordered_map<std::string, double> runTableH;
};

}  // namespace qm::desk
