// The items' administration: "daily/defaults" (the master chains) with
// "/apply", a world's "daily", "emoji", "items/overview", "items/defaults",
// "items/shop" and a world's "items". The master and the emoji need a super
// administrator, a world's chains and items its Server Admin; writes need
// two-factor sign-in.
#include "admin/admin.h"

namespace qm::peer {

void adminItemsRoutes(Peer::Impl& p) {
  adminDailyRoutes(p);
  adminEmojiRoutes(p);
  adminDailyMasterRoutes(p);
  adminWorldItemsRoutes(p);
  adminItemsOverviewRoutes(p);
}

}  // namespace qm::peer
