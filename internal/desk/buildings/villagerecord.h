// The village record of an Excursion Post: what its village has done for
// the player's town (its workers, buildings and researches as they are now,
// and the troops, kings, thieves and settlers trained since the post was
// built), read with "village_record" in a floating pop-up and read again
// every 10 seconds while it is shown. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/buildings/state.h"

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct pane;
struct panel;
struct playScene;

// The record shown in the pop-up.
struct recordState {
  int64_t center = 0;                     // the Excursion Post shown; 0 for none
  std::string title;                      // kept empty
  std::shared_ptr<nlohmann::json> data;   // the last answer, an object; none yet
  bldClock::time_point at{};              // the last order
  bool busy = false;                      // an order is in flight
  std::string err;                        // the refusal's sentence, or empty
  // The number of the order in flight: only its answer clears busy, so a
  // late answer to an order of an earlier opening changes nothing. Never
  // reset, so numbers are not given twice.
  uint64_t seq = 0;
};
recordState& recordOf(playScene& s);

// "Village record..." in side panel p for the player's own finished post e.
void recordButton(playScene& s, panel& p, const game::Entity& e);
// Forgets the record, shows e's and asks for it at once in the "record" pop-up.
void openRecord(playScene& s, const game::Entity& e);
// Sends "village_record" unless an order is in flight or no post is chosen.
void loadRecord(playScene& s);
// Draws the record into the pop-up's pane and asks again every 10 seconds.
void drawRecord(playScene& s, pane& p);

// What the record shows of an answer's data, read loosely: the heading,
// the counting sentence (empty when "since_ms" is 0 or less), the table
// rows, the researches (empty: none) and the troops (empty: none trained).
struct recordView {
  std::string heading, since;
  std::vector<std::vector<std::string>> workers, buildings, units;
  std::string research;
  std::string kings, thieves, settlers;
};
recordView recordViewOf(const nlohmann::json& d);

// "Farmers", "Gold miners", "Iron miners", "Lumberjacks"; another word as it comes.
std::string recordWorkerName(const std::string& kind);
// "Infantry", "Archer", "Cavalry", "Defence", "Science", "Siege"; "Other" for any other class.
std::string recordClassName(const std::string& cls);
// The moment in local time: "5 Mar 2024, 09:07".
std::string recordWhen(int64_t ms);

}  // namespace qm::desk
