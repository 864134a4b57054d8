// The keeper ritual's orders and the mark in front of a sacrifice.
#pragma once

#include <cstdint>
#include <string>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

// Sends "keeper_info" for the keeper unless one is in flight.
void loadKeeper(playScene& s, int64_t keeper);
// Sends "keeper_sacrifice"; the outcome goes to the section and a toast,
// and the ritual is read again.
void keeperSacrifice(playScene& s, int64_t keeper, int64_t troop, int64_t gate, const std::string& troopName);
// A tick for a done sacrifice, a dot for one whose troop stands ready.
void drawKeeperMark(Image& dst, bool done, bool troop, double x, double y);

}  // namespace qm::desk
