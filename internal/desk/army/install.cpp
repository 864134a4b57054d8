/*
 * Wires the army room's functions into two slot tables, playHook for the play scene and dlgSlots
 * for the dialogs, so that callers can reach them through the tables alone. Functions are assigned
 * directly where their signature fits the slot, and small lambdas adapt the rest. Nothing is drawn
 * or computed while wiring.
 */
#include "internal/desk/army/install.h"

#include "core/game/map.h"
#include "internal/desk/army/combatlog.h"
#include "internal/desk/army/combatsim.h"
#include "internal/desk/army/potion.h"
#include "internal/desk/army/storedtroops.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/army/unitcard.h"
#include "internal/desk/army/xp.h"
#include "internal/desk/play/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

void installArmy() {
  playHook.drawTroopMenu = drawTroopMenu;
  playHook.troopMenuRect = troopRect;
  playHook.resetTroopMenu = resetTroopMenu;
  playHook.exposedUnits = [](playScene& s) { return exposureCounts(s).first; };
  playHook.drawExposurePulse = drawExposurePulse;
  playHook.openCombatSim = openCombatSim;
  // The Game argument goes unused: the card's tiles are built first, then drawn at the side
  // panel's width.
  playHook.drawUnitCard = [](playScene& s, Game&, Image& dst, double x, double y, const game::Entity& e, bool own) {
    return drawUnitCardTiles(s, dst, unitCardTiles(s, own, e), x, y, sidePanelW);
  };
  playHook.unitReach = [](playScene& s, const game::Entity& e) { return unitReach(s.cat.get(), e); };
  playHook.unitXP = unitXP;
  playHook.potionistNote = potionistNote;
  playHook.potionAsk = potionAsk;
  playHook.showCombat = showCombat;
  playHook.gainedText = gainedText;
  playHook.storedTroopActions = storedTroopActions;

  dlgSlots.colsHeight = colsHeight;
  dlgSlots.drawCols = drawCols;
  // Marks come third in the slot but last in drawMarked, so the arguments are reordered here.
  dlgSlots.drawMarked = [](Image& dst, std::string_view line, const std::vector<std::shared_ptr<nameMark>>& marks,
                           double x, double y, double size, RGBA c) { drawMarked(dst, line, x, y, size, c, marks); };
}

}  // namespace qm::desk
