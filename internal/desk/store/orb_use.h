// The Vision Orb offer: a click on a cell under the fog offers to reveal the
// square around it with an orb, or to point an empire tower at it. The box
// stands beside the cell; the orb's square is moved off ground already seen.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

// The inventory is read again for an offer when it is older than this.
inline constexpr std::chrono::seconds orbFreshFor{5};

struct orbSnapped {
  int x = 0, y = 0;
  bool mostlySeen = false;
};

const nlohmann::json* orbItem(playScene& s);
int orbRadius(playScene& s);
int orbHours(playScene& s);
void offerOrb(playScene& s, int x, int y);
// Moves the square's centre away from edges already fully seen, at most
// 8 × (2r + 1) steps; cells with a negative coordinate count as seen.
orbSnapped orbSnap(int x, int y, int r, const std::function<bool(int, int)>& visible);
orbSnapped orbPlace(playScene& s);
// The box's lines and how many warning lines lead them.
std::pair<std::vector<std::string>, int> orbLinesWarn(playScene& s);
// The box in logical pixels beside the offer's cell within the map (logical).
rect orbBox(playScene& s, rect mapLogical);
// Whether the device point lies on the open box.
bool orbCovers(playScene& s, int dx, int dy);
bool updateOrbOffer(playScene& s, bool onMap);
void drawOrbOffer(playScene& s, Game& g, Image& dst);
void askOrb(playScene& s, int x, int y);

}  // namespace qm::desk
