// The four map tools (world map, castles, troops, events) in each look: the
// plain look's footer row, the framed look's rail plates and the phone's
// dock slots; the square icon button other panels reuse; and the small
// vector icons the footer, the rail and the dock paint.
#pragma once

#include <functional>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

// An icon painter: draws in colour c inside the button r, with gold accents.
using iconPainter = void (*)(Image& dst, RGBA c, rect r);

// Tool n (0 map, 1 castles, 2 troops, 3 events) in the current look.
rect footIconRect(playScene& s, Game& g, int n);
// Where the plain footer row begins (framed: the map's right edge − 6).
double footIconsLeft(playScene& s, Game& g);
// Whether the tools own the logical point (half-open rectangles).
bool footIconsCover(playScene& s, Game& g, int x, int y);
// A square icon button; with a scene and a tip the hover tip is filed.
bool iconButton(Image& dst, std::string_view tip, playScene* s, iconPainter paint, rect r);
// The tools of the current look, then the bubbles.
void drawFootIcons(playScene& s, Game& g, Image& dst);
// drawFootIcons with a click on the open gear menu hidden from it.
void drawFootIconsUnder(playScene& s, Game& g, Image& dst, bool gearOpen);

void drawMapIcon(Image& dst, RGBA c, rect r);
void drawCastleIcon(Image& dst, RGBA c, rect r);
void drawArmyIcon(Image& dst, RGBA c, rect r);
void drawEventsIcon(Image& dst, RGBA c, rect r);
void drawFeedbackIcon(Image& dst, RGBA c, rect r);
void drawWikiPicture(Image& dst, RGBA c, rect r);
void drawMailIcon(Image& dst, RGBA c, rect r);
void drawRankIcon(Image& dst, RGBA c, rect r);
void drawEmpireIcon(Image& dst, RGBA c, rect r);

}  // namespace qm::desk
