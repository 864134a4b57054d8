// Relocating a castle with a Relocation Pack: the button of the castle's
// panel, the server's check, the first dialog with the pack counts and the
// troops whose orders the move cancels, the zone map in its relocation mode,
// the castle-area screen in its moving mode, the one "item_use" order, and
// the camera following the castle to its new place.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/areas.h"
#include "core/game/map.h"

namespace qm::desk {

struct areaScreen;
struct panel;
struct playScene;

// After a move: the castle watched until it shows at a new cell.
struct followMove {
  int64_t id = 0;  // 0: nothing to follow
  int32_t fromX = 0, fromY = 0;
  std::chrono::steady_clock::time_point until{};
};

// The answer of "relocate_check".
struct relocationCheck {
  bool OK = false;
  std::string Reason;
  int64_t Orders = 0;
};
// Decodes it; false when the data is no object or a member has the wrong type.
bool parseRelocationCheck(const std::string& data, relocationCheck& out);

const nlohmann::json* relocateItem(playScene& s);
// A timer, a queue or research in the castle or in one of its owner's
// buildings of its area.
bool townBusy(playScene& s, const game::Entity& castle);
void relocateButton(playScene& s, panel& p, const game::Entity& castle);
void askRelocate(playScene& s, const game::Entity& castle);
void askRelocateFirst(playScene& s, int64_t orders, const game::Entity& castle);
void relocateZones(playScene& s, const game::Entity& castle);
void openRelocAreas(playScene& s, int zone, const game::Entity& castle);
std::shared_ptr<areaScreen> newRelocAreaScreen(playScene& s, int zone, const game::Entity& castle,
                                               game::ZoneAreas grid);
std::vector<std::string> relocLines(playScene& s, int zone, const std::string& zoneName, game::Area a);
// Every frame: centres the camera once on the moved castle's new cell.
void followMovedCastle(playScene& s);

}  // namespace qm::desk
