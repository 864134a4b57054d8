// The activity log section of an object.
#include "internal/desk/orders/sections.h"

namespace qm::desk {

void activitySection(playScene&, panel&, const game::Entity&) {}

}  // namespace qm::desk
