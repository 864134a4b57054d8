// The quest documents and activity packs: "global-quests" and a world's
// "quests" (lines, quests, start rules, release and withdraw), a world's
// "global-quests" (the global lines it runs), "global-packs" and a world's
// "global-packs" (the packs it runs, with dates). Global writes need a
// super administrator, a world's its Server Admin, both with two-factor
// sign-in.
#include "admin/admin.h"

namespace qm::peer {

void adminQuestsRoutes(Peer::Impl& p) {
  adminQuestDocRoutes(p);
  adminPacksRoutes(p);
  adminGlobalQuestLinesRoutes(p);
}

}  // namespace qm::peer
