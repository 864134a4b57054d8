#include "internal/desk/empire/install.h"

#include <memory>

#include "internal/desk/empire/empire.h"
#include "core/game/map.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/worlds/areascreen.h"

namespace qm::desk {

void installEmpire() {
  // The social window's Empire tab.
  playHook.drawEmpire = drawEmpire;
  playHook.empireReload = empireReload;
  // The store's orb offer reads the empire's buildings through the tab's one request.
  playHook.empireBuildingsReload = empireBldReload;

  // The empire's build menu in the build panel and its placement on the map.
  playHook.empBuildStructure = [](playScene& s) { return empBuildStructure(s).has_value(); };
  playHook.empBuildContentH = empBuildContentH;
  playHook.drawEmpireBuildMenu = drawEmpireBuildMenu;
  playHook.drawEmpireGhost = drawEmpireGhost;
  playHook.empirePlacing = [](playScene& s) { return s.empTab && s.empTab->build.has_value(); };
  playHook.updateEmpireBuildMode = updateEmpireBuildMode;
  playHook.tryEmpirePlace = tryEmpirePlace;

  // The castle-area screen of a founding, beside the settlers' own: the
  // scene updates and draws whichever is open.
  const auto mine = [](playScene& s) { return s.empTab && s.empTab->sareas != nullptr; };
  playHook.sareasOpen = [mine, before = playHook.sareasOpen](playScene& s) { return mine(s) || slot(before, s); };
  playHook.updateSareas = [before = playHook.updateSareas](playScene& s) {
    // Held for the call: its Back or Escape drops it from the tab.
    if (std::shared_ptr<areaScreen> a = s.empTab ? s.empTab->sareas : nullptr; a && s.g) return a->update(*s.g);
    slot(before, s);
  };
  playHook.drawSareas = [before = playHook.drawSareas](playScene& s, Game& g, Image& dst) {
    if (std::shared_ptr<areaScreen> a = s.empTab ? s.empTab->sareas : nullptr) return a->draw(g, dst);
    slot(before, s, g, dst);
  };
  playHook.sareasGrab = [before = playHook.sareasGrab](playScene& s, int x, int y) {
    if (std::shared_ptr<areaScreen> a = s.empTab ? s.empTab->sareas : nullptr) return s.g && a->touchGrab(*s.g, x, y);
    return slot(before, s, x, y);
  };
  playHook.bigWindowOpen = [mine, before = playHook.bigWindowOpen](playScene& s) { return mine(s) || slot(before, s); };
  // On the phone the screen covers the coordinate box.
  playHook.gotoHidden = [mine, before = playHook.gotoHidden](playScene& s) {
    return (s.g && s.g->cfg.Mobile && mine(s)) || slot(before, s);
  };

  // ---- economy: the worker gift in the own castle's actions ----
  playHook.donateButton = donateButton;

  // ---- heroes, headquarters and sites: the side panel's empire sections ----
  playHook.commandsHero = commandsHero;
  playHook.heroPanel = heroPanel;
  playHook.heroStrike = heroStrike;
  playHook.donateXPSection = donateXPSection;
  playHook.isMyEmpireStructure = isMyEmpireStructure;
  playHook.empireStructurePanel = empireStructurePanel;
  playHook.isMyEmpireBuilding = isMyEmpireBuilding;
  playHook.empireBuildingPanel = empireBuildingPanel;

  // ---- the gate, the bunker, the tower and the areas on the map ----
  playHook.moveOrGate = moveOrGate;
  playHook.isMyEmpireBunker = isMyEmpireBunker;
  playHook.stationAsk = stationAsk;
  playHook.bunkerPanel = bunkerPanel;
  playHook.towerPanel = towerPanel;
  playHook.towerChoices = [](playScene& s) { return static_cast<int>(towerChoices(s).size()); };
  playHook.towerSize = towerSize;
  playHook.towerUpkeepText = towerUpkeepText;
  playHook.askTower = askTower;
  playHook.empAreasFresh = empAreasFresh;
  playHook.empAreaList = empAreaList;
}

}  // namespace qm::desk
