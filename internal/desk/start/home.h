// The hub that every sign-in ends in.
#pragma once

#include <functional>
#include <memory>

#include "internal/desk/shell/game.h"

namespace qm::desk {

// A stand-in for the home scene until the home scene is built: it names the
// signed-in player, shows the session's note and offers Sign out, so that a
// sign-in ends on a screen a player can leave.
struct homeStandIn : scene {
  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "homeStandIn"; }
};

// Opens the home scene after a sign-in or a resume (the stand-in for now).
extern std::function<void(Game&)> openHome;
// Opens the world chooser from the hub's Play button; set by the
// application when the chooser is linked in (no Play button while unset).
inline std::function<void(Game&)> openWorlds;

}  // namespace qm::desk
