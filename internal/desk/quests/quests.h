// The player's quests in a world: the list read with the order "quests"
// (every 10 s at most, within about a second after something the player did
// may have moved a quest on), the panel of up to three quests on the map,
// the claim ("quest_claim") and the reward tip. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/play/scene.h"

namespace qm::game {
struct Result;
}  // namespace qm::game

namespace qm::desk {

struct questState {
  nlohmann::json list = nlohmann::json::array();  // the quest records in the server's order
  playClock::time_point at{};     // start of the last read; zero: read now
  bool busy = false;              // a "quests" read is on the way
  std::string open;               // the quest the log shows
  std::optional<nlohmann::json> tip;  // the quest whose reward the pointer is over in the log
  bool again = false;             // an early read was asked for while a read was on the way
  int64_t sig = 0;                // the last progress signature; 0 before the first
  playClock::time_point sigAt{};  // when it was last computed
  // The quests whose claim is on its way: one claim of a quest at a time,
  // so that a double click does not come back as a refusal after the reward.
  std::set<std::string> claiming;
};

questState& questsOf(playScene& s);

// The clock of the quest poll (tests replace it).
inline std::function<playClock::time_point()> questNow = [] { return playClock::now(); };

inline constexpr std::chrono::seconds questEvery{10};
// After a failed read the next one follows 1.5 s later; an early read comes within a second.
inline constexpr std::chrono::milliseconds questFailBack{8500}, questSoonBack{9000};

void tickQuests(playScene& s);
void questsSoon(playScene& s);
// n · 100,000 + r + 1 over the player's own objects (r: those ready); 0 without a player or a map.
int64_t questSignature(playScene& s);
bool applyQuests(playScene& s, const game::Result& r);
// The list in display order: the entered tutorial step's quest first.
nlohmann::json questList(playScene& s);

// Whether and where the map panel shows, and which quests it holds.
struct questPanelInfo {
  std::vector<nlohmann::json> shown;
  int more = 0;  // quests not shown
  bool on = false;
  rect r;
};
questPanelInfo questPanel(playScene& s, Game& g);
bool questCovers(playScene& s, int x, int y);
// Sends "quest_claim" unless a claim of the quest is on its way already.
void claimQuest(playScene& s, const std::string& id);
// Whether a claim of the quest is on its way (its buttons are off meanwhile).
bool questClaiming(playScene& s, const std::string& id);
void drawQuestPanel(playScene& s, Game& g, Image& dst);

// "3/5" for one goal, else "%d of %d goals".
std::string questProgressWords(const nlohmann::json& quest);
std::vector<std::string> questGoalWords(const nlohmann::json& quest);
game::Resources questRewardOf(const nlohmann::json& quest);
bool questHasReward(const nlohmann::json& quest);
double questRowHeight(const nlohmann::json& quest);
// "2 x Vision Orb"; the id with spaces for its underscores when the name is empty.
std::string itemLabel(const nlohmann::json& item);
// itemLabel of one item, else "%s items" with the counts' sum.
std::string itemsShort(const nlohmann::json& items);
// The toast of an accepted claim: "Quest reward claimed: 500 food, 2 x ....".
std::string questClaimToast(const nlohmann::json& reward);

// The reward tip's lines.
struct rewardTipText {
  std::string title;
  std::vector<std::pair<game::Resources, std::string>> res;  // one resource each, and its word
  std::vector<std::string> items;
  std::string footer;
};
rewardTipText rewardTipLines(const nlohmann::json& quest);
void drawRewardTip(playScene& s, Game& g, Image& dst, const nlohmann::json& quest, int px, int py);

// ---- the quest log: every quest by line, with its details ----
// The node styles "quest_" + category (military, production, housing, land, logistics).
void addQuestNodeStyles();
int questPercent(const nlohmann::json& quest);
std::string questNodeKind(const nlohmann::json& quest);
void showQuestLog(playScene& s);
void drawQuestLog(playScene& s, pane& p);
void drawQuestDetail(playScene& s, pane& p, const nlohmann::json& quest);
void drawQuestLogTip(playScene& s, Image& dst);
void rewardIcons(playScene& s, pane& p, const nlohmann::json& quest);
bool questClaim(playScene& s, pane& p, const nlohmann::json& quest);

}  // namespace qm::desk
