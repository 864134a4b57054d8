#include "internal/desk/kit/kit.h"
#include "internal/desk/social/forum.h"

namespace qm::desk {

// The forum's screens come with the forum look; until then the page is empty.
void drawForumPage(playScene&, pane&) {}

}  // namespace qm::desk
