// Staff powers inside a world, for super administrators with two-factor
// sign-in: "Finish now" on any running timer, the timers of other players'
// buildings, "Fill energy" on anything with energy, and the dialog that adds
// resources to the staff member's own store. The world server carries them
// out ("admin_finish", "admin_grant") and refuses anyone else; every
// function here checks the right again itself, since drawing a button is no
// permission. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

// Sends "admin_finish" for e: kind "build", "research", "train" (n its place
// in the queue) or "move". A finished trip opens the arrival watch for 20 s
// with every watched unit expected now. Without the right: a red toast, nothing sent.
void staffFinish(playScene& s, std::string_view kind, int n, const game::Entity& e);
// The staff timer sections of another player's building: its construction
// (and nothing else while it lasts), a bunker's row, its queue (not an
// armory's) and its research, each with "Finish now".
void adminTimers(playScene& s, panel& p, const game::Entity& e);
// "Energy %d / %d" with "Fill energy", for anything whose MaxEnergy is above 0.
void fillEnergyRow(playScene& s, panel& p, const game::Entity& e);
// The "Add" dialog for one resource ("gold", "iron", "food" or "wood"):
// a typed amount, or the quick amounts that send at once and keep it open.
void grantDialog(playScene& s, const std::string& res);
// The typed amount with blanks around it removed: a whole number of 1 or
// more (at most 9 digits); none otherwise.
std::optional<int64_t> grantAmount(std::string_view typed);
// Sends "admin_grant" of n of res to the staff member's own store.
void sendGrant(playScene& s, const std::string& res, int64_t n);

}  // namespace qm::desk
