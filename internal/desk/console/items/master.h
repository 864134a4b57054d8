// The master copy of the daily sign-in chains and what moves between it and
// the worlds: the tab "Daily rewards (master)" (the master's editor and the
// list "Copy the master into worlds", which copies the SAVED master into the
// ticked worlds on the server), "Copy from master" of a world's editor (the
// saved master put into the editor for review, nothing sent) and "Make
// existing players eligible..." for a saved chain of a world (a dry run
// whose counts are confirmed, then the real run).
//
// Every request remembers the world it was made for: an answer for a world
// the editor no longer shows is dropped, and so is its confirmation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/items/daily.h"

namespace qm::desk {

// The kit's tick of a world in the master's world list: "dlm.w." + id. The
// ticks stay as they are across reloads of the list.
std::string dlWorldTick(std::string_view world);

// One world of the master document's "worlds"; missing or mistyped values
// read as empty text or false, an id given as a number as its text.
struct dlmWorld {
  std::string id;
  std::string name;
  bool online = false;
  bool known = false;  // false: the world did not answer
  bool on = false;
  bool same = false;  // its setup equals the master's
};
std::vector<dlmWorld> dlmWorlds(const nlohmann::json& worlds);
// The name a world is listed and reported under: its name, or its id.
std::string dlmLabel(const dlmWorld& w);
// The ids of the ticked worlds, in the list's order.
std::vector<std::string> dlmTicked(const std::vector<dlmWorld>& list);
// The question before copying into n worlds.
std::string dlmCopyQuestion(std::size_t n);
// One line of a copy's results ("Aldermoor: copied", "w3: The world did not
// answer."), and whether it went through.
struct dlmResult {
  std::string text;
  bool ok = false;
};
dlmResult dlmResultLine(const std::vector<dlmWorld>& list, const nlohmann::json& entry);

// The players who would lose their chain when a world takes the master: the
// world's saved chains with players on them ("on_chain") that the master
// does not have, counted and named in the world's order.
struct dlLost {
  std::int64_t players = 0;
  std::vector<std::string> names;
};
dlLost dlLostPlayers(const nlohmann::json& worldSetup, const nlohmann::json& onChain,
                     const nlohmann::json& masterSetup);
// The note after "Copy from master", with the lost players when there are any.
std::string dlCopyNote(const dlLost& lost);

// The five counts of an eligibility answer's "eligible" (0 where missing).
struct dlEligible {
  std::int64_t members = 0, cleared = 0, ready = 0, waiting = 0, onIt = 0;
};
dlEligible dlEligibleOf(const nlohmann::json& reply);
// The dry run's question and the real run's done text for chain name.
std::string dlEligibleQuestion(std::string_view chain, const dlEligible& e);
std::string dlEligibleDone(std::string_view chain, const dlEligible& e);

struct dailyMasterTab {
  dailyEditor ed{true};
  std::vector<nlohmann::json> results;  // the last copy's, one per world
  bool busy = false;                    // a copy runs
  std::string applyMsg;
  bool applyBad = false;
  // Counts the tab's openings: the answer to a copy begun before the latest
  // one is not this tab's any more.
  std::uint64_t opened = 0;

  // The tab made new (a fresh master editor, no results) and the master loaded.
  void load(adminScene& s);
  // The whole tab into r.
  void draw(adminScene& s, Image& dst, rect r);
  // The world list with its ticks, the copy and its results.
  void drawWorlds(adminScene& s, pane& p);
  // POST the copy into the worlds ids, in that order.
  void copy(adminScene& s, std::vector<std::string> ids);
};

// "Copy from master" of a world's editor: GET the master and take its
// setup into the editor, the world's switch kept, every chain unsaved.
void copyFromMaster(dailyEditor& ed, adminScene& s);
// "Make existing players eligible..." for chain c of a world's editor.
void eligible(dailyEditor& ed, adminScene& s, const dlChain& c);

// The tab's hooks, the master's overlay and the editor's two parts above.
void installDailyMaster();

}  // namespace qm::desk
