// The texts of the pair's readiness check, the record's recovery and the
// writer lease, apart from their drawing so that they can be read as
// tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/fleet/scaling.h"

namespace qm::desk {

// The verdict over a readiness answer, with its colour.
verdict readinessVerdict(const nlohmann::json& answer);
// One check of a readiness answer: its line, prefixed by its status, then
// "      To fix: " and the fix when there is one and the check is not "ok".
// Only "ok" reads as passed; a status word the console does not know reads
// "?     ", dim, like "unknown".
std::vector<verdict> readinessLines(const nlohmann::json& check);

// GET path of the recovery's dry run: the edge's agent id as a query
// value, only when one was typed.
std::string recoverPath(std::string_view edgeAgent);
// The question before the repair, from the dry run's answer.
std::string recoverQuestion(const nlohmann::json& answer);
// The status line of a dry run that cannot go on: the reason and, when the
// server cannot tell which machine was the edge, the machines it could be.
std::string recoverRefusal(const nlohmann::json& answer);

// The lease's mode line from the record's "lease" object.
verdict leaseModeLine(const nlohmann::json& lease);
// A machine of the lease: its line (bad when it does NOT hold the lease, is
// FENCED or says what it would do), then a line for each voter it cannot
// reach.
std::vector<verdict> leaseMachineLines(const nlohmann::json& machine);
// The lease's mode: "off" for an empty text.
std::string leaseMode(const nlohmann::json& lease);

}  // namespace qm::desk
