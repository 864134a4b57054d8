// The information card: the pop-up that explains one thing the side panel
// offers to order (a troop, a worker, the settler, a building's next
// level) from the rules catalog and the player record. English texts of
// its own go through Of; it keeps nothing but the scene's infoState.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

struct pane;
struct playScene;

// Opens the card for st, replacing any open pop-up (440 × 560).
void openInfo(playScene& s, const infoState& st);
// Title and subtitle of the card shown now.
std::pair<std::string, std::string> infoTitle(playScene& s);
void drawInfo(playScene& s, pane& p);
// The label of a unit class ("Cavalry"); empty for others.
std::string infoClassName(const std::string& cls);
// The sentence of a unit's special word.
std::string infoSpecial(const std::string& special);
// The class a class beats, in the closed cycle of five; empty for others.
std::string infoBeats(const std::string& cls);
// The building name of a role: the player's race first, then the smallest
// id (a role has one building object per race); the role itself without one.
std::string roleName(const playScene& s, const std::string& role);
// The largest hit points, attack, defense and energy of the units below id 300.
game::Resources infoMaxima(const playScene& s);
// base grown through the level percentages up to level (truncated at each
// step, held at the price cap); levels past the list stop growing.
int64_t levelGrowth(int64_t base, const std::vector<int64_t>& pct, int64_t level);
// What going from level `from` to `to` adds by the role, as label, text and colour.
std::vector<tipLine> upgradeExtras(playScene& s, const std::string& role, int from, int to);

}  // namespace qm::desk
