// The "Members" section of one's own profile: the membership crown switch
// ("crown_show") and the chat name colour ("chat_color") picked on a hue
// slider, with the rules that keep a colour readable and apart from the
// staff's red and blue; and the colour arithmetic of those rules.
// UI thread only.
#pragma once

#include <string>
#include <tuple>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;
struct playScene;

inline constexpr RGBA adminRed{255, 77, 77, 255}, modBlue{77, 166, 255, 255}, chatBackground{20, 17, 12, 255};

RGBA hsvToRGB(double hue, double sat, double val);
std::tuple<double, double, double> rgbToHSV(RGBA c);
double linChan(double c);
double lumOf(RGBA c);
double colourGap(RGBA a, RGBA b);
// The first rule the colour breaks, in words; empty when it may be used.
std::string colourProblem(RGBA c);
// The slider value (0 to 100) of a colour's hue.
int hueStep(RGBA c);
// "#rrggbb" in lower case.
std::string hexOf(RGBA c);
void drawHueStrip(Image& dst, rect r);
void drawMembersSection(playScene& s, pane& p, nlohmann::json& prof);
void saveNameColour(playScene& s, const std::string& colour);

}  // namespace qm::desk
