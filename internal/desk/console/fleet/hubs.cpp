// The pair's tunnel hubs.
// (Being built: drawn as a dim line meanwhile.)
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void scalingTab::drawTunnelHubs(adminScene&, pane& p, const nlohmann::json&) { p.dim("The tunnel hubs are not available yet."); }

}  // namespace qm::desk
