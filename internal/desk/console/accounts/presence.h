// The time an account spends in the worlds, as the profile page shows it:
// where it plays at this moment, and its hours a day per world.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/table.h"

namespace qm::desk {

struct pane;

// The worlds the account is in now ("active_now"), by name or else id, in
// reply order joined by ", "; "" when there is none.
std::string activeWorldsText(const nlohmann::json& presence);

// What drawPresenceLines shows: the hours line, the date tracking began
// ("" when unknown) and one table row per world. Without world rows only
// the hours line, saying nothing is tracked yet.
struct presenceLines {
  std::string hours;
  std::string since;
  std::vector<trow> rows;
};
presenceLines presenceOf(const nlohmann::json& presence);
// The rows "Hours a day (average)" and "Tracked since" and the per-world table.
void drawPresenceLines(pane& p, const nlohmann::json& presence);

}  // namespace qm::desk
