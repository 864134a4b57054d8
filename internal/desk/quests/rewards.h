// The reward record that quests, daily rewards, packs, events and the
// console's reward editors share: its reader and writer, its tiles and
// words, one 40 × 42 tile with its icon or glyph, and the claim exchange
// with its storage question. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/play/scene.h"

namespace qm::desk {

// One item of a reward: its id in the item catalogue and how many.
struct dlItem {
  std::string ID;
  int64_t N = 0;
};

// A reward as every reader and editor holds it; the zero value gives nothing.
struct dlReward {
  int64_t Food = 0;
  int64_t Iron = 0;
  int64_t Gold = 0;
  int64_t Wood = 0;
  std::vector<dlItem> Items;
  int64_t Months = 0;
  int64_t QMC = 0;
  int64_t Score = 0;
};

// Reads a reward object: each number loosely (a numeric text counts, other
// types are 0), its fraction dropped; "items" only when a list, an element
// that is no object read as an empty one, an item without an id skipped.
// Never fails; no object gives the empty reward.
dlReward dlParseReward(const nlohmann::json& reward);
// The reward as an object: only the numbers above 0, and "items" (each
// {"id", "n"}, whatever its count) only when there is one; the empty
// reward gives {}.
nlohmann::json dlJSON(const dlReward& r);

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
