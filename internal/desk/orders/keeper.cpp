// The keeper ritual at an empire gate.
#include "internal/desk/orders/sections.h"

namespace qm::desk {

void keeperPanel(playScene&, panel&, const game::Entity&) {}
void gateRitualNote(playScene&, panel&, const game::Entity&) {}

}  // namespace qm::desk
