// The labels of the empire mark buttons (a player's profile, the empire
// pages): the long label, or its short form in the phone layout.
#pragma once

#include <string>
#include <string_view>

namespace qm::desk {

struct playScene;

// The translated text of shortKey in the phone layout, else of longKey.
std::string markLabel(const playScene& s, std::string_view longKey, std::string_view shortKey);

// An empire mark's button: the mark sent, its long and short labels, the
// button's kind, and the pending chip's text (none for the removal).
struct empMarkButton {
  const char* mark;
  const char* longKey;
  const char* shortKey;
  const char* kind;
  const char* chipKey;
};
// The three marks in the order their buttons stand, then the removal.
inline constexpr empMarkButton kEmpMarkButtons[] = {
    {"friendly", "social_empire.mark_friendly", "social_rank.mark_short_friendly", "good", "social_empire.friendly_s"},
    {"do_not_attack", "social_empire.mark_do_not_attack", "social_rank.mark_short_do_not_attack", "",
     "social_empire.do_not_attack_s"},
    {"hostile", "social_empire.mark_hostile", "social_rank.mark_short_hostile", "danger", "social_empire.hostile_s"},
    {"none", "social_rank.remove_mark", "social_rank.mark_short_remove", "", nullptr},
};

}  // namespace qm::desk
