#include "internal/desk/console/quests/install.h"

#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleQuests() {}

}  // namespace qm::desk
