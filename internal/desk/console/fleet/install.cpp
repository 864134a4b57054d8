/*
 * Start-up wiring that hands over to the Scaling tab's installer.
 */
#include "internal/desk/console/fleet/install.h"

#include "internal/desk/console/fleet/scaling.h"

namespace qm::desk {

void installConsoleFleet() { installScalingTab(); }

}  // namespace qm::desk
