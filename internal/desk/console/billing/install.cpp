#include "internal/desk/console/billing/install.h"

#include "internal/desk/console/accounts/hooks.h"

namespace qm::desk {

void installConsoleBilling() {}

}  // namespace qm::desk
