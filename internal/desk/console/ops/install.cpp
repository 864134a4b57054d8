#include "internal/desk/console/ops/install.h"

#include "internal/desk/console/ops/autoupdate.h"
#include "internal/desk/console/ops/progress.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleOps() {
  worldsLater.drawStepProgress = drawStepProgress;
  installAutoUpdate();
}

}  // namespace qm::desk
