// The troop list's order: zones numbered in square shells, the tier and
// type filters, the player's sort keys, folded zones, the columns and their
// heads, and the two-line rows of the narrow layout.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/desk/army/troops.h"

namespace qm::desk {

// The zone number (from 1) of a cell in square shells of spanX × spanY zones
// around zone (0, 0). Cells far out are held at the largest shell that
// still numbers within int, so a huge cell never overflows.
int zoneNumberOf(int64_t x, int64_t y, int64_t spanX, int64_t spanY);
// The troop type 1..6 of a unit type (1 without a catalog).
int troopTypeOf(const game::Catalog* cat, int64_t type);
// The type names ("Any", "Infantry", ...) and stripe colours by typ.
const std::array<const char*, 7>& troopTypeNames();
const std::array<RGBA, 7>& troopTypeColours();
// The tier filter names: "Any", "Tier 1".."Tier 5", "Siege", "Special".
const std::array<const char*, 8>& troopTierNames();
// "troops.zone.%d".
std::string troopFoldKey(int zone);


// Whether a row passes the tier filter and the type filter.
bool troopPasses(int tierF, int typeF, const troopRow& r);
// The value a sort key compares.
int troopKeyOf(int col, const troopRow& r);
// The head click: off → descending → ascending → off.
void cycleTroopSort(std::vector<troopSortKey>& keys, int col);
// Filters, sorts, groups and folds rows: zone, each key, lower-cased name,
// x, y, then the entity id.
std::vector<troopItem> troopItemsOf(const std::vector<troopRow>& rows, const std::vector<troopSortKey>& keys,
                                    int tierF, int typeF, const std::function<bool(int zone)>& folded, bool narrow);
// Kept while what it is built from stays the same; valid until the next call.
const std::vector<troopItem>& troopItems(playScene& s, Game& g, const game::Player* me);

struct troopColumns {
  std::array<double, 7> x{};  // name, type, tier, HP, energy, location, XP
  double xpW = 0;
  double typeW = 82;
  bool showT = false;
};
troopColumns troopCols(rect win);
// The column heads (or the narrow layout's sort buttons) at y.
void drawTroopHeads(playScene& s, Game& g, Image& dst, rect win, double y, const troopColumns& c);
// The two filter boxes; gives their drop-down overlays for the caller to draw last.
std::vector<std::function<void()>> drawTroopFilters(playScene& s, Image& dst, rect win, double y);
// Whether the window is in its narrow layout (the width it would get is below 560).
bool troopNarrow(playScene& s, Game& g);
void drawTroopRowNarrow(playScene& s, Game& g, Image& dst, rect win, double t, double rh, const troopItem& it);

}  // namespace qm::desk
