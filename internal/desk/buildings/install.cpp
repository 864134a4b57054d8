/*
 * Fills the shared tables playHook and mapDraw with this room's functions, so that the play scene
 * reaches them through slots. Most slots are plain assignments; small lambdas adapt those whose
 * parameters or results differ. A few wrap the function that was in the slot before and call it
 * too, so rooms installed earlier keep working. Running the installation twice would wrap those
 * slots twice. The functions share one buildState per scene, which buildOf creates on first use.
 */
#include "internal/desk/buildings/install.h"

#include "internal/desk/buildings/benefit.h"
#include "internal/desk/buildings/buildingtip.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/bunker.h"
#include "internal/desk/buildings/chips.h"
#include "internal/desk/buildings/infocard.h"
#include "internal/desk/buildings/kingprice.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/buildings/villagerecord.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {


// An upgrade line's colour from its value: dim when both sides of the changeArrow agree.
RGBA changeColour(const std::string& v) {
  const size_t at = v.find(changeArrow);
  if (at == std::string::npos) return colGood;
  // Compares the texts on both sides of the first arrow: "500  ->  500" is dim, "500  ->  1,500"
  // is not. A value without an arrow counts as a gain.
  return v.substr(0, at) == v.substr(at + changeArrow.size()) ? colDim : colGood;
}

}  // namespace

// Creates the state on first use, so callers need no null check. The reference stays good as long
// as s.bld keeps the same object.
buildState& buildOf(playScene& s) {
  if (!s.bld) s.bld = std::make_shared<buildState>();
  return *s.bld;
}

void installBuildings() {
  playHooks& h = playHook;
  // The build menu.
  h.drawBuildMenu = drawBuildMenu;
  // Without a game attached the menu covers nothing.
  h.buildCovers = [](playScene& s, int x, int y) { return s.g && buildCovers(s, *s.g, x, y); };
  h.setBuildMin = setBuildMin;
  h.buildCursor = buildCursor;
  h.buildShown = buildShown;
  h.buildPanelAhead = buildPanelAhead;
  // Placing.
  h.updateBuildMode = updateBuildMode;
  h.tryPlace = tryPlace;
  h.canBuildAt = [](playScene& s, const game::Player& me, int x, int y) { return canBuildAt(s, me, x, y); };
  h.drawBonusCells = drawBonusCells;
  // 0 stands for "no building chosen".
  h.buildKind = [](playScene& s) -> int64_t {
    const buildState& b = buildOf(s);
    return b.buildSel ? b.buildSel->ID : 0;
  };
  h.clearBuildKind = [](playScene& s) { buildOf(s).buildSel.reset(); };
  // The phone's back press: the picked cell first, then the chosen building.
  h.buildBack = [](playScene& s) {
    buildState& b = buildOf(s);
    // False tells the caller that the press was not used here.
    if (!b.buildSel) return false;
    if (b.buildPick.on) b.buildPick = {};
    else b.buildSel.reset();
    return true;
  };
  mapDraw.drawBuildGhost = drawBuildGhost;
  mapDraw.drawBuildGlow = drawBuildGlow;
  h.drawBuildingTip = drawBuildingTip;
  // The research window: it counts as a big window, hides the events and,
  // on the phone, the go-to pane; opening the world map closes it.
  h.researchOpen = researchOpen;
  h.openResearch = openResearch;
  h.closeResearch = closeResearch;
  h.openResearchAt = openResearchAt;
  h.openInfo = openInfo;
  h.updateTechScreen = updateTechScreen;
  h.drawTechScreen = drawTechScreen;
  h.researchIcon = drawResearchIcon;
  // Captures the old function by value before overwriting the slot. Capturing the slot itself
  // would make the new function call itself without end.
  for (sceneTest* t : {&h.bigWindowOpen, &h.eventsHidden})
    *t = [before = *t](playScene& s) { return researchOpen(s) || slot(before, s); };
  // Research hides this pane on the phone alone; elsewhere the earlier answer decides.
  h.gotoHidden = [before = h.gotoHidden](playScene& s) {
    return (s.g && s.g->cfg.Mobile && researchOpen(s)) || slot(before, s);
  };
  h.closeForWorldMap = [before = h.closeForWorldMap](playScene& s) {
    closeResearch(s);
    slot(before, s);
  };
  // The action column's sections.
  h.benefitActions = benefitActions;
  h.bunkerRow = bunkerRow;
  h.kingTrainLines = kingTrainLines;
  h.recordButton = recordButton;
  // The hook's line type holds a label and a text but no colour, so the colour is dropped here.
  // markUpgradeTip below works it out again from the text.
  h.upgradeChanges = [](playScene& s, const std::string& role, int level, bool water) {
    std::vector<changeLine> out;
    for (const tipLine& l : upgradeLines(s, role, level, water)) out.emplace_back(l.l, l.r);
    return out;
  };
  h.markUpgradeTip = [](playScene& s, const std::string& title, const std::vector<changeLine>& lines, rect r) {
    std::vector<tipLine> tl;
    for (const auto& [l, v] : lines) tl.push_back({l, v, changeColour(v)});
    markUpgradeTip(s, title, tl, r);
  };
  h.drawUpgradeTip = drawUpgradeTip;
  // The selection card's chips.
  h.drawLevelBadge = drawLevelBadge;
  h.factWidth = [](const std::string& kind, const std::string& label, const std::string& value, double size) {
    return factWidth(kind, label, value, size);
  };
  // The hook passes the size before the colour and position, while drawFact takes it last.
  h.drawFact = [](Image& dst, const std::string& kind, const std::string& label, const std::string& value,
                  double size, RGBA c, double x, double y) { return drawFact(dst, kind, label, value, c, x, y, size); };
}

}  // namespace qm::desk
