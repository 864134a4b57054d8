// The three ends of a world, started from its World actions page: a reset
// (the world is wiped, its server stays), removing its server (a world made
// on the New world page) and retiring it (any other world). Each is a chain
// of the kit's modal dialogs: the end information, a warning, a reason for
// the world's history, the staff member's own two-factor code (the login
// server answers with a one-use ticket), a last step and the request that
// ends the world. The chain's only state is what one step hands the next;
// the code and the ticket are never written anywhere else.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct adminScene;

// A player count of the end information for the warnings: member's whole
// part with commas when present; "0 (the world is offline)" for
// "online_now" of an offline world; else "not known (" + words + ")".
std::string resetNumber(const nlohmann::json& info, const char* member, bool offline, std::string_view words);
// The first warning of an ending of kind "reset", "remove" or "retire" of
// the world called name, from its end information.
std::string endWarning(std::string_view kind, const std::string& name, const nlohmann::json& info);
// Whether a reason (already trimmed) is long enough to keep: 3 characters
// or more, counted as characters, not bytes.
bool endReasonOk(std::string_view reason);
// The status line after a removal or a retirement of world name from the
// reply, and whether it is red (the server failed to do some things).
std::pair<std::string, bool> endDoneText(std::string_view kind, const std::string& name, const nlohmann::json& reply);

// The World actions page's buttons: each empties the Worlds tab's status
// line and asks for the end information of world id.
void startReset(adminScene& s, const std::string& id, const std::string& name);
void startRemove(adminScene& s, const std::string& id, const std::string& name);
void startRetire(adminScene& s, const std::string& id, const std::string& name);

}  // namespace qm::desk
