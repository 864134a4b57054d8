#include "internal/desk/console/ops/install.h"

#include "internal/desk/console/ops/progress.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleOps() {
  worldsLater.drawStepProgress = drawStepProgress;
  installServersTab();
}

}  // namespace qm::desk
