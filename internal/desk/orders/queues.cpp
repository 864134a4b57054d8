// Building queues: the cached queue records, their status line and section.
#include "internal/desk/orders/sections.h"

namespace qm::desk {

std::string queueStatusText(playScene&, const game::Entity&) { return {}; }
void queueStatusLine(playScene&, panel&, const game::Entity&) {}
void queueActions(playScene&, panel&, const game::Entity&, bool, const game::Entity&) {}

}  // namespace qm::desk
