// The play scene's slots after the application's installs, as newGame runs
// them: every slot of a built room is filled, the slots of the parts not
// built yet are listed here by room (and stay empty until their room lands),
// and every slot of play/hooks.h is in one of these lists.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/app/run.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/play_testing.h"
#include "core/game/player.h"

namespace qm::desk {
namespace {

// One slot of a hook table H. The table is passed to set instead of being bound in it, so the
// lists can be built at static initialisation and read later against whatever the installs have
// put into the table. The type parameter keeps a row for mapHooks out of a list for playHooks.
template <class H>
struct slotRow {
  const char* name;
  // A plain function pointer: a lambda converts to it only when it captures nothing, so a row
  // cannot depend on anything but the table it is given.
  bool (*set)(const H&);
};
// The slots filled by one room. The room's name serves the failure messages alone; the same room
// may head several groups, as "play" and "play: the phone layout" do.
template <class H>
struct slotGroup {
  const char* room;
  std::vector<slotRow<H>> rows;
};

// A slot that starts with a default counts as filled once its room has put
// its own function in place of the default.
template <class F, class P>
bool replaced(const F& f, P def) {
  // target gives a pointer to the stored callable only if its type is exactly P, else null. A
  // room's lambda therefore gives null and counts as a replacement, while a plain function of the
  // same signature gives a pointer, and its address has to be compared with the default's.
  const P* t = f.template target<P>();
  // The test of f itself must stay: for an empty slot t is null, so the second half alone would be
  // true and an empty slot would count as filled.
  return f && !(t && *t == def);
}

// The member's name becomes both the printed text and the access h.n, so the two cannot drift
// apart and a slot that is renamed or removed in hooks.h stops this file from compiling. The test
// is only that the slot is not empty; a slot that starts with a default would pass it before any
// room ran, and needs a row with replaced instead.
#define PLAY(n) slotRow<playHooks>{#n, [](const playHooks& h) { return bool(h.n); }}
#define MAP(n) slotRow<mapHooks>{#n, [](const mapHooks& h) { return bool(h.n); }}

// ---- slots that the installs must fill ----
const std::vector<slotGroup<playHooks>> builtPlay = {
    {"play",
     {PLAY(showNotices), PLAY(navUpdate), PLAY(worldEscape), PLAY(navCovers), PLAY(bubbleCovers), PLAY(drawSide),
      PLAY(drawStatus), PLAY(drawNavButtons), PLAY(drawNavMenus), PLAY(overlayColour), PLAY(overlayOff),
      PLAY(footIconRect), PLAY(footIconsCover), PLAY(drawStaffMenu), PLAY(drawFootIconsUnder), PLAY(drawGearMenu),
      PLAY(staffMenuOpen), PLAY(closeStaffMenu), PLAY(staffMenuRect), PLAY(gearMenuRect), PLAY(topRect),
      PLAY(messagesDot)}},
    {"play: the phone layout",
     {PLAY(phoneModeTap), PLAY(sheetCovers), PLAY(phoneMapRect), PLAY(moreSheetHit), PLAY(drawMoreSheet),
      PLAY(drawPhoneSheet), PLAY(drawPhoneTopBar), PLAY(drawPhoneDock), PLAY(topBarH), PLAY(phoneTickerRect),
      PLAY(sheetWanted), PLAY(raiseSheet)}},
    {"the phone layout's asks of the rooms above",
     {PLAY(sareasGrab), PLAY(worldMapInner), PLAY(marketBack), PLAY(buildBack)}},
    {"chained (the first room with such a window)",
     {PLAY(bigWindowOpen), PLAY(eventsHidden), PLAY(gotoHidden), PLAY(closeForWorldMap), PLAY(worldBack),
      PLAY(touchGrab)}},
    {"town", {PLAY(excOpen), PLAY(updateExc), PLAY(drawExc)}},
    {"town: sections of the action column", {PLAY(capitalButton)}},
    {"map",
     {PLAY(openWorldMap), PLAY(closeWorldMap), PLAY(updateWorldMap), PLAY(drawWorldMap), PLAY(worldMapOpen),
      PLAY(areaMiniRect), PLAY(areaMiniCovers), PLAY(drawAreaMini), PLAY(drawMarkerPanel), PLAY(unitTrip),
      PLAY(threatCastles)}},
    {"orders", {PLAY(drawActions), PLAY(drawNoticeTip), PLAY(cardStatus), PLAY(orderAt), PLAY(queueStale),
                PLAY(waterText), PLAY(updateMoveMode), PLAY(tryMovePlace), PLAY(drawMoveGhost), PLAY(moveOffered),
                PLAY(askMove), PLAY(updateTerraMode), PLAY(tryTerraPlace), PLAY(drawTerraGhost),
                PLAY(followMovedCastle), PLAY(updateSettlerMap), PLAY(drawSettlerMap), PLAY(sareasOpen),
                PLAY(updateSareas), PLAY(drawSareas), PLAY(sendSettlerActions)}},
    {"economy",
     {PLAY(productionActions), PLAY(incomeLines), PLAY(drawIncomeTip), PLAY(drawPayoutBar), PLAY(jobRow),
      PLAY(speedupItems), PLAY(askSpeedup), PLAY(timerRow), PLAY(buildSpeedup), PLAY(marketUpdate),
      PLAY(drawMarket), PLAY(marketPanel)}},
    {"economy: sections of the action column", {PLAY(loyaltyPanel), PLAY(fillEnergyRow), PLAY(adminTimers)}},
    {"economy: staff grants", {PLAY(grantDialog)}},
    {"army",
     {PLAY(drawTroopMenu), PLAY(troopMenuRect), PLAY(resetTroopMenu), PLAY(drawUnitCard), PLAY(openCombatSim),
      PLAY(exposedUnits), PLAY(drawExposurePulse)}},
    {"army: sections of the action column",
     {PLAY(unitReach), PLAY(unitXP), PLAY(potionistNote), PLAY(potionAsk), PLAY(showCombat), PLAY(gainedText),
      PLAY(storedTroopActions)}},
    {"buildings",
     {PLAY(updateBuildMode), PLAY(tryPlace), PLAY(buildCovers), PLAY(drawBuildMenu), PLAY(drawUpgradeTip),
      PLAY(setBuildMin), PLAY(buildCursor), PLAY(buildShown), PLAY(buildPanelAhead),
      PLAY(buildKind), PLAY(clearBuildKind), PLAY(canBuildAt), PLAY(drawBonusCells),
      PLAY(drawLevelBadge), PLAY(factWidth), PLAY(drawFact), PLAY(benefitActions), PLAY(bunkerRow),
      PLAY(upgradeChanges), PLAY(markUpgradeTip), PLAY(openResearchAt), PLAY(updateTechScreen), PLAY(drawTechScreen),
      PLAY(researchOpen), PLAY(openResearch), PLAY(closeResearch), PLAY(researchIcon), PLAY(drawBuildingTip),
      PLAY(openInfo)}},
    {"buildings: sections of the action column", {PLAY(kingTrainLines), PLAY(recordButton)}},
    // ---- store and quests ----
    {"store", {PLAY(openInventory), PLAY(tickInventory), PLAY(applyInventory), PLAY(invItem), PLAY(orbUsable),
               PLAY(invRecord), PLAY(invMark), PLAY(updateOrbOffer), PLAY(orbCovers), PLAY(offerOrb),
               PLAY(drawOrbOffer), PLAY(memberCrown), PLAY(openMemberPage), PLAY(headingCrown)}},
    {"quests",
     {PLAY(tickQuests), PLAY(questsSoon), PLAY(drawQuestPanel), PLAY(questCovers), PLAY(questStates),
      PLAY(questListShown), PLAY(questPanel), PLAY(eventBanner), PLAY(claimQuest), PLAY(questClaiming), PLAY(questProgressWords),
      PLAY(dailyOn), PLAY(openDaily), PLAY(tickDaily), PLAY(drawDailyBadge), PLAY(dailyIcon), PLAY(dailyWaiting),
      PLAY(eventCovers), PLAY(tickEvents), PLAY(drawEventBanner), PLAY(drawApocCountdown), PLAY(eventsDot),
      PLAY(packsOn), PLAY(showGazette), PLAY(showQuestLog), PLAY(openPacks), PLAY(tickPacks), PLAY(applyEvents),
      PLAY(packsLabel), PLAY(drawPacksBadge), PLAY(packsIcon), PLAY(alertBottom), PLAY(assaultOn),
      PLAY(packsWaiting), PLAY(questShown)}},
    {"tutorial", {PLAY(updateWelcome), PLAY(welcomeShown), PLAY(drawWelcome), PLAY(welcomeButton), PLAY(hintsTick),
                  PLAY(drawHints), PLAY(hintCovers)}},
    {"tutorial: the engine, veil, click log, steps and first fight",
     {PLAY(tutTick), PLAY(guidedStep), PLAY(tutOrderAt), PLAY(tutDiagPress), PLAY(tutDiagSelect),
      PLAY(tutShouldBlock), PLAY(tutPicked), PLAY(tutSelectArt), PLAY(tutMarksSwap), PLAY(tutDiagBlocked),
      PLAY(tutDraw), PLAY(tutorHoldsTip), PLAY(tutRunning), PLAY(tutMark), PLAY(tutStepQuest), PLAY(tutTrain),
      PLAY(tutFreeTroop), PLAY(tutFreeBuild)}},
    {"social",
     {PLAY(updateSocial), PLAY(socialTyping), PLAY(socialOpen), PLAY(socialRect), PLAY(drawSocial),
      PLAY(socialStatus), PLAY(openSocial), PLAY(overlayRect), PLAY(chatPushed), PLAY(updateChat), PLAY(openChat),
      PLAY(chatCovers), PLAY(phoneChatInit), PLAY(drawChatOverlay), PLAY(statusLine), PLAY(statusBarRect),
      PLAY(chatRect), PLAY(chatCollapsed), PLAY(collapseChat), PLAY(chatUnseen), PLAY(tickerLinesOf),
      PLAY(chatTabGrab), PLAY(drawMail), PLAY(mailOpened), PLAY(forumOpened)}},
    {"account: the in-world options pages", {PLAY(loadNotify), PLAY(drawAudio), PLAY(drawNotifyWorld)}},
    {"profile: the feedback form and the bug button",
     {PLAY(updateFeedback), PLAY(feedbackOpen), PLAY(loadFeedbackConfig), PLAY(drawFeedback),
      PLAY(feedbackButtonRect), PLAY(wikiIconRect), PLAY(drawWikiButton), PLAY(drawFeedbackButton),
      PLAY(drawBugButton)}},
    {"empire",
     {PLAY(drawEmpire), PLAY(empireReload), PLAY(empireBuildingsReload), PLAY(updateEmpireBuildMode),
      PLAY(tryEmpirePlace), PLAY(empBuildStructure), PLAY(empBuildContentH), PLAY(drawEmpireBuildMenu),
      PLAY(drawEmpireGhost), PLAY(empirePlacing), PLAY(isMyEmpireStructure), PLAY(isMyEmpireBuilding),
      PLAY(commandsHero), PLAY(heroPanel), PLAY(empireStructurePanel), PLAY(empireBuildingPanel),
      PLAY(donateXPSection), PLAY(heroStrike), PLAY(donateButton), PLAY(moveOrGate),
      PLAY(isMyEmpireBunker), PLAY(stationAsk), PLAY(bunkerPanel), PLAY(towerPanel), PLAY(empAreasFresh),
      PLAY(empAreaList), PLAY(towerChoices), PLAY(towerSize), PLAY(towerUpkeepText), PLAY(askTower)}},
    {"profile",
     {PLAY(drawRank), PLAY(rankShow), PLAY(drawReports), PLAY(drawBans), PLAY(bansFetch), PLAY(drawOnline),
      PLAY(onlineLoad), PLAY(refreshProfile), PLAY(flushNameStyles), PLAY(updateNameEdit), PLAY(drawPanelTitle),
      PLAY(reportMarkAt), PLAY(askReport), PLAY(nameLinkMark), PLAY(openProfile), PLAY(reportsNewToView),
      PLAY(trashMarkAt), PLAY(askDeleteChat), PLAY(askChatReport), PLAY(styleOf), PLAY(namePad),
      PLAY(drawStyledName), PLAY(stripControls), PLAY(rankEmpire), PLAY(drawEmpireProfileOf)}},
    {"console: the staff tools inside a world",
     {PLAY(adminHotkeys), PLAY(adminUnitTrash), PLAY(adminMoveButton), PLAY(adminReleaseButton),
      PLAY(adminTakeoverButton), PLAY(adminPlaceButtons)}},
};
// Four rows are written out because their slots start with a default: drawTerrain, drawMapIso,
// hpColour and strokeDiamond. With MAP they would pass even if the room never installed its own
// function. Their names are typed by hand, so a rename in hooks.h has to be followed in the string
// as well.
const std::vector<slotGroup<mapHooks>> builtMap = {
    {"map",
     {slotRow<mapHooks>{"drawTerrain", [](const mapHooks& h) { return replaced(h.drawTerrain, &placeholderTerrain); }},
      slotRow<mapHooks>{"drawMapIso", [](const mapHooks& h) { return replaced(h.drawMapIso, &placeholderIso); }},
      MAP(drawFog), MAP(drawRelationOutlines), MAP(drawRuinedGuards), MAP(drawUnitRing), MAP(drawMarkerRing),
      MAP(drawMarkerTop), MAP(updateThreats),
      slotRow<mapHooks>{"hpColour", [](const mapHooks& h) { return replaced(h.hpColour, &plainHP); }},
      slotRow<mapHooks>{"strokeDiamond", [](const mapHooks& h) { return replaced(h.strokeDiamond, &diamondLines); }},
      MAP(leaveWorld), MAP(prepareGround), MAP(prepareFog), MAP(useGround), MAP(useGroundTiles), MAP(reloadTerrain)}},
    {"orders", {MAP(drawTerritory), MAP(drawAttackRange), MAP(drawTimers), MAP(drawReachShade), MAP(drawPlaceShade)}},
    {"buildings", {MAP(drawBuildGhost), MAP(drawBuildGlow)}},
    {"profile", {MAP(drawCastleLabel)}},
};

// ---- slots of the parts not built yet, by the room that will fill them ----
// A slot leaves this list (for the one above) when its room lands.
const std::vector<slotGroup<playHooks>> waitingPlay = {};
// With no groups, the check for slots that must stay empty has nothing to test and the count gains
// nothing. A slot added to hooks.h ahead of its room belongs here, or the size comparison fails.
const std::vector<slotGroup<mapHooks>> waitingMap = {};
// Replacements of the scene's own work, set by tests; no room fills them.
const std::vector<slotGroup<playHooks>> replacements = {
    {"replacements", {PLAY(overlaysLoad), PLAY(drawRestartBanner), PLAY(botFetch)}},
};

#undef PLAY
#undef MAP

// Flattens the lists into one run of names. It takes pointers because an initializer_list copies
// its elements, and each element would otherwise be a whole list. Duplicates are kept on purpose:
// the caller looks for them, and the count must show every row.
template <class H>
std::vector<std::string> namesOf(std::initializer_list<const std::vector<slotGroup<H>>*> lists) {
  std::vector<std::string> out;
  for (const auto* l : lists)
    for (const auto& g : *l)
      for (const auto& r : g.rows) out.push_back(r.name);
  return out;
}

// Every slot of hooks.h is a std::function, all of one size, so the lists
// cover the tables exactly when their counts match the tables' sizes (the
// map's, besides the two cell sizes from which its drawing hooks draw).
TEST(playSlots, EverySlotOfHooksIsListedOnce) {
  const auto play = namesOf<playHooks>({&builtPlay, &waitingPlay, &replacements});
  const auto map = namesOf<mapHooks>({&builtMap, &waitingMap});
  // Each table gets its own set, so a play slot and a map slot may share a name.
  for (const auto* names : {&play, &map}) {
    std::set<std::string> seen;
    // insert reports false in second when the name is already there. This check also guards the
    // size comparison below: one slot listed twice and another forgotten would leave the count
    // right.
    for (const auto& n : *names) EXPECT_TRUE(seen.insert(n).second) << n << " is listed twice";
  }
  // The unit of the comparison. If a std::function takes 32 bytes, a table of 10 slots takes 320;
  // 9 listed names give 288 and the test fails, as 11 would with 352.
  constexpr size_t one = sizeof(std::function<void()>);
  EXPECT_EQ(play.size() * one, sizeof(playHooks))
      << "a slot of playHooks is missing from this test's lists: add it under the room that fills it";
  // The map table's two members that are not functions are measured apart, since no row stands for
  // them. The sum is exact only while the table has no padding, so another plain member has to be
  // added here too.
  const size_t sizes = sizeof(mapHooks::drawTimersFrom) + sizeof(mapHooks::drawCastleLabelFrom);
  EXPECT_EQ(map.size() * one + sizes, sizeof(mapHooks))
      << "a slot of mapHooks is missing from this test's lists: add it under the room that fills it";
}

// Runs the installs on a bare Game, without the rest of the start-up, and then reads the global
// tables that they filled.
TEST(playSlots, TheInstallsFillEverySlotOfTheBuiltRooms) {
  // The tables are shared by the whole process. A slot left over from an earlier test would hide a
  // room that no longer fills it, and the chained slots would grow on top of their old chain.
  resetPlayHooks();
  Game g;
  installRooms(g);
  // Generic, because the play and map lists have different types. It uses EXPECT, so one run names
  // every slot that is wrong and not just the first.
  auto check = [](const auto& groups, const auto& hooks, bool want) {
    for (const auto& grp : groups)
      for (const auto& r : grp.rows) {
        // Each EXPECT macro expands to a complete if and else, so the else below belongs to this
        // if even without braces.
        if (want)
          EXPECT_TRUE(r.set(hooks)) << grp.room << ": " << r.name << " is declared and called but set by no room";
        else
          EXPECT_FALSE(r.set(hooks)) << grp.room << ": " << r.name
                                     << " is filled now: move it to the built rooms' list, and its heading in hooks.h";
      }
  };
  // The replacements list is passed to neither kind of check: it takes part only in the count of
  // the other test.
  check(builtPlay, playHook, true);
  check(builtMap, mapDraw, true);
  check(waitingPlay, playHook, false);
  check(waitingMap, mapDraw, false);
  // The tables outlive the local Game, so what was installed for it is dropped before another test
  // runs.
  resetPlayHooks();
}

// The three slots that no room filled once: the Map plate closes the world
// map it opened, the open world map hides the coordinate box and the go-to
// pane (neither drawn over it nor taking its clicks), and opening it closes
// the castle and troop menus.
class installedPlay : public testing::playTest {
 protected:
  // The order matters: the base class prepares g and s first, then the tables are emptied before
  // the installs, so that no chained slot holds a room twice.
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    installRooms(g);
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    // A failure here leaves SetUp at once; gtest then skips the test body but still runs TearDown,
    // which clears the tables and the flag.
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    deskFrames = true;
    auto p = std::make_shared<game::Player>();
    p->ID = 1001;
    p->Castles = {{120, 45, 0}};
    s->me = p;
  }
  // Undoes SetUp in reverse, with the hooks first: they may hold references, such as the counter
  // captured by the test below, whose variable is already gone by now.
  void TearDown() override {
    resetPlayHooks();
    deskFrames = false;
    playTest::TearDown();
  }
};

// Goes through closed, open and closed again, and at each stage looks at the drawing and at the
// go-to pane or the click area, since one can be right while the other is wrong.
TEST_F(installedPlay, TheMapPlateTogglesTheWorldMapOverTheGoToPaneAndTheMenus) {
  const rect box = coordBoxRect(*s);
  const int bx = int(box.x + box.w / 2), by = int(box.y + box.h / 2);
  // A marker colour: the centre of the box still having it after a frame means that nothing was
  // drawn there.
  const RGBA bare{1, 2, 3, 255};
  // Draws the navigation menus in one frame and returns the pixel at the box's centre. The fill
  // comes first, so a box from an earlier frame cannot be mistaken for a new one, and the position
  // of -1000, -1000 lies far outside the 1280 by 720 picture.
  auto boxPixel = [&] {
    step(-1000, -1000, std::nullopt, [&] {
      fillRect(img, 0, 0, g.w, g.h, bare);
      drawNavMenus(*s, g, img);
    });
    return img.at(bx, by);
  };
  // Without this starting point the later check for the bare colour would prove nothing, as it
  // would also pass if the box were never drawn at that pixel.
  ASSERT_NE(boxPixel(), bare) << "the coordinate box is drawn while the world map is closed";
  EXPECT_TRUE(navCovers(*s, bx, by));

  // Both menus are opened by hand, so that finding them closed afterwards is the work of the
  // toggle.
  s->nav.castleMenu = s->nav.troopMenu = true;
  int troopResets = 0;
  // Takes the place of the function that the installs put in this slot, so it has to come after
  // SetUp. The count shows that the toggle resets the troop menu exactly once, besides clearing
  // its flag.
  playHook.resetTroopMenu = [&](playScene&) { ++troopResets; };
  toggleWorldMap(*s);
  // An ASSERT, because the checks that follow mean something only while the map is open.
  ASSERT_TRUE(slot(playHook.worldMapOpen, *s));
  EXPECT_FALSE(s->nav.castleMenu);
  EXPECT_FALSE(s->nav.troopMenu);
  EXPECT_EQ(troopResets, 1);
  EXPECT_FALSE(gotoPaneShown(*s));
  // Asked apart from the pixel: a box that is hidden but still covers its area would swallow
  // clicks meant for the map.
  EXPECT_FALSE(navCovers(*s, bx, by)) << "the coordinate box takes the world map's clicks";
  EXPECT_EQ(boxPixel(), bare) << "the coordinate box is drawn over the world map";

  // The same call must now close the map and bring back the pane and the box, which shows that
  // hiding them lasts only as long as the map is open.
  toggleWorldMap(*s);
  EXPECT_FALSE(slot(playHook.worldMapOpen, *s)) << "the Map plate opens the world map and never closes it";
  EXPECT_TRUE(gotoPaneShown(*s));
  EXPECT_NE(boxPixel(), bare);
}

}  // namespace
}  // namespace qm::desk
