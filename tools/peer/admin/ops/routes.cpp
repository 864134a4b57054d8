// The operations administration: the worlds' server programs with planned
// updates, restarts and the update of every world, monitoring, the machine
// agents, automatic updates, backups, new-world server builds and the world
// history. Reads need staff rights; a world's writes its write role there,
// the others full staff rights; every write two-factor sign-in.
#include "admin/admin.h"

namespace qm::peer {

void adminOpsRoutes(Peer::Impl& p) {
  adminOpsBackupsRoutes(p);
  adminOpsBuildsRoutes(p);
  adminOpsAgentsRoutes(p);
  adminOpsUpdatesRoutes(p);
  adminWorldHistoryRoutes(p);
  adminOpsMonitorRoutes(p);
}

}  // namespace qm::peer
