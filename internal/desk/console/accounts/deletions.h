// The Pending deletions tab (every account whose owner asked to delete it,
// each row leading to its profile), the profile's deletion block with its
// cancel action, and the words for the time until a deletion's next step.
// One deletionsTab per console scene (adminScene::deletions).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;

struct deletionsTab {
  std::vector<nlohmann::json> rows;  // the last good reply's rows, in the server's order
  bool loaded = false;               // a reply (success or failure) has arrived
  std::string err;                   // the last load's failure; empty after a good one
  poller::clock::time_point at{};    // when the last load was started
  // The list's reads: one at a time, an older reply dropped, 30 s apart
  // whether the last one failed or not.
  poller pl{.period = std::chrono::seconds(30), .longest = std::chrono::seconds(30)};

  // Stamps at and asks for the list.
  void load(adminScene& s);
  // Loads again once answered and the list is older than 30 s.
  void tick(adminScene& s);
  // The tab; a click on a row opens that account on the Users tab.
  void draw(adminScene& s, Image& dst, rect area);
};

// The time from now until atMs in English words: "now" once it has passed,
// "3 days 4 hours", "2 hours 5 minutes", "1 minute" (never under one).
std::string timeToWords(std::int64_t atMs, std::int64_t nowMs);
std::string timeToWords(std::int64_t atMs);
// A row's "Next" cell: "in " + the time left + " (" + what comes + ")", or
// "-" when no step is planned.
std::string deletionNextText(const nlohmann::json& row, std::int64_t nowMs);

// The Pending deletions tab's hooks and the record on every console.
void installConsoleDeletions();

}  // namespace qm::desk
