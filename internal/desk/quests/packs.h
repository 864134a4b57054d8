// Activity packs: sets of actions that restart every day, week or month,
// read with the world order "packs" (every 60 s, about 3 s after a failure),
// claimed with "pack_claim", the rail's badge and icon, and the window
// "Activity rewards" with a card per pack and the rewards of earlier runs.
// UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/play/scene.h"

namespace qm::game {
struct Result;
}  // namespace qm::game

namespace qm::desk {

struct packsState {
  bool on = false;
  std::vector<nlohmann::json> packs, claims;
  playClock::time_point at{};
  bool busy = false, claiming = false, loaded = false;
  std::string tab;  // "daily", "weekly", "monthly"; empty: not chosen yet
};

packsState& packsOf(playScene& s);

struct packTabDef {
  const char* key;
  const char* title;
};
inline constexpr packTabDef packTabs[] = {{"daily", "Daily"}, {"weekly", "Weekly"}, {"monthly", "Monthly"}};

inline std::function<playClock::time_point()> packsNow = [] { return playClock::now(); };
inline constexpr std::chrono::seconds packsEvery{60};
inline constexpr std::chrono::seconds packsFailBack{57};

void tickPacks(playScene& s);
void loadPacks(playScene& s);
bool applyPacks(playScene& s, const game::Result& r);
void openPacks(playScene& s);
void claimPack(playScene& s, const std::string& pack, int64_t run, const std::string& item, bool confirm);
const nlohmann::json* packClaimFor(playScene& s, const std::string& pack, int64_t run, const std::string& item);
// (has anything, has claims) for a period.
std::pair<bool, bool> packTabHas(playScene& s, std::string_view key);
// The tab the window opens on.
std::string packDefaultTab(playScene& s);
std::string packClockAt(int64_t ms, int64_t nowMs);
std::string packClock(playScene& s, int64_t ms);
std::string packReward(const nlohmann::json& reward);
void drawPacksBadge(playScene& s, Image& dst, rect r);
void drawPacksIcon(Image& dst, RGBA c, rect r);

// ---- the window ----
void drawPacks(playScene& s, pane& p);
void drawPackCard(playScene& s, pane& p, const nlohmann::json& pack);
void drawPackRow(playScene& s, pane& p, const std::string& pack, int64_t run, const nlohmann::json& action, bool narrow,
                 rect r);
void drawPackOld(playScene& s, pane& p);
// 0 not earned, 1 claimable, 2 claimed.
void drawChest(Image& dst, int state, rect r);
void drawActionIcon(Image& dst, std::string_view kind, bool done, rect r);
// A card's height: 104 + n · (row + 6), 18 more with a text, 20 more when not eligible.
double packCardHeight(const nlohmann::json& pack, double paneW);

}  // namespace qm::desk
