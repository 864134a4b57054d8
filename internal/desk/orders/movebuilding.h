// Moving an own building with a Move Building item: the offer, the dialog
// with the item counts, the mode in which the player picks the new cell
// (with its ghost and the placement shading), the confirmation and the one
// "item_use" order, whose answer carries the new inventory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/map.h"
#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Player;
}

namespace qm::desk {

struct Game;
struct playScene;

struct moveState {
  bool on = false;
  game::Entity src;  // the building as it was when the first dialog opened
};
// The terraforming twin of the mode: a nature object moved with an item, or
// by staff with their own order.
struct terraState {
  bool on = false;
  game::Entity src;
  bool admin = false;
};

// A whole-number member of an inventory item (a number or a numeric text); 0 otherwise.
int64_t itemNum(const nlohmann::json* item, const char* key);
// The item's days: its own "days", else the held inventory's "period_days",
// else 30.
int64_t invDays(playScene& s, const nlohmann::json* item);
// The item lines of a first dialog: what is left after this one and the
// use limit ("%s more in %s" with the days' plural), each from its key.
std::vector<std::string> itemLines(playScene& s, const nlohmann::json* item, const std::string& leftKey,
                                   const std::string& noLimitKey, const std::string& limitKey);
// The "item_use" order that moves `from` to the cell (x, y) with the item.
// Its answer carries the new inventory: applied on success, then the
// selection dropped and moved() called; a failure is said and the held
// counts are read again.
void sendItemMove(playScene& s, const char* item, const game::Entity& from, int32_t x, int32_t y,
                  std::function<void()> moved);
// The catalog name of the building's type, else "Object %d".
std::string buildingName(const playScene& s, const game::Entity& e);
// Whether the building's panel offers "Move" (polls the inventory).
bool moveOffered(playScene& s, const game::Entity& e);
void askMove(playScene& s, const game::Entity& e);
// The site test of the move mode.
std::pair<bool, std::string> canMoveTo(playScene& s, const game::Player& me, int32_t x, int32_t y);
bool updateMoveMode(playScene& s, bool onMap);
bool tryMovePlace(playScene& s, int px, int py, rect mapN);
void drawMoveGhost(playScene& s, Game& g, Image& dst);

}  // namespace qm::desk
