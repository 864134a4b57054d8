// The training and research lists of the action column.
#include "internal/desk/orders/sections.h"

namespace qm::desk {

void trainActions(playScene&, panel&, const game::CatObject&, const game::Entity&, bool, const game::Entity&) {}
void researchActions(playScene&, panel&, const game::Entity&, bool, const game::Entity&) {}

}  // namespace qm::desk
