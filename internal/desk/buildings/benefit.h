// What a building level gives (population, storage, sight, worker places and
// their production, the hotel's gold, the water bonus's extra room) as tip
// lines; the "Production" section of a house, barn, hotel or scout tower;
// and the upgrade tip that compares a level with the next beside the side
// panel. Recomputed every frame from the rules catalog. UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/hooks.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct panel;
struct playScene;

// The picture token of a picture name: U+E000 "res:" name U+E001.
std::string picToken(std::string_view name);
// A line's left text: a picture token as its picture alone (its translated
// name in c when the picture is missing), any other text as it stands in c.
void drawPicLabel(Game& g, Image& dst, const std::string& l, double x, double y, double size, RGBA c);
// The lines of a role at a level (clamped to 1..3), water: the water bonus applies.
std::vector<tipLine> levelEffectsW(const playScene& s, std::string_view role, int level, bool water);
// The lines of level + 1, each with "old  ->  new" where level had it too
// (dimmed when the two are equal).
// The arrow between an old and a new value of an upgrade line.
inline constexpr std::string_view changeArrow = "  ->  ";

std::vector<tipLine> upgradeLines(const playScene& s, std::string_view role, int level, bool water);
// The "Production" section of a building's side panel.
void benefitActions(playScene& s, panel& p, const std::string& role, const game::Entity& b);
// Files the upgrade tip for this frame while the pointer is on r inside the
// action column.
void markUpgradeTip(playScene& s, const std::string& title, const std::vector<tipLine>& lines, rect r);
// Draws the filed tip beside the side panel and clears it.
void drawUpgradeTip(playScene& s, Game& g, Image& dst);

}  // namespace qm::desk
