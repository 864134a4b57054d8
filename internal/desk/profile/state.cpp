/*
 * Creates the scene's profile state on first use and hands it out.
 */
#include "internal/desk/profile/state.h"

#include "internal/desk/play/scene.h"

namespace qm::desk {

profileState& profOf(playScene& s) {
  if (!s.prof) s.prof = std::make_shared<profileState>();
  return *s.prof;
}

}  // namespace qm::desk
