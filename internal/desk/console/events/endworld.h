// End the world: the "w.endworld" pop-up. Before the end, the form that ends
// the selected world (with the final assault or closing it), with the
// winners section whose setup goes with the request; after, what was set,
// the leaderboards kept, the prizes and their payment. One endTab per Worlds
// tab (worldsTab::ewd), for the world named in `world`.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

struct endTab {
  std::string world;    // the world data belongs to
  nlohmann::json data;  // the last reply (null until one came)
  std::string err;      // the last load's failure (data stays)
  bool busy = false;    // a load or a post is under way
  std::string msg;      // the last post's outcome
  bool bad = false;     // msg reports a failure
  bool init = false;    // the form was filled from data's defaults
  poller loads;         // the loads: a reply that a newer load replaced is dropped
};

// The kit id "ew" + "." + each part: ewid({"days"}) is "ew.days".
std::string ewid(std::initializer_list<std::string_view> parts);

// The numbers cut to whole numbers joined with ", ": "168, 72, 1".
std::string hoursText(const nlohmann::json& list);

// One prize record in words: "500 QMC, 2 x relic, 1 month(s) of account
// membership, the award \"First\"", the parts that apply in that order.
std::string prizeWords(const nlohmann::json& prize);
// The leaderboard's name of a prize's board id ("power" gives "Power"); an
// unknown id as it stands.
std::string prizeBoardName(std::string_view board);

// "YYYY-MM-DD HH:MM" of a moment in UTC, whatever the console's zone; "-"
// for 0 or less.
std::string endUTC(double ms);

// The ended view's lines of a snapshot: when it was ended (the console's
// local time), how the world ends ("The world ends" or "The final event"
// and its words), the reminders' progress and the declaration's day (empty
// when there are none).
struct endedWords {
  std::string ended, endKey, endValue, reminders, declared;
};
endedWords endedWordsOf(const nlohmann::json& snapshot);

// Fills the form's fields from data's defaults, switches "nofinal" off and
// sets init.
void fillEndForm(endTab& e);

// The end options of the form as it stands, or the first problem in words.
struct endOptions {
  nlohmann::json event;  // null when there is a problem
  std::string problem;
};
endOptions buildEnd();

// GET (load) and POST (endPost) of world id's end; the completions fill e.
void loadEnd(adminScene& s, worldsTab& t, const std::string& id);
void endPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText);
// endPost that runs after (when given) once a success is applied.
void endPostThen(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
                 std::function<void()> after);

// The pop-up's body for the world record m.
void drawEndWorld(adminScene& s, worldsTab& t, pane& p, const nlohmann::json& m);

// One kept player leaderboard (kind "score", "power" or "event" names its
// third column); nothing for an empty list.
void boardRows(pane& p, std::string_view title, const nlohmann::json& rows, std::string_view kind);

}  // namespace qm::desk
