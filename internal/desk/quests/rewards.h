// The reward record that quests, daily rewards, packs and events share: its
// tiles and words, one 40 × 42 tile with its icon or glyph, and the claim
// exchange with its storage question. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/play/scene.h"

namespace qm::desk {

struct rewardTile {
  std::string kind;  // "res", "item", "qmc", "months" or "score"
  std::string id;    // the resource key, the item id, or the kind
  std::string name;
  int64_t n = 0;
};

// Resources (gold, iron, food, wood), the items, QMC, months, score.
std::vector<rewardTile> rewardTiles(const nlohmann::json& reward);
// "x3" for an item; the amount with commas below 100,000, else "123k".
std::string rewardAmount(const rewardTile& t);
std::string rewardTip(const rewardTile& t);
rect drawRewardTile(playScene& s, Image& dst, const rewardTile& t, double x, double y, bool premium, bool dim);
// The star ("score"), the shield ("months") and the coin ("qmc") in a size × size square.
void drawRewardGlyph(Image& dst, std::string_view kind, double x, double y, double size, double f);
// The reward as words: months, items, QMC, score, then one line of the resources.
std::vector<std::string> rewardLines(const nlohmann::json& reward);

// One claim of the exchange: the order with its own fields ("confirm" is
// added), the busy flag of the claiming window, and its reload.
struct rewardClaim {
  std::string op;
  nlohmann::json fields = nlohmann::json::object();
  std::function<void(bool)> busy;
  std::function<void()> reload;
  bool all = false;  // "daily_claim_all": the reply counts what it claimed
};
// Sends the claim (confirm false from a player's press); a storage question
// opens the dialog that resends it with confirm true.
void sendRewardClaim(playScene& s, const rewardClaim& c, bool confirm);

}  // namespace qm::desk
