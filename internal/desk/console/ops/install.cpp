#include "internal/desk/console/ops/install.h"

#include "internal/desk/console/ops/history.h"
#include "internal/desk/console/ops/progress.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleOps() {
  worldsLater.drawStepProgress = drawStepProgress;
  installUpdates();
  installHistory();
}

}  // namespace qm::desk
