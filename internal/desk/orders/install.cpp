// The orders room's install: each feature sets its own slots.
#include "internal/desk/orders/install.h"

#include <algorithm>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/reach.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/settlers.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terraform.h"
#include "internal/desk/orders/terrain.h"
#include "internal/desk/orders/tip.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Points the play scene's action hooks and the kit's scene hooks at the functions of this room.
// The hooks are plain assignments, so whatever a slot held before is replaced.
void installOrderColumn() {
  playHook.drawActions = drawActions;
  playHook.drawNoticeTip = drawNoticeTip;
  // With nothing selected the status is an empty string. Otherwise it is the queue text of the
  // selected entity, asked for again on each call.
  playHook.cardStatus = [](playScene& s) -> std::string {
    const std::optional<game::Entity> e = s.selectedEntity();
    if (!e) return {};
    return queueStatusText(s, *e);
  };
  sceneNoticeTip = fileNoticeTip;
  sceneTapTip = fileTapTip;
  // The scene may have no game attached, so a null s.g yields a null asset pointer instead of
  // being followed.
  sceneAssets = [](playScene& s) -> Assets* { return s.g ? s.g->assets.get() : nullptr; };
  // The mark is passed on only while tutRunning answers true, so the string copy of the name is
  // made only when a tutorial wants it.
  sceneTutMark = [](playScene& s, std::string_view mark, rect r) {
    if (slot(playHook.tutRunning, s)) slot(playHook.tutMark, s, std::string(mark), r);
  };
}

void installOrders() {
  installOrderColumn();
  installAttackMove();
  installQueueMarks();
  installTerrain();
  installShades();
  installItemModes();
  installSettlers();
}

void installTerrain() { playHook.waterText = waterText; }

// These two slots belong to mapDraw, the map's own drawing table, not to playHook like the others
// here.
void installShades() {
  mapDraw.drawReachShade = drawReachShade;
  mapDraw.drawPlaceShade = drawPlaceShade;
}

// Moving a building and terraforming each get the same trio: an update, a try at placing and a
// ghost to draw. Moving adds the offer and the question that come before it.
void installItemModes() {
  playHook.moveOffered = moveOffered;
  playHook.askMove = askMove;
  playHook.updateMoveMode = updateMoveMode;
  playHook.tryMovePlace = tryMovePlace;
  playHook.drawMoveGhost = drawMoveGhost;
  playHook.updateTerraMode = updateTerraMode;
  playHook.tryTerraPlace = tryTerraPlace;
  playHook.drawTerraGhost = drawTerraGhost;
}

void installSettlers() {
  playHook.sendSettlerActions = sendSettlerActions;
  playHook.updateSettlerMap = updateSettlerMap;
  playHook.drawSettlerMap = drawSettlerMap;
  // The screen counts as open exactly while the scene's orders state holds its pointer, so
  // dropping that pointer closes it.
  playHook.sareasOpen = [](playScene& s) { return ordersOf(s).sareas != nullptr; };
  // The screen is held for the call: its Back or Escape drops it from the scene.
  playHook.updateSareas = [](playScene& s) {
    if (std::shared_ptr<areaScreen> a = ordersOf(s).sareas; a && s.g) a->update(*s.g);
  };
  playHook.drawSareas = [](playScene& s, Game& g, Image& dst) {
    if (std::shared_ptr<areaScreen> a = ordersOf(s).sareas) a->draw(g, dst);
  };
  // The phone's touch on the open screen's grid (logical point).
  playHook.sareasGrab = [](playScene& s, int x, int y) {
    // Without an open screen or a game the touch is reported as not grabbed.
    std::shared_ptr<areaScreen> a = ordersOf(s).sareas;
    return a && s.g && a->touchGrab(*s.g, x, y);
  };
  playHook.followMovedCastle = followMovedCastle;
  const auto smapOpen = [](playScene& s) { return ordersOf(s).smap != nullptr; };
  const auto sareasOpen = [](playScene& s) { return ordersOf(s).sareas != nullptr; };
  // The slot's earlier function is captured by value before the assignment and asked last, so a
  // window registered earlier still counts. Code that assigns this slot afterwards without
  // chaining in the same way would drop both tests.
  playHook.bigWindowOpen = [smapOpen, sareasOpen, before = playHook.bigWindowOpen](playScene& s) {
    return smapOpen(s) || sareasOpen(s) || slot(before, s);
  };
  // Only the settler map hides the events; the castle-area screen leaves them showing.
  playHook.eventsHidden = [smapOpen, before = playHook.eventsHidden](playScene& s) {
    return smapOpen(s) || slot(before, s);
  };
  // The castle-area screen covers the coordinate box on the phone only.
  playHook.gotoHidden = [smapOpen, sareasOpen, before = playHook.gotoHidden](playScene& s) {
    return smapOpen(s) || (s.g && s.g->cfg.Mobile && sareasOpen(s)) || slot(before, s);
  };
}

}  // namespace qm::desk
