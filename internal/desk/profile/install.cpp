#include "internal/desk/profile/install.h"

#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installProfile() {}

}  // namespace qm::desk
