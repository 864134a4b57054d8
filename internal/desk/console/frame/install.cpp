/*
 * Makes openAdmin and openConsoleScene each switch the game to a newly made admin scene, then runs
 * the installers of the staff tools and the alert book.
 */
#include "internal/desk/console/frame/install.h"

#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/stafftools.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/home.h"

namespace qm::desk {

void installConsoleFrame() {
  openAdmin = [](Game& g) { g.setScene(newAdminScene(g)); };
  openConsoleScene = [](Game& g) { g.setScene(newAdminScene(g)); };
  installStaffTools();
  installAlertBook();
}

}  // namespace qm::desk
