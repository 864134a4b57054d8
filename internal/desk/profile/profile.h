// A player's profile, the "player" view of the Rankings tab: the order
// "profile" and its newest answer on show, the view's sections (standing,
// empire and relation, marks, writing, mute and block, the staff stock and
// the castles), the texts of sanction lengths, and the name links other
// panels draw over players' names. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;
struct playScene;

// Sends "profile" with "to_id" (an id above 0) or "to" (a name); nothing
// for neither. The newest answer opens the social window on the profile.
void openProfile(playScene& s, int64_t id, const std::string& name);
// Reads the profile on show again when it is still this player's; silent.
void refreshProfile(playScene& s, int64_t id, const std::string& name);
void drawProfile(playScene& s, pane& p);
void drawProfilePicture(pane& p);
void drawProfileStock(playScene& s, pane& p, const nlohmann::json& prof);
void drawProfileSocial(playScene& s, pane& p, const nlohmann::json& prof);
void drawProfileCastles(playScene& s, pane& p, const nlohmann::json& prof);
// How long the player is in the world, from "joined" (Unix seconds).
std::string memberFor(double joined, int64_t nowSeconds);
// A sanction's length in words (0 or less: "permanently").
std::string sanctionLength(int64_t minutes);
// The time a sanction has left (end in Unix ms; 0: until lifted).
std::string sanctionUntil(int64_t endMs, int64_t nowMs);
// The rectangle of a name drawn right after a prefix on one line.
rect nameRect(std::string_view prefix, std::string_view name, double x, double y, double size);
// A drawn name as a link: its gold underline while the pointer is in both
// rectangles; true for the frame's click inside both.
bool nameLinkMark(Image& dst, rect name, rect clip);
// The clock of the profile's times (tests replace it).
extern std::function<std::chrono::system_clock::time_point()> profileNow;
// profileNow in Unix milliseconds.
int64_t profileNowMs();

}  // namespace qm::desk
