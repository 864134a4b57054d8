// Tearing down an own building: the quote, the confirmation and the order.
#pragma once

#include <string>

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// A building whose ready time still lies ahead on the server's clock
// (seconds left rounded up above 0).
bool underConstruction(playScene& s, const game::Entity& e);
// Sends "demolish_info" and opens the fitting dialog: why it cannot go yet,
// or what comes back with "Demolish?" or "Cancel construction?".
void askDemolish(playScene& s, const std::string& name, const game::Entity& b);
// Sends "demolish"; the toast says what came back.
void demolish(playScene& s, const std::string& name, const game::Entity& b);

}  // namespace qm::desk
