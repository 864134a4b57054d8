// The alpha-feedback switch of the world page: whether a world's players see
// the Feedback button in the game, learned when a world is opened and
// turned on or off by staff.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;
struct pane;

// World id -> its players see the Feedback button; a world not in it is
// off. Written by every answer about a world, never emptied.
inline std::map<std::string, bool> fbWorldOn;

// "/api/feedback/config?world=" + the id escaped as one query value.
std::string feedbackConfigPath(const std::string& world);

// Asks whether world id's players see the button; the answer is stored
// under that world whichever world is selected by then, and a failure
// changes nothing.
void loadFeedbackSwitch(adminScene& s, const std::string& world);

// The button of the selected world (shown in green while on), enabled only
// for a world that reports its switches (known).
void feedbackSwitchButton(adminScene& s, pane& p, const nlohmann::json& world, bool known);

// The done text of a change's reply, which is stored under world first.
std::string feedbackSwitched(const std::string& world, const nlohmann::json& reply);

}  // namespace qm::desk
