// An empire's public profile: the Rankings tab's "empire" view and the same
// view drawn by the Empire tab's directory with its own way back. UI thread
// only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct pane;
struct playScene;

// The request path of an empire's profile: the tag as it stands, escaped as
// one path segment.
std::string empireProfilePath(const std::string& tag);
// Loads an empire's profile into the Rankings tab; a list on show is
// remembered in back first. A failure says why on the status line and
// changes nothing else.
void rankEmpire(playScene& s, const std::string& tag);
// The Rankings tab's "empire" view: the profile held, back to the list.
void drawEmpireProfile(playScene& s, pane& p);
// An empire's profile from its reply; back runs when "Back" is clicked.
void drawEmpireProfileOf(playScene& s, pane& p, const nlohmann::json& reply, const std::function<void()>& back);

// ---- the diplomacy block ----
// The word of a profile's relation ("self", "alliance", "nap", "war",
// "at_war_with_us"; anything else reads "None").
std::string empRelationWord(std::string_view relation);
// The block between the profile's facts and its public message.
void drawEmpireProfileDiplomacy(playScene& s, pane& p, const nlohmann::json& prof);

}  // namespace qm::desk
