// The troops window: the player's own units on the map, one row each,
// grouped into map zones, sorted and filtered; the deaths view; the
// exposure watch (units that stayed too long in another player's town) with
// its banner and the pulsing outline around the Army button. The window is
// a floating window drawn by the play scene's late navigation pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/desk/army/state.h"
#include "internal/desk/kit/kit.h"

namespace qm::game {
class Catalog;
class Map;
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// ---- colours ----
inline constexpr RGBA troopAmber{255, 192, 80, 255};
inline constexpr RGBA troopXPFill{74, 122, 58, 255};
inline constexpr RGBA troopZonePlate{106, 88, 32, 255};


// The first n code points of s (all of s when it is shorter).
std::string firstCodePoints(std::string_view s, std::size_t n);
// A troop name as the list draws it: over 22 code points cut to 21.
std::string troopNameCut(std::string_view name);

// 0 none, 1 soon (inside the warning time), 2 exposed, at server time now.
int exposureState(int64_t exposeAt, int64_t exposeWarn, int64_t now);
// The banner's text for the counts and whether it is urgent (exposed > 0).
std::pair<std::string, bool> exposureBanner(int exposed, int soon);
// The cached counts (exposed, soon), counted again at most once a second.
std::pair<int, int> exposureCounts(playScene& s);
// The pulsing outline around r while any own unit is exposed or soon will be.
void drawExposurePulse(playScene& s, Image& dst, rect r);
// The outline's colour at pulse value p (0..1) for the counts; none when both are 0.
std::optional<RGBA> exposurePulseColour(int exposed, int soon, double p);
// The wall clock of the pulse in Unix ms (tests fix it).
inline std::function<int64_t()> armyWallMs;

// The zone spans of the area minimap, 35 × 35 without them.
std::pair<int, int> zoneSpans(playScene& s);
// The own units as rows, sorted by lower-cased name, then x, then y.
const std::vector<troopRow>& troopRows(playScene& s, const game::Player* me);
// The row of one entity (the catalog and the server clock as given).
troopRow troopRowOf(const game::Catalog* cat, const game::Entity& e, int64_t now, int spanX, int spanY);
// The tier of a unit type: 0 without a catalog or when it cannot be placed.
int unitTier(const game::Catalog* cat, int64_t type);

// ---- the window ----
double troopTop(playScene& s);
int troopRowH(playScene& s, Game& g);
rect troopMenuRectH(playScene& s, Game& g, int n, double rh);
rect troopMenuRect(playScene& s, Game& g, int n);
// The window's rectangle this frame, by its view.
rect troopRect(playScene& s, Game& g);
int troopShownNow(playScene& s, Game& g, rect r);
int troopShown(rect r);
// Draws the window (asks "deaths" once per opening).
void drawTroopMenu(playScene& s, Game& g, Image& dst);
// Forgets the views and lists when the window opens or closes.
void resetTroopMenu(playScene& s);
// The location link of cell (px, py) at (x, y); true when clicked (the camera moves there).
bool placeLink(playScene& s, Image& dst, int32_t px, int32_t py, double x, double y);
// The experience cell of a row.
void troopXP(playScene& s, Image& dst, rect r, const troopRow& row);

// ---- deaths ----
void loadDeaths(playScene& s);
void removeDeath(playScene& s, uint64_t id);
void clearDeaths(playScene& s);

}  // namespace qm::desk
