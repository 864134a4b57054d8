#include "internal/desk/play/richhost.h"

#include <memory>

#include "internal/desk/kit/rich.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

richHost& richOf(playScene& s) {
  if (s.rich) return *s.rich;
  s.rich = std::make_shared<richHost>();
  richHost& h = *s.rich;
  // The host lives inside the scene and its hooks run on the UI thread
  // while the scene does, so they may hold the scene by pointer.
  playScene* ps = &s;
  if (s.g) h.events = s.g->events;
  h.source = [ps] { return picSource{ps->w.URL, ps->token}; };
  h.showDialog = [ps](dialog d) { ps->dlg = std::make_shared<dialog>(std::move(d)); };
  h.openSocial = [ps](int tab) { slot(playHook.openSocial, *ps, tab); };
  h.goToLink = [ps](int x, int y, std::function<void()> done) { goToLink(*ps, x, y, std::move(done)); };
  h.hideWelcome = [ps] { panelOf(*ps).wel.show = false; };
  return h;
}

}  // namespace qm::desk
