/*
 * Connects the excursion scene to the play scene through the hook slots. Opening a town stores it
 * in the play scene's exc field, and the update, draw, touch and back hooks all read that field,
 * where null means no town is open.
 */
#include "internal/desk/town/install.h"

#include "internal/desk/kit/pics.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/town/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

void openCapital(playScene& s) {
  if (!s.player() || !s.g) return;
  s.pop.reset();
  s.dlg.reset();
  slot(playHook.closeForWorldMap, s);
  // The callback keeps a reference to s, so the play scene must outlive the scene it hosts.
  auto x = newExcursionScene(*s.g, [&s](Game&) { s.exc.reset(); });
  x->super = s.g->me.Roles.SuperAdmin;
  s.exc = std::move(x);
}

void installTown() {
  playHook.excOpen = [](playScene& s) { return s.exc != nullptr; };
  playHook.updateExc = [](playScene& s) {
    // Keep the scene alive through its own update: its Back clears exc.
    if (auto x = s.exc; x && s.g) x->update(*s.g);
  };
  playHook.drawExc = [](playScene& s, Game& g, Image& dst) {
    if (auto x = s.exc) x->draw(g, dst);
  };
  playHook.capitalButton = [](playScene& s, panel& p, const game::Entity&) {
    if (p.buttons({lang::Of("Vodu Zivaruruv...")}, {true}) == 0) openCapital(s);
  };
  // The phone's back press drops the hosted town without its back callback.
  playHook.worldBack = [before = playHook.worldBack](playScene& s) {
    if (s.exc) {
      if (s.exc->view) s.exc->view->release();
      s.exc.reset();
      return;
    }
    slot(before, s);
  };
  // An open town answers the touch alone; otherwise the hook found at install time decides.
  playHook.touchGrab = [before = playHook.touchGrab](playScene& s, int x, int y) {
    if (s.exc && s.g) return s.exc->touchGrab(*s.g, x, y);
    return bool(slot(before, s, x, y));
  };
}

}  // namespace qm::desk
