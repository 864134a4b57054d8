// The load balancer (the front door) and taking a machine out of it.
// (Being built: drawn as a dim line meanwhile.)
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void coreTab::loadLB(adminScene&) {}
void scalingTab::drawLB(adminScene&, pane& p) { p.dim("The load balancer is not available yet."); }

}  // namespace qm::desk
