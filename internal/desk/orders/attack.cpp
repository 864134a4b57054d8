// Right-click attack and move on the map.
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installAttackMove() { playHook.orderAt = orderAt; }

}  // namespace qm::desk
