// Staff item grants on a player's profile: what the player holds with this
// world's uses, and a form to give or take items ("admin_item"), for staff
// with the full right who sign in with two factors.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

inline constexpr int grantMaxCount = 100000;

// A count typed into the grant field: 1 to 100000 (spaces trimmed), else 0.
int grantCountOf(std::string_view text);
// The profile's "Items" block; the profile view calls it every frame.
void drawProfileItems(playScene& s, pane& p, const nlohmann::json& profile);

}  // namespace qm::desk
