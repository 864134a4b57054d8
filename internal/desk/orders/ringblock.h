// The castle's free ring: a cell next to a castle may take a building only
// while enough of the castle's eight neighbours stay free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qm::game {
struct Player;
}

namespace qm::desk {

struct playScene;

// "The castle needs %d free tiles round it" when (x, y) is one of the eight
// cells round the player's castle of that area and taking it would leave
// fewer than the rule book's min_free_adjacent of them free (no building or
// nature on them; vacated counts as free); "" otherwise.
std::string ringBlock(const playScene& s, const game::Player& me, int32_t x, int32_t y,
                      std::optional<std::pair<int32_t, int32_t>> vacated);

}  // namespace qm::desk
