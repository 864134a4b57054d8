#include "internal/desk/play/install.h"

#include "internal/desk/play/attention.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

void installPlay() {
  installPanelHooks();
  installPhoneHooks();
  useNavChrome();
  useBubbles();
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
