// The writer lease and the repair of the pair's record.
// (Being built: drawn as a dim line meanwhile.)
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void scalingTab::drawWriterLease(adminScene&, pane& p, const nlohmann::json&) { p.dim("The writer lease is not available yet."); }
void scalingTab::drawRecordRepair(adminScene&, pane&, bool) {}

}  // namespace qm::desk
