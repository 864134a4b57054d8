// The phone's back press inside a world, and the install of the phone
// layout's slots.
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

// Each press undoes one layer: the tests run in order, and the first that finds something to close
// does so and returns. Only when none of them takes the press is the player asked about leaving
// the world.
void worldBack(playScene& s) {
  // The hosted town is let go by the town room's wrapper of this slot.
  // Back must not escape a guided tutorial step.
  if (slot(playHook.guidedStep, s)) return;
  if (s.dlg) {
    s.dlg.reset();
    return;
  }
  if (s.pop) {
    s.pop.reset();
    return;
  }
  if (panelOf(s).soc.open) {
    panelOf(s).soc.open = false;
    return;
  }
  if (slot(playHook.researchOpen, s)) {
    slot(playHook.closeResearch, s);
    return;
  }
  // The market, go-to pane and build steps test and close in one call, so a true result means the
  // press is spent.
  if (slot(playHook.marketBack, s)) return;
  if (slot(playHook.worldMapOpen, s)) {
    slot(playHook.closeWorldMap, s);
    return;
  }
  if (closeGotoPane(s)) return;
  // Both menus go in the same press. The troop menu's reset runs only if that menu was open.
  if (s.nav.castleMenu || s.nav.troopMenu) {
    s.nav.castleMenu = false;
    if (s.nav.troopMenu) {
      s.nav.troopMenu = false;
      slot(playHook.resetTroopMenu, s);
    }
    return;
  }
  if (slot(playHook.buildBack, s)) return;
  askLeaveWorld(s);
}

void installPhoneHooks() {
  playHooks& h = playHook;
  // Takes the slot by reference and writes it only while empty, so a handler set earlier stays and
  // a second install changes nothing.
  auto fill = [](auto& slotRef, auto fn) {
    if (!slotRef) slotRef = fn;
  };
  fill(h.phoneMapRect, [](playScene& s, Game& g) { return phoneMapRect(s, g); });
  // The scene's game pointer can be null, which counts as no grab. The map is asked first; the
  // chat tab hears of the touch only if the map declines.
  fill(h.touchGrab, [](playScene& s, int x, int y) {
    if (!s.g) return false;
    return phoneMapGrab(s, *s.g, x, y) || slot(playHook.chatTabGrab, s, *s.g, x, y);
  });
  fill(h.drawPhoneTopBar, [](playScene& s, Game& g, Image& dst) { drawPhoneTopBar(s, g, dst); });
  fill(h.drawPhoneSheet, [](playScene& s, Game& g, Image& dst) { drawPhoneSheet(s, g, dst); });
  fill(h.sheetCovers, [](playScene& s, int x, int y) { return s.g && sheetCovers(s, *s.g, x, y); });
  fill(h.drawPhoneDock, [](playScene& s, Game& g, Image& dst) { drawPhoneDock(s, g, dst); });
  fill(h.drawMoreSheet, [](playScene& s, Game& g, Image& dst) { drawMoreSheet(s, g, dst); });
  fill(h.moreSheetHit, [](playScene& s, int x, int y) { return s.g && moreCovers(s, *s.g, x, y); });
  fill(h.phoneTickerRect, [](playScene& s, Game& g) { return phoneTickerRect(s, g, mapRect(g)); });
  fill(h.phoneModeTap, [](playScene& s, int x, int y, rect mapN) {
    return s.g && s.g->cfg.Mobile && phoneModeTap(s, x, y, mapN);
  });
  fill(h.worldBack, [](playScene& s) { worldBack(s); });
  fill(h.sheetWanted, [](playScene& s) { return panelOf(s).sheetWanted; });
  fill(h.raiseSheet, [](playScene& s) { panelOf(s).sheetWanted = true; });
  fill(h.topBarH, [] { return 48.0; });
}

}  // namespace qm::desk
