// The outdated notice and the update poll. While the program runs, the
// update files are asked every 300 s (first 20 s after start); a newer
// build that this one must install, or any server's answer 426, covers
// every screen with "Your game is out of date", offering Update and Quit.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// The first poll comes this long after the first call; then one every pollEveryMs.
inline constexpr int64_t pollEveryMs = 300 * 1000;
inline constexpr int64_t pollFirstAfterMs = 20 * 1000;

// Closes the current scene, a running world (the world link stops, the map
// centre is reported). The play room sets it when linked in: a plain
// pointer, so no constructor order can undo that.
inline void (*closePlay)(Game& g) = nullptr;

// The frame of a notice over the whole screen: a black veil of alpha, a
// centred panel min(520, width − 32) wide and h high outlined 2 px in gold,
// the title in gold at size 24 at (24, 18) and body wrapped at size 15 from
// textTop, 21 px apart. Gives the panel and the y below the body's last line.
std::pair<rect, double> drawNoticePanel(Game& g, Image& dst, uint8_t alpha, double h, std::string_view title,
                                        std::string_view body, double textTop);

// Once per tick, after the event queue is drained: starts a poll when one is due.
void pollUpdate(Game& g);
// Raises the notice, except in the screenshot tour.
void showOutdated(Game& g);
// The notice over the screen while it is up.
void drawOutdated(Game& g, Image& dst);
// The notice's Update: leaves a running world, then opens the update scene
// (confirmed), which goes on to the home scene, or to sign-in when signed out.
void startUpdate(Game& g);

}  // namespace qm::desk
