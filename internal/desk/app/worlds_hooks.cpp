// The world chooser's meeting points with the rooms around it: the hub's
// Play button opens it, entering a world starts the play scene, its card
// of the Vodu Zivaruruv opens that scene, and the way back from staff play
// leads home.
#include "internal/desk/app/worlds_hooks.h"

#include "internal/desk/play/scene.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/home.h"
#include "internal/desk/town/scene.h"
#include "internal/desk/worlds/mailbox.h"
#include "internal/desk/worlds/worlds.h"

namespace qm::desk {

void installWorldHooks() {
  openHomeScene = [](Game& g) { openHome(g); };
  openWorldChooser = [](Game& g) { g.setScene(newWorldsScene(g)); };
  openWorlds = [](Game& g) { g.setScene(newWorldsScene(g)); };
  openMailbox = [](Game& g) { openMailboxScene(g, [](Game& g) { openHome(g); }); };
  playSceneFor = [](Game& g, const game::World& w) -> std::unique_ptr<scene> { return newPlayScene(g, w); };
  excursionSceneFor = [](Game& g, std::function<std::unique_ptr<scene>(Game&)> back, const std::string& login,
                         const std::string& token) -> std::unique_ptr<scene> {
    return newExcursionSceneAs(
        g, [back = std::move(back)](Game& g) { g.setScene(back(g)); }, login, token);
  };
}

}  // namespace qm::desk
