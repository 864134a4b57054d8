// The content of the "Premium" pop-up: the items as a grid of icons with
// counts and use bars, grouped by category with each category's minute
// budget, the tip of the item under the pointer, and the lines that say how
// much of an item's limit is used and how often each class of player may
// use it here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/store/inventory.h"

namespace qm::desk {

// The count badge and the tip's background.
inline constexpr RGBA invBadgeC{16, 13, 8, 221};
inline constexpr RGBA invTipC{24, 20, 14, 242};

void drawInventory(playScene& s, pane& p);
void drawInventoryTip(playScene& s, Image& dst);
void drawCategoryLine(playScene& s, pane& p, const nlohmann::json& item);
void drawMinuteReturns(playScene& s, pane& p, const nlohmann::json& item);
// How much of the item's limit is used (and when it comes back).
std::vector<std::string> itemUsageLines(playScene& s, const nlohmann::json& item, int period);
// The limits of world members and of normal members.
std::vector<std::string> itemLimitLines(playScene& s, const nlohmann::json& item, int period);
std::vector<std::string> minuteLimitLines(playScene& s, const nlohmann::json& item, int period);
// A size of minutes in words: whole minutes as "10 minutes", anything else as a duration.
std::string minutesWords(int64_t seconds);

// The tip's lines, as drawInventoryTip lays them out.
struct invTipLines {
  std::string title;
  std::vector<std::string> body, usage, howTo, limits;
  bool usageBad = false;  // the first usage line in red: the uses are spent
};
invTipLines inventoryTipLines(playScene& s, const invTip& t);
// Where a tip of w × h stands for the pointer (px, py) on a W × H screen:
// right of and below it, flipped left near the right edge, moved up near the bottom.
rect inventoryTipRect(double w, double h, double px, double py, double W, double H);

}  // namespace qm::desk
