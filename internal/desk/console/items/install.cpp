#include "internal/desk/console/items/install.h"

#include "internal/desk/console/items/master.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleItems() {
  installDailyMaster();
}

}  // namespace qm::desk
