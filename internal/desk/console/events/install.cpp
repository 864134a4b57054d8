#include "internal/desk/console/events/install.h"

#include "internal/desk/console/events/evpage.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {

void installConsoleEvents() {
  installEventsPage();
}

}  // namespace qm::desk
