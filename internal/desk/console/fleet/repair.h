// The repair tools of the General services page: the repair orders sent to
// the machines' agents, with their machine list and the last order's
// outcome. One repairView per console scene, in the core pair's state.
#pragma once

namespace qm::desk {

struct repairView {};

}  // namespace qm::desk
