// Gives the play scene the economy's slots, and the text layer its resource
// pictures: once, at start-up.
#pragma once

namespace qm::desk {

void installEconomy();

}  // namespace qm::desk
