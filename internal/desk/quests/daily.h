// Daily sign-in rewards: the chain read with the world order "daily" (every
// 60 s, about 3 s after a failure), the pop-up "Daily rewards" with its day
// columns and earlier chains, the claims of one day or of all waiting days,
// the premium banner, and the rail's badge and icon. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/play/scene.h"

namespace qm::game {
struct Result;
}  // namespace qm::game

namespace qm::desk {

// The tip of the reward tiles: the one under the pointer in this frame, and
// the last one tapped, shown until `until`.
struct rewardTipState {
  std::string hover;
  rect hoverAt;
  std::string tap;
  rect tapAt;
  playClock::time_point until{};
};

struct dailyState {
  bool on = false, premium = false, hasPrem = false;
  std::string chain, name;
  bool live = false;
  std::string end;
  std::vector<nlohmann::json> days, other;
  int64_t waiting = 0;
  bool today = false;
  int64_t resetMS = 0;
  playClock::time_point at{};
  bool busy = false, claiming = false, loaded = false;
  rewardTipState tip;
  std::vector<rect> premRows;
};

dailyState& dailyOf(playScene& s);

// The clock of the daily poll (tests replace it).
inline std::function<playClock::time_point()> dailyNow = [] { return playClock::now(); };
inline constexpr std::chrono::seconds dailyEvery{60};
inline constexpr std::chrono::seconds dailyFailBack{57};

void tickDaily(playScene& s);
void loadDaily(playScene& s);
// False for a refusal or a reply whose top-level keys are not of their types.
bool applyDaily(playScene& s, const game::Result& r);
void openDaily(playScene& s);
void drawDaily(playScene& s, pane& p);
void claimDaily(playScene& s, int64_t n, bool confirm);
void claimDailyAll(playScene& s, bool confirm);
void drawDailyBadge(playScene& s, Image& dst, rect r);
// A rail button's badge for n waiting rewards: the pulsing ring and the count chip; nothing for 0.
void drawRailBadge(Image& dst, rect r, int64_t n);
void drawDailyIcon(Image& dst, RGBA c, rect r);

// Short lines of a reward, at most max of them (the last place "+%d more").
std::vector<std::string> dailyRowLines(const nlohmann::json& reward, int max);
// The width of one day column in a pane of this width.
double dailyColW(double paneW);
// The height of a reward row of k tiles in a box w wide.
double dailyRowHeight(int tiles, double w);
bool dailyButton(pane& p, std::string_view label, bool enabled, rect r);
void dailyNote(pane& p, std::string_view text, RGBA c, rect r);
void drawRewardRow(playScene& s, pane& p, std::string_view caption, const nlohmann::json& reward, bool premium,
                   bool dim, double x, double y, double w, double h);
void drawRewardTileTip(playScene& s, pane& p);
// Where the tile tip of w × 24 stands for a tile in a pane.
rect dailyTipRect(double w, rect tile, rect paneR);

}  // namespace qm::desk
