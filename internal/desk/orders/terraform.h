// Terraforming: a tree, an ore or a berry bush of an own castle area moved
// with a Terraform Tool to another free cell of the same area. The twin of
// moving a building; the same mode carries the staff move (any object to
// any empty cell), which staff start from their own tools.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct panel;
struct playScene;

// "tree", "iron ore", "gold ore", "berry bush" or "node" by type.
std::string natureName(int64_t type);
// The name staff texts give an object: nature by its nature name, water by
// its own, anything else by its catalog name ("building" without one).
std::string adminObjectName(const playScene& s, const game::Entity& e);
// The staff move of any object to an empty cell ("admin_move"); only for a
// super administrator with two-factor sign-in.
void adminMoveSend(playScene& s, int32_t x, int32_t y, const std::string& name, const game::Entity& e);
// The Terraform section of a nature object in an own area.
void terraformButton(playScene& s, panel& p, const game::Entity& e);
void askTerraform(playScene& s, const game::Entity& e);
// The mode's site test: the item flow's, or the staff move's.
std::pair<bool, std::string> canTerraTo(playScene& s, const game::Player& me, int32_t x, int32_t y);
bool updateTerraMode(playScene& s, bool onMap);
bool tryTerraPlace(playScene& s, int px, int py, rect mapN);
void drawTerraGhost(playScene& s, Game& g, Image& dst);

}  // namespace qm::desk
