// Gives the play scene the social window's and the chat's slots: once, at start-up.
#pragma once

namespace qm::desk {

void installSocial();

}  // namespace qm::desk
