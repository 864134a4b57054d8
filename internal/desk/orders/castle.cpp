// The castle's own sections and the work sites' workers.
#include "internal/desk/orders/sections.h"

namespace qm::desk {

void castleActions(playScene&, panel&, const game::CatObject&, const game::Entity&) {}
void workplaceActions(playScene&, panel&, const game::CatObject&, const game::Entity&) {}

}  // namespace qm::desk
