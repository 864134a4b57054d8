// The fleet administration: scaling and budgets, machines and provisioning,
// the controller with its standby and tunnel, the core pair, the balancer,
// machine logs, repairs and hardware keys. Every route needs full staff
// rights (no world role reaches the fleet); every change two-factor sign-in.
#include "admin/admin.h"

namespace qm::peer {

void adminFleetRoutes(Peer::Impl& p) {
  auto money = adminFleetScalingRoutes(p);
  adminFleetHWKeysRoutes(p);
  adminFleetLogsRoutes(p);
  adminFleetProvRoutes(p);
  adminFleetControllerRoutes(p, money);  // after the machine list, which it extends
  adminFleetCoreRoutes(p, money);
  adminFleetLBRoutes(p);
}

}  // namespace qm::peer
