// The payment processors window of the Billing tab: per kind of client a
// table of its processors with their switch, connection state and note;
// switching one off (with a recorded reason) or on again, and the test of
// the connection to the payment service.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;

// Empties the window's state, reads the processors and opens the window.
void openProcessors(adminScene& s);
// "OFF since <local time> by <who>: <reason>".
std::string offWords(const nlohmann::json& off);
// Whether a processor row is switched off: its "off" is an object with a key.
bool processorOff(const nlohmann::json& row);
// The status mark of a connection state in r: a tick, a "?" or a cross.
void drawProcIcon(Image& dst, const std::string& state, rect r);

}  // namespace qm::desk
