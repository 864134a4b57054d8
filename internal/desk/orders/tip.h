// The play scene's hover tip and tap tip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"

namespace qm::desk {

struct Game;
struct playScene;

// Files this frame's hover tip at the pointer (x, y); the last one filed wins.
void fileNoticeTip(playScene& s, std::string_view tip, int x, int y);
// Opens a tapped tip at (x, y) until the given time.
void fileTapTip(playScene& s, std::string_view tip, int x, int y, tapClock::time_point until);
// Where the tip of these wrapped lines goes for the pointer (px, py): left of
// the pointer and 8 px inside the screen, above it unless that leaves the top.
rect noticeTipRect(const std::vector<std::string>& lines, int px, int py, double screenW);
// Draws the frame's tip (or a tapped tip still open) and clears the frame's.
void drawNoticeTip(playScene& s, Game& g, Image& dst);

}  // namespace qm::desk
