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

}  // namespace qm::desk
