// Server bans: the "Server ban" pop-up of a profile, a ban's record with
// its decision buttons (undo by server admins, permanent by super admins),
// and the staff's Bans tab. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct pane;
struct playScene;

void drawServerBan(playScene& s, pane& p, const nlohmann::json& prof, int64_t id, const std::string& name);
void drawBanBody(playScene& s, pane& p, const nlohmann::json& ban, const std::string& where);
void drawBanButtons(playScene& s, pane& p, const nlohmann::json& ban, const std::string& where,
                    std::function<void()> done);
std::string banStateWords(std::string_view state);
// "%s UTC, %s ago" of a moment in Unix ms; empty for 0 or less.
std::string banWhen(int64_t ms, int64_t nowMs);
std::string sinceWords(int64_t seconds);
// Asks for the bans list; a quiet fetch refused once is not tried again.
void bansFetch(playScene& s, bool quiet);
void drawBans(playScene& s, Game& g, Image& dst, rect body);

}  // namespace qm::desk
