#include "internal/desk/console/accounts/install.h"

#include <memory>

#include "internal/desk/console/accounts/bans.h"
#include "internal/desk/console/accounts/security.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"

namespace qm::desk {

void installConsoleAccounts() {
  auto before = adminAreas.made;
  adminAreas.made = [before](adminScene& s) {
    if (before) before(s);
    s.users = std::make_shared<usersTab>();
  };
  installConsoleSignIn();
  installConsoleBans();
}

}  // namespace qm::desk
