// Right-click attack and move on the map.
#include "internal/desk/orders/install.h"

namespace qm::desk {

void installAttackMove() {}

}  // namespace qm::desk
