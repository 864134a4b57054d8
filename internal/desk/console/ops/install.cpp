/*
 * Wires the console operations room together at start-up: it hands the Worlds room its
 * step-progress drawing, then runs the install function of each tab, wizard and update feature of
 * the room in turn.
 */
#include "internal/desk/console/ops/install.h"

#include "internal/desk/console/ops/backups.h"
#include "internal/desk/console/ops/build.h"
#include "internal/desk/console/ops/autoupdate.h"
#include "internal/desk/console/ops/history.h"
#include "internal/desk/console/ops/progress.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleOps() {
  worldsLater.drawStepProgress = drawStepProgress;
  installBackupsTab();
  installBuildWizard();
  installAutoUpdate();
  installUpdates();
  installHistory();
  installServersTab();
}

}  // namespace qm::desk
