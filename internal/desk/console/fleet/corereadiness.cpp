// Failover readiness and the recovery of the pair's record.
// (Being built: drawn as a dim line meanwhile.)
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void scalingTab::drawCoreReadiness(adminScene&, pane& p) { p.dim("Failover readiness is not available yet."); }
void scalingTab::coreRecoverAsk(adminScene&) {}

}  // namespace qm::desk
