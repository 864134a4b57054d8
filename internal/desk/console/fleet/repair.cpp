// The repair orders of the pair's machines.
// (Being built: drawn as a dim line meanwhile.)
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void scalingTab::drawRepairTools(adminScene&, pane& p, const nlohmann::json&) { p.dim("The repair tools are not available yet."); }

}  // namespace qm::desk
