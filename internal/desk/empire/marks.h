// The labels of the empire mark buttons (a player's profile, the empire
// pages): the long label, or its short form in the phone layout.
#pragma once

#include <string>
#include <string_view>

namespace qm::desk {

struct playScene;

// The translated text of shortKey in the phone layout, else of longKey.
std::string markLabel(const playScene& s, std::string_view longKey, std::string_view shortKey);

}  // namespace qm::desk
