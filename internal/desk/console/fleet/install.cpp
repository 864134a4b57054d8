#include "internal/desk/console/fleet/install.h"

#include "internal/desk/console/frame/console.h"

namespace qm::desk {

void installConsoleFleet() {}

}  // namespace qm::desk
