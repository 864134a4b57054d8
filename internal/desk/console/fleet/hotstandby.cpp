// The hot standby.
// (Being built: drawn as a dim line meanwhile.)
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void scalingTab::drawHotStandby(adminScene&, pane&, const nlohmann::json&) {}

}  // namespace qm::desk
