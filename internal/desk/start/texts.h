// Small text helpers the start screens share.
#pragma once

#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct field;

// s without blanks, tabs and line ends at either end.
std::string trimmed(std::string_view s);
// One line centred across r's width with its top at y.
void centred(Image& dst, std::string_view text, rect r, double y, double size, RGBA c);
// Draws the box f in r: a click in r focuses it, and it joins the Tab order.
void boxAt(Image& dst, field& f, rect r, bool blink);
// The phone's note over a panel: wrapped to the screen, in gold, ending
// 14 above the panel's top and never starting above y 6.
void drawPhoneNote(Game& g, Image& dst, double panelTop);

}  // namespace qm::desk
