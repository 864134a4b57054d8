// What the build menu needs to build in the village at the view centre: the
// player's castle whose area holds the centre cell with the number of their
// buildings of each role in it (cached 200 ms per cell, as the menu asks
// several times a frame), the note's height when no village is there, the
// count badge on a building's picture, the name band under it and the extra
// height of picture rows whose names need two lines. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// The village at the view centre (the scene's bv).
struct buildVillage {
  std::chrono::steady_clock::time_point at{};
  int32_t x = 0, y = 0;  // the centre cell it was computed for
  bool valid = false;
  bool have = false;     // one of the player's castles holds the cell
  std::map<std::string, int> counts;  // the player's buildings by role there
};

// The player's own castles as the model holds them (id and cell), walked
// again only when the model, the player or the catalog changes: the
// placement shade asks castleFor for every cell of the player's areas.
struct ownCastleList {
  bool valid = false;
  uint64_t gen = 0;
  int64_t owner = 0;
  const void* catalog = nullptr;
  struct at {
    int64_t id;
    int32_t x, y;
  };
  std::vector<at> castles;
};

// The player's own castle whose area (the rule book's castle radius on both
// axes) holds the cell; of several, the smallest id.
std::optional<game::Entity> castleFor(const playScene& s, const game::Player& p, int32_t x, int32_t y);

const buildVillage& buildVillageNow(playScene& s, const game::Player* p);
// The height of the note "Centre the map on one of your villages to build.".
double buildNoneH(const Game& g);
// The count badge at the top right of a building's picture.
void drawBuildBadge(Image& dst, int count, rect pic);
// The badge's width for a count.
double buildBadgeW(int count);

struct buildName {
  std::vector<std::string> lines;  // one or two
  double size = 0;
  rect band;
  double extra = 0;  // below the button; 0 for one line
};
buildName buildNameLayout(std::string_view name, rect button);
// Per row of pictures of a group of entry names in a panel of width w, the
// extra height that two-line names need.
std::vector<double> buildRowExtras(const std::vector<std::string>& names, double w);

}  // namespace qm::desk
