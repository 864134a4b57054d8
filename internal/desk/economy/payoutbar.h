// The payout bar of the top bar: in worlds that pay resources out every
// period, a small bar captioned "Resource collection" fills up towards the
// next payment with its countdown, and tells the period on hover.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Player;
}

namespace qm::desk {

struct Game;
struct playScene;

// The local clock the bar counts down on (tests set it).
inline std::function<std::chrono::system_clock::time_point()> payoutNow = [] {
  return std::chrono::system_clock::now();
};

inline constexpr double payoutBarW = 118, payoutBarH = 22;

// The bar's hover text for a period of everyS seconds, in whole minutes
// rounded down ("Your next resource payment (every 1 minute)").
std::string payoutTip(int64_t everyS);

// Draws the bar from x, unless the world pays nothing out, no record has
// arrived yet, or the bar would come within 12 px of the leftmost top-bar
// button.
// While the pointer is on the bar, its tip is left for drawPayoutTip.
void drawPayoutBar(playScene& s, Game& g, Image& dst, const game::Player& me, double x);
// Draws the tip the bar left in this frame, if any, and takes it; called
// with the tips over the chrome, so that the boxes drawn after the bar
// (the coordinate box, the top buttons) do not cover it.
void drawPayoutTip(playScene& s, Image& dst);

}  // namespace qm::desk
