#include "internal/desk/console/quests/install.h"

#include "internal/desk/console/quests/packs.h"
#include "internal/desk/console/quests/worldpacks.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleQuests() {
  installGlobalPacks();
  installWorldPacks();
}

}  // namespace qm::desk
