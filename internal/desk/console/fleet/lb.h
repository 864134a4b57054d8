// The lines of the balancer window and of the hot standby section as text
// and colour, read from the balancer report and the pair's record with the
// loose readers (a missing key is empty, 0 or false).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/fleet/scaling.h"

namespace qm::desk {

// A line of text in its colour: dim as the pane's dim text, any other
// colour as a 14-px block at the pane's width.
void drawVerdict(pane& p, const verdict& v);

// The server's look at one machine's health door.
verdict lbProbeLine(const nlohmann::json& probe);
// The balancer's verdicts for the machines of roles "a" and "b" (none for
// a role without one), each machine named by the last probe of its role.
std::vector<verdict> lbHealthLines(const nlohmann::json& report);
// Where a machine out of the balancer stands, by the report's "take_out".
std::string lbOutState(const nlohmann::json& entry, const nlohmann::json& takeOut);
// The health check's save body from the three boxes' texts; none when a
// box reads as 0 (empty, not a whole number, or 0).
std::optional<nlohmann::json> lbTuneBody(std::string_view interval, std::string_view timeout,
                                         std::string_view retries);

// The hot standby's state line from the record's "hot_standby" object.
verdict hotStandbyLine(const nlohmann::json& hot);

}  // namespace qm::desk
