#include "internal/desk/empire/install.h"

#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installEmpire() {}

}  // namespace qm::desk
