/*
 * Tells whether a building on a cell would leave the castle beside it too few free neighbours, and
 * returns the sentence to show or an empty string. The cheap exits come first: no catalogue or
 * map, a rule of 0 or less, no castle of the player's next to the cell. Only then does castleFor
 * name the castle whose ring is counted, and if that one does not touch the cell, nothing is
 * blocked.
 */
#include "internal/desk/orders/ringblock.h"

#include <cstdint>
#include <cstdlib>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::string ringBlock(const playScene& s, const game::Player& me, int32_t x, int32_t y,
                      std::optional<std::pair<int32_t, int32_t>> vacated) {
  if (!s.cat || !s.m) return {};
  const int64_t need = s.cat->Book.Castle.MinFreeAdjacent;
  if (need <= 0) return {};
  // Only a cell next to one of the player's castles can close a ring: a look
  // at its eight neighbours spares the walk over every entity that castleFor
  // makes (the ghost asks every frame).
  bool besideCastle = false;
  for (int32_t oy = -1; oy <= 1 && !besideCastle; ++oy)
    for (int32_t ox = -1; ox <= 1 && !besideCastle; ++ox)
      if ((ox || oy) && int64_t(x) + ox >= INT32_MIN && int64_t(x) + ox <= INT32_MAX &&
          int64_t(y) + oy >= INT32_MIN && int64_t(y) + oy <= INT32_MAX)
        for (const game::Entity& e : s.m->At(x + ox, y + oy))
          besideCastle = besideCastle || (e.Owner == me.ID && e.Class == "building" && s.cat->Role(e.Type) == "castle");
  if (!besideCastle) return {};
  const std::optional<game::Entity> c = castleFor(s, me, x, y);
  if (!c) return {};
  const int64_t dx = int64_t(x) - c->X, dy = int64_t(y) - c->Y;
  if ((dx == 0 && dy == 0) || std::llabs(dx) > 1 || std::llabs(dy) > 1) return {};
  int64_t free = 0;
  for (int32_t oy = -1; oy <= 1; ++oy)
    for (int32_t ox = -1; ox <= 1; ++ox) {
      if (ox == 0 && oy == 0) continue;
      const int32_t cx = c->X + ox, cy = c->Y + oy;
      // The asked cell counts as built on already: with need at 3 and four free neighbours, this
      // one among them, free ends at 3 and the building is allowed.
      if (cx == x && cy == y) continue;
      bool taken = false;
      if (!(vacated && vacated->first == cx && vacated->second == cy))
        for (const game::Entity& e : s.m->At(cx, cy)) taken = taken || e.Class == "building" || e.Class == "nature";
      if (!taken) ++free;
    }
  if (free >= need) return {};
  return lang::T("placeshade.the_castle_needs_d_free_tiles_round", need);
}

}  // namespace qm::desk
