// The old worlds: finished worlds with their details and rule changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/mailbox.h"
#include "internal/desk/kit/kit.h"

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

// A rule change's value as the details list writes it: a text unchanged;
// true or false; null as "<nil>"; a number in the shortest decimal form that
// reads back exactly, in exponent form ("1e+06", "1.5e-05") when its decimal
// exponent is below -4 or 6 and above; a list as its elements blank-separated
// in square brackets; an object as "map[" and its key:value pairs in key
// order, blank-separated, and "]".
std::string jsonValueText(const nlohmann::json& v);

// The local date of ms (milliseconds since 1970) as "5 Mar 2026"; "-" for 0
// or less (the server gave no time).
std::string oldWorldDate(std::int64_t ms);
// "4x speed" (1 when the speed is 0 or less), with "  -  Premium only" after
// it for a world only premium players could join.
std::string oldWorldTags(const auth::OldWorld& w);

struct leaderboardPop;

// The old-worlds pop-up: the list, six a page; one world's details over it;
// that world's final leaderboards over the details.
struct oldWorldsPop {
  std::vector<auth::OldWorld> list;  // in the order the server sent them
  bool loading = false;
  std::string err;  // the list's failure in words
  int page = 0;     // from 0
  std::optional<auth::OldWorld> sel;  // the world whose details are shown
  std::shared_ptr<leaderboardPop> lb;
  // Held weakly by the requests: their replies never reach a freed pop-up.
  std::shared_ptr<char> life = std::make_shared<char>();

  // Shows the list's record of w at once and asks for the full one (30 s);
  // it replaces the shown one only while w is still selected.
  void open(Game& g, const auth::OldWorld& w);
  // The details of sel in the panel (x, y, w, h) from the line y0.
  void drawDetails(Game& g, Image& dst, double x, double y, double w, double h, double y0);
  // The final leaderboards of the selected world, over the details.
  void openBoards(Game& g);
};

// Draws the pop-up and handles its clicks; true when the player closed it.
bool drawOldWorlds(Game& g, Image& dst, oldWorldsPop& pop);

}  // namespace qm::desk
