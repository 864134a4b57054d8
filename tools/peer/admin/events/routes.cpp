// A world's events under "worlds/<id>/": "stages" (boon stages and Ruined
// Surges with their runs), "invasion", "hill" and "apoc" (the empire events
// with their standings), "endworld" (the end of the world and its prizes)
// and "feedback" (the alpha-feedback switch the players' client reads).
// Reads need a role in the world; writes a Server Admin there with
// two-factor sign-in; ending the world and paying its prizes a super
// administrator.
#include "admin/admin.h"

namespace qm::peer {

void adminEventsRoutes(Peer::Impl& p) {
  adminStagesRoutes(p);
  adminEmpireEventsRoutes(p);
  adminEndWorldRoutes(p);
}

}  // namespace qm::peer
