// The staff tools inside a world: the keys that finish a timer, fill the
// energy or restore the hit points of the selected object, the trash icon
// that removes a unit, moving objects and placing or removing nature, and
// taking a town of nature over or giving it back. Each tool is one order
// to the world server through the play scene; the world decides. They show
// only to a super administrator with two-factor sign-in, as the world obeys
// only such an account.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

// Fills the play scene's six staff-tool slots (the staff buttons of the
// action column, the staff keys and the unit's trash icon).
void installStaffTools();

// ---- keys and unit removal ----

// The timer key F finishes on e, on the world's clock: "move", "build",
// "research", "train", "bunker", or empty for none; the queue position is
// always 0. An armory is never given "train".
std::pair<std::string, int> adminFinishKind(const playScene& s, const game::Entity& e);
// This frame's F, E or H on the selected object (F over E over H); true when
// one was handled. Off in the phone layout and for anyone but staff.
bool adminHotkeys(playScene& s);
void adminFinishSelected(playScene& s, const game::Entity& e);
void adminFillEnergy(playScene& s, const game::Entity& e);
void adminFullHealth(playScene& s, const game::Entity& e);
// The trash icon of the selected unit's card, 17 x 22 px from (x + 1, y),
// and its click.
void adminUnitTrash(playScene& s, Image& dst, double x, double y);
// Who owns a unit in the destroy dialog: "The Ruined" for the Ruined types,
// "Nature", the known name, else "player %d".
std::string destroyOwnerName(const playScene& s, const game::Entity& e);
void askDestroyUnit(playScene& s, const game::Entity& e);

// ---- moving, placing and removing ----

// One kind of nature staff may place.
struct natureKind {
  int type;
  const char* key;      // its label's translation key
  const char* english;  // the label's English text
};
inline constexpr natureKind natureKinds[] = {
    {1, "admin_move.tree", "Tree"},          {194, "admin_move.water_tile", "Water"},
    {188, "admin_move.berries", "Berries"},  {186, "admin_move.iron_ore", "Iron ore"},
    {187, "admin_move.gold_ore", "Gold ore"},
};

// An empire's tag in front of a building's name: longer than two bytes,
// a leading "[" and a "]" somewhere.
bool hasEmpireTag(std::string_view name);
// Whether staff may move e: any nature, and a building that is no castle,
// no empire structure or building of the player's own and carries no tag.
bool adminMovable(playScene& s, const game::Entity& e);
// The move (and for nature, remove) section heading a selected object's panel.
void adminMoveButton(playScene& s, panel& p, const game::Entity& e);
void askRemoveNature(playScene& s, const game::Entity& e);
// The place section heading a selected empty cell's panel.
void adminPlaceButtons(playScene& s, panel& p, int x, int y);
void askPlaceNature(playScene& s, int type, const std::string& name, int x, int y);
// Sends "admin_place_nature"; a first "castle_ring" refusal asks again,
// and "Place anyway" sends with confirm true.
void adminPlaceSend(playScene& s, int type, const std::string& name, int x, int y, bool confirm);

// ---- towns ----

// "Take over" for a castle of nature; "Release to nature" for one of the
// player's own castles.
void adminTakeoverButton(playScene& s, panel& p, const game::Entity& e);
void adminReleaseButton(playScene& s, panel& p, const game::Entity& e);
// Sends op naming the castle; done as a toast and a fresh player record on
// success, the refusal's sentence otherwise.
void townOrder(playScene& s, const std::string& op, const std::string& done, const game::Entity& e);

}  // namespace qm::desk
