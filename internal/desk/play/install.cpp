#include "internal/desk/play/install.h"

#include "internal/desk/kit/frame.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/winglue.h"

namespace qm::desk {

void installPlay() {
  installPanelHooks();
  installPhoneHooks();
  useNavChrome();
  useBubbles();
  // On the desktop the side column's foot holds the status box and its
  // buttons: the build mark stands left of the column instead of over them.
  alphaMarkRight = [](Game& g) {
    const bool play = dynamic_cast<playScene*>(g.current.get()) != nullptr;
    return play && deskFrames && !g.cfg.Mobile ? g.w - sidePanelW : 0.0;
  };
  // The world map covers the castle and troop menus, so it closes them;
  // the other rooms add their own windows to the same closer.
  playHook.closeForWorldMap = [before = playHook.closeForWorldMap](playScene& s) {
    slot(before, s);
    s.nav.castleMenu = false;
    if (s.nav.troopMenu) {
      s.nav.troopMenu = false;
      slot(playHook.resetTroopMenu, s);
    }
  };
}

}  // namespace qm::desk
