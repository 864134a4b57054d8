// Moving and demolishing an own building.
#include "internal/desk/orders/sections.h"

namespace qm::desk {

void moveDemolishRow(playScene&, panel&, const game::CatObject&, const game::Entity&) {}

}  // namespace qm::desk
