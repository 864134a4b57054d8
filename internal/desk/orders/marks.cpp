// The queue readers and the map's action marks.
#include "internal/desk/orders/install.h"

namespace qm::desk {

void installQueueMarks() {}

}  // namespace qm::desk
