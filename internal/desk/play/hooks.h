// The play scene's slots for the panels, windows and map layers that the
// rooms provide. The scene calls them at fixed places of its update and
// frame; each room sets its own slots once, at start-up, in its install
// function (play/ too, for its own chrome). Every slot starts inert: a test
// (or a build without that room) leaves it alone and the scene behaves as
// though that panel were closed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/badges.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/overlays.h"

namespace qm::game {
struct AttackReport;
struct CatObject;
struct Entity;
struct Player;
struct Resources;
struct Result;
struct StoredTroop;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct chatMsg;
struct playScene;
struct pane;
struct panel;

// Calls f when it is set; otherwise gives the result type's zero value.
template <class F, class... A>
auto slot(const F& f, A&&... a) {
  using R = decltype(f(std::forward<A>(a)...));
  if constexpr (std::is_void_v<R>) {
    if (f) f(std::forward<A>(a)...);
  } else {
    return f ? f(std::forward<A>(a)...) : R{};
  }
}

using sceneFn = std::function<void(playScene&)>;
using sceneTest = std::function<bool(playScene&)>;
// Takes the frame's input when it returns true.
using sceneTake = std::function<bool(playScene&)>;
// Whether something covers the logical point (x, y).
using sceneCovers = std::function<bool(playScene&, int x, int y)>;
// A map mode's update, given whether the raw cursor is on the map.
using modeStep = std::function<bool(playScene&, bool onMap)>;
// A map mode's click at the device point (x, y) of the map rectangle.
using modeClick = std::function<bool(playScene&, int x, int y, rect mapN)>;
using sceneDraw = std::function<void(playScene&, Game&, Image&)>;
using sceneDrawIn = std::function<void(playScene&, Game&, Image&, rect)>;

// One job of a building's queue: "unit", "worker", "research", ...; the type
// and when it is ready (server ms).
struct queueJob {
  std::string kind;
  int64_t type = 0;
  int64_t readyAt = 0;
};
// The speed-up choice for one timer: "build", "train" or "research", its
// place in the queue, the seconds left, the text naming the work, the
// building and, for "train", the whole queue; a job count and a lower bound.
struct speedupAsk {
  std::string kind;
  int place = 0;
  int64_t seconds = 0;
  std::string text;
  int64_t entity = 0;
  std::vector<queueJob> queue;
  int count = 0;
  int64_t floor = 0;
};

// What an information card shows: its kind ("worker", "settler",
// "upgrade", "building", "troop"), the object's id, and for an upgrade the
// level it leads to with the building's role, water flag and bonus; for a
// troop the role of the building that trains it.
struct infoState {
  std::string kind;
  int64_t id = 0;
  std::string role;
  int level = 0;
  std::string building;
  bool water = false;
  int bonus = 0;
};
// An empire's area on the map: its tag, centre and relation to the player.
struct empArea {
  std::string tag;
  int32_t x = 0, y = 0;
  std::string rel;
};
// The old and new value of one line of an upgrade tip.
using changeLine = std::pair<std::string, std::string>;

// The panels and windows of the scene's other subsystems, grouped by the
// room that fills them (its install function, called once at start-up by
// app/). A heading marked "not built yet" names slots that stay empty until
// that part lands; app/'s slot test lists them the same way and fails when
// a slot of a built part is left empty.
struct playHooks {
  // ======== play: the scene's own chrome (installPlay) ========
  sceneFn showNotices;
  sceneTake navUpdate;
  sceneFn worldEscape;           // the gear menu's leave question, or closing the go-to pane
  // What lies over the map, tested by mouseOnMap after the desk side.
  sceneCovers navCovers, bubbleCovers;
  sceneDrawIn drawSide, drawStatus;
  sceneDraw drawNavButtons, drawNavMenus;
  // The player's colour of an overlay; whether the player switched it off.
  std::function<RGBA(const std::string& name, RGBA def)> overlayColour = ::qm::desk::overlayColour;
  std::function<bool(const std::string& name)> overlayOff = overlayIsOff;
  // Neighbours of the navigation menus (nav.h).
  std::function<rect(playScene&, Game&, int slot)> footIconRect;  // a footer or rail icon (slot 1: castles)
  sceneCovers footIconsCover;                                     // the footer or rail icons
  sceneDraw drawStaffMenu, drawFootIconsUnder, drawGearMenu;
  sceneTest staffMenuOpen;
  sceneFn closeStaffMenu;
  std::function<rect(playScene&, Game&)> staffMenuRect, gearMenuRect;
  std::function<rect(playScene&, Game&, int kind)> topRect;  // top-bar buttons: 0 gear, 1 staff
  sceneTest messagesDot;

  // ---- play: the phone layout (installPhoneHooks) ----
  sceneFn worldBack;             // a platform back press
  modeClick phoneModeTap;
  sceneCovers sheetCovers;
  std::function<rect(playScene&, Game&)> phoneMapRect;  // the phone layout's map (logical pixels)
  std::function<bool(playScene&, int x, int y)> touchGrab;  // the phone layout takes a touch there
  std::function<bool(playScene&, int x, int y)> moreSheetHit;  // the phone's "more" sheet (open and hit)
  sceneDraw drawMoreSheet, drawPhoneSheet, drawPhoneTopBar, drawPhoneDock;
  std::function<double()> topBarH;  // the phone layout's top bar height (logical pixels); default 0
  std::function<rect(playScene&, Game&)> phoneTickerRect;
  sceneTest sheetWanted;         // the phone's selection sheet is wanted
  sceneFn raiseSheet;            // raises the phone's selection sheet
  // ---- phone: what the phone layout asks of the rooms above (each room fills its own) ----
  std::function<int(playScene&)> packsWaiting;  // quests: activity rewards waiting ("Activity (%d)")
  std::function<bool(playScene&, int x, int y)> sareasGrab;  // orders: the castle-area screen takes a touch (logical)
  std::function<rect(playScene&, Game&)> worldMapInner;      // map: the world map window's inner map area
  // quests: the quests the phone's strip shows (into out) and how many more there are.
  std::function<int(playScene&, Game&, std::vector<nlohmann::json>& out)> questShown;
  sceneTest marketBack;          // economy: closes the open market window; false when none is open
  sceneTest buildBack;           // buildings: clears the picked cell, else the chosen building; false for neither

  // ======== chained: each room with such a window wraps the slot's previous value ========
  // A big window is open: research, market, settler map, castle-area screen, world map.
  sceneTest bigWindowOpen;
  // The world map, research, market, social, settler map or feedback window
  // is open: the events and quests only tick.
  sceneTest eventsHidden;
  sceneTest gotoHidden;          // a window that hides the coordinate box is open
  sceneFn closeForWorldMap;      // opening the world map closes social, research, market and the menus

  // ======== orders: the settler zone map and the castle-area screen (installSettlers) ========
  sceneTake updateSettlerMap;
  sceneDraw drawSettlerMap;
  sceneTest sareasOpen;          // the castle-area screen
  sceneFn updateSareas;
  sceneDraw drawSareas;

  // ======== map: the overview maps and the map's panels (installMapDrawing) ========
  sceneFn openWorldMap, closeWorldMap;
  sceneTake updateWorldMap;
  sceneDraw drawWorldMap;
  // The footer icon and rail button toggle the world map window.
  sceneTest worldMapOpen;
  // The desk side draws the area minimap first; its cover test keeps the
  // minimap's clicks off the map; its rectangle places the card's foot.
  std::function<rect(playScene&, Game&)> areaMiniRect;
  sceneCovers areaMiniCovers;
  sceneDraw drawAreaMini;
  std::function<void(playScene&, Game&, Image&, double x, double y, const game::Entity&)> drawMarkerPanel;
  // The trip section of a unit's action panel.
  std::function<void(playScene&, panel&, const game::Entity&)> unitTrip;
  // Threatened own castles by castle index (map markers); null: none.
  std::function<const std::map<int, bool>*(playScene&)> threatCastles;

  // ======== town: the excursion town ========
  sceneTest excOpen;             // the excursion town is open
  sceneFn updateExc;
  sceneDraw drawExc;

  // ======== orders: the action column and the map actions (not built yet) ========
  sceneFn followMovedCastle;
  modeStep updateTerraMode, updateMoveMode;
  modeClick tryTerraPlace, tryMovePlace;
  sceneDraw drawTerraGhost, drawMoveGhost;
  std::function<void(playScene&, int x, int y, rect mapN)> orderAt;  // right click on the map (device pixels)
  // Moving a building with an item (the orders room's second share): whether
  // its "Move" is offered now, and the flow behind it.
  std::function<bool(playScene&, const game::Entity& building)> moveOffered;
  std::function<void(playScene&, const game::Entity& building)> askMove;
  std::function<void(playScene&, Game&, Image&, double x, double y)> drawActions;
  sceneDraw drawNoticeTip;
  // Marks the cached building queue of an entity to be read again.
  std::function<void(playScene&, int64_t entity)> queueStale;
  std::function<std::string(playScene&)> cardStatus;  // the selection's queue status line
  // The title and description of a water cell from the ones so far and the entity.
  std::function<std::pair<std::string, std::string>(playScene&, const std::string& title, const std::string& desc,
                                                    const game::Entity&)>
      waterText;

  // ---- orders: sections of the action column that other rooms draw (not built yet) ----
  // Each is inert while empty: the column leaves that section out.
  // buildings/
  std::function<void(playScene&, const infoState&)> openInfo;  // the information card pop-up
  std::function<void(playScene&, const game::Entity& armory)> openResearchAt;  // the research window at an armory
  // The level effects of a house, barn, hotel or scout tower.
  std::function<void(playScene&, panel&, const std::string& role, const game::Entity&)> benefitActions;
  // A bunker's timer row, with the staff "Fire now" when staff is set.
  std::function<void(playScene&, panel&, bool staff, const game::Entity& bunker)> bunkerRow;
  // What the next level changes, for a role at its current level.
  std::function<std::vector<changeLine>(playScene&, const std::string& role, int level, bool water)> upgradeChanges;
  // Files the upgrade tip for this frame while the pointer is inside r (and the column).
  std::function<void(playScene&, const std::string& title, const std::vector<changeLine>& lines, rect r)>
      markUpgradeTip;
  std::function<void(playScene&, panel&, const game::Entity&)> recordButton;  // "Village record..." of an Excursion Post
  // The dialog lines of a king's price: this price and the kings trained so far.
  std::function<std::vector<std::string>(playScene&, const game::CatObject& king, const game::Resources& price,
                                         int kingsTrained)>
      kingTrainLines;
  // economy/
  std::function<void(playScene&, panel&, const std::string& role, const game::Entity& site)> productionActions;
  std::function<void(playScene&, panel&, const game::Entity& market)> marketPanel;
  // The conquest section of another player's castle; nothing for other entities.
  std::function<void(playScene&, panel&, const game::CatObject&, const game::Entity&)> loyaltyPanel;
  std::function<void(playScene&, panel&, const game::Entity&)> fillEnergyRow;  // staff: "Fill energy"
  std::function<void(playScene&, panel&, const game::Entity&)> adminTimers;    // staff: timers with "Finish now"
  // One job of a queue (kind, type, ready time, its line's text and colour,
  // the speed-up action or none, the building, its row).
  std::function<void(playScene&, panel&, const std::string& kind, int64_t type, int64_t readyAt,
                     const std::string& text, RGBA color, const std::function<void()>& speedup,
                     const game::Entity& b, int row)>
      jobRow;
  // A timer text with a "Speed up" button for the player's own entity.
  std::function<void(playScene&, panel&, const std::string& text, RGBA c, const std::string& kind, int place,
                     const game::Entity&, int64_t seconds, const std::string& desc)>
      timerRow;
  // The offer to bring a construction forward (building name, seconds left).
  std::function<void(playScene&, panel&, const std::string& name, int64_t seconds, const game::Entity&)>
      buildSpeedup;
  // army/
  std::function<int(playScene&, const game::Entity& unit)> unitReach;  // cells it can act on; unset: 1
  std::function<void(playScene&, panel&, const game::Entity& unit)> unitXP, potionistNote;
  std::function<void(playScene&, const game::Entity& potionist, const game::Entity& target)> potionAsk;
  std::function<void(playScene&, const std::string& attacker, const std::string& target, const game::AttackReport&)>
      showCombat;
  std::function<std::string(const game::AttackReport&)> gainedText;  // the loot sentence, empty for none
  std::function<void(playScene&, panel&, const std::vector<game::StoredTroop>&, const game::Entity& castle)>
      storedTroopActions;
  // town/
  std::function<void(playScene&, panel&, const game::Entity&)> capitalButton;  // opens the excursion town
  // empire/
  std::function<bool(playScene&, const game::Entity&)> isMyEmpireBunker, isMyEmpireStructure, isMyEmpireBuilding;
  std::function<bool(playScene&, const game::Entity&)> commandsHero;  // false while the empire loads
  std::function<void(playScene&, panel&, const game::Entity&)> bunkerPanel, towerPanel, heroPanel,
      empireStructurePanel, empireBuildingPanel;
  std::function<void(playScene&, panel&, const game::Entity& unit)> donateXPSection;
  std::function<void(playScene&, panel&, const game::Entity& castle)> donateButton;  // the worker gift
  // Offers the empire gate for a move to the cell; unset: the plain move.
  std::function<void(playScene&, int x, int y, const game::Entity& unit)> moveOrGate;
  // The right click of an own unit on the empire's bunker (station it there)
  // and of a commanded empire hero on a target (its strike).
  std::function<void(playScene&, const game::Entity& unit, const game::Entity& target)> stationAsk, heroStrike;
  sceneFn empAreasFresh;  // at most once a minute, one request at a time
  std::function<std::vector<empArea>(playScene&)> empAreaList;
  // orders/: the castle's settler block with the settlers ready.
  std::function<void(playScene&, panel&, int ready, const game::Entity& castle)> sendSettlerActions;
  // store/: a heading with the world-membership crown and its tip.
  std::function<void(playScene&, panel&, const std::string& text, const std::string& tip)> headingCrown;
  // tutorial/: the tutorial's free first troop at its military building.
  std::function<void(playScene&, const game::Entity& building)> tutTrain;
  // The troop the tutorial gives free and at once at this building now (its
  // training step, entered, not yet trained); 0 for none.
  std::function<int64_t(playScene&, const game::Entity& building)> tutFreeTroop;

  // ======== buildings: the build menu, placing, level tips and card chips (installBuildings) ========
  modeStep updateBuildMode;
  modeClick tryPlace;
  sceneCovers buildCovers;
  sceneDraw drawBuildMenu, drawUpgradeTip;
  std::function<void(playScene&, bool min)> setBuildMin;  // saved in the settings
  std::function<std::pair<int, int>(playScene&)> buildCursor;  // a scripted pointer; default the real one
  sceneTest buildShown;          // the build menu may show (the phone's ticker asks)
  std::function<rect(playScene&, Game&)> buildPanelAhead;  // its panel as a world's first frame will show it
  // The catalog id of the kind being placed from the build menu; 0 outside build mode.
  std::function<int64_t(playScene&)> buildKind;
  sceneFn clearBuildKind;  // leaves build mode (another placing mode starts)
  // The site rules of the kind being placed at a cell: allowed, else why not.
  std::function<std::pair<bool, std::string>(playScene&, const game::Player&, int x, int y)> canBuildAt;
  // The site-bonus markers of a kind inside the player's castle areas.
  std::function<void(playScene&, Game&, Image&, const game::Player&, const game::CatObject&, rect mapN)>
      drawBonusCells;
  std::function<double(Image&, int level, RGBA c, double x, double y, double size)> drawLevelBadge;
  std::function<double(const std::string& kind, const std::string& label, const std::string& value, double size)>
      factWidth;
  std::function<double(Image&, const std::string& kind, const std::string& label, const std::string& value,
                       double size, RGBA c, double x, double y)>
      drawFact;

  // ---- buildings: the research window and the building tip (not built yet) ----
  sceneTake updateTechScreen;
  sceneDraw drawTechScreen, drawBuildingTip;
  sceneTest researchOpen;
  sceneFn openResearch, closeResearch;
  std::function<void(Image&, RGBA, rect)> researchIcon;

  // ======== army: the troop menu and unit cards (installArmy) ========
  sceneDraw drawTroopMenu;
  std::function<rect(playScene&, Game&)> troopMenuRect;
  // Forgets the troop menu's lists (scroll, deaths, unit pool) when it opens or closes.
  sceneFn resetTroopMenu;
  // The unit card at (x, y); gives its height.
  std::function<double(playScene&, Game&, Image&, double x, double y, const game::Entity&, bool own)> drawUnitCard;
  sceneFn openCombatSim;
  // Own units already exposed.
  std::function<int(playScene&)> exposedUnits;
  std::function<void(playScene&, Image&, rect)> drawExposurePulse;

  // ======== economy: income, payouts, speed-ups and the market (installEconomy; the staff grants not built yet) ========
  sceneTake marketUpdate;
  sceneDraw drawMarket, drawIncomeTip;
  // The income tip's lines of a resource (left, right); the first right-hand
  // value is the net income per hour, "+12 / hour".
  std::function<std::vector<std::pair<std::string, std::string>>(playScene&, const game::Player&,
                                                                 const std::string& res)>
      incomeLines;
  std::function<void(playScene&, Game&, Image&, const game::Player&, double x)> drawPayoutBar;
  std::function<void(playScene&, const std::string& res)> grantDialog;  // the staff dialog adding a resource
  std::function<int(playScene&)> speedupItems;  // speed-up items usable now
  std::function<void(playScene&, const speedupAsk&)> askSpeedup;

  // ======== store: memberships, the inventory and the vision orb ========
  modeStep updateOrbOffer;
  std::function<bool(playScene&, int x, int y)> orbCovers;  // device point on the orb offer box
  std::function<void(playScene&, int cx, int cy)> offerOrb;
  sceneDraw drawOrbOffer;
  sceneFn openInventory;
  sceneFn openMemberPage;        // the pop-up offering world membership
  sceneFn tickInventory;         // refreshes the held items when due
  // The membership crown with its tip for non-members (true: drawn).
  std::function<bool(playScene&, Game&, Image&, rect, std::string_view tip)> memberCrown;
  // ---- store: filled by the empire room ----
  sceneFn empireBuildingsReload;                       // the empire's buildings read again
  std::function<int(playScene&)> towerChoices;         // empire towers that may be pointed
  std::function<int(playScene&)> towerSize;            // a tower's side in cells
  std::function<std::string(playScene&)> towerUpkeepText;  // the pool's cost as words
  std::function<void(playScene&, int x, int y)> askTower;  // points a tower at the cell
  // ---- store: filled by the profile room (not built yet) ----
  // Reads the open profile of a player again (id, name).
  std::function<void(playScene&, int64_t id, const std::string& name)> refreshProfile;

  // ======== quests: quests, daily rewards, activity packs, world events (not built yet) ========
  sceneCovers eventCovers, questCovers;
  sceneFn tickEvents, tickQuests;
  sceneDraw drawEventBanner, drawApocCountdown, drawQuestPanel;
  // Brings the next quest refresh forward (after an accepted order that may
  // change the world).
  sceneFn questsSoon;
  sceneTest questListShown;      // the phone's quest list (moves the box down)
  sceneTest eventsDot, dailyOn, packsOn;
  sceneFn showGazette, showQuestLog, openDaily, openPacks, tickDaily, tickPacks;
  // Applies a "world_events" answer; false when it cannot be read.
  std::function<bool(playScene&, const std::string& data)> applyEvents;
  std::function<std::vector<std::string>(playScene&)> questStates;  // the quest list's "state" values
  std::function<std::string(playScene&)> packsLabel;  // the activity packs' server label
  std::function<void(playScene&, Image&, rect)> drawDailyBadge, drawPacksBadge;
  std::function<void(Image&, RGBA, rect)> dailyIcon, packsIcon;
  std::function<int(playScene&)> dailyWaiting;  // daily rewards waiting; 0 when off
  // The lowest y of the alerts at the top of the map; unset: the coordinate box's bottom.
  std::function<double(playScene&, Game&)> alertBottom;

  // ======== store and quests: the held items and the quest strip ========
  // Stores the inventory record an accepted item order carries; false (and
  // nothing changes) for a refusal or data that is no object.
  std::function<bool(playScene&, const game::Result&)> applyInventory;
  // The first inventory item with this id; null when the record has none.
  std::function<const nlohmann::json*(playScene&, std::string_view id)> invItem;
  // Whether an item may be used now: it exists, shows on the map, is held and
  // has uses left in this period ("limit" and "left" not 0).
  std::function<bool(const nlohmann::json* item)> orbUsable;
  // The held inventory record ("items", "period_days"); null when none is held.
  std::function<const nlohmann::json*(playScene&)> invRecord;
  // After an item order: fresh, the held record is new (the next read waits
  // its full interval); else it is doubtful and the next tick reads at once.
  std::function<void(playScene&, bool fresh)> invMark;
  // Where the quest panel stands on the map (logical pixels); empty when it does not show.
  std::function<rect(playScene&, Game&)> questPanel;
  // Where the world-event banner stands this frame (logical pixels); empty when there is none.
  std::function<rect(playScene&, Game&)> eventBanner;
  // Claims the quest with this id (the phone's quest strip).
  std::function<void(playScene&, const std::string& id)> claimQuest;
  // Whether a claim of the quest with this id is on its way (its button is off meanwhile).
  std::function<bool(playScene&, const std::string& id)> questClaiming;
  // A quest's progress as words ("2 / 5 buildings").
  std::function<std::string(playScene&, const nlohmann::json& quest)> questProgressWords;
  // ---- store and quests: filled by later rooms (not built yet) ----
  sceneTest assaultOn;           // the Ruined final assault runs (the events)
  // The quest id of the entered tutorial step; empty when none.
  std::function<std::string(playScene&)> tutStepQuest;
  sceneFn flushNameStyles;       // the profiles' name styles read again

  // ======== tutorial: the tutorial, hints and welcome (not built yet) ========
  sceneFn hintsTick, tutTick;
  sceneTake updateWelcome;
  sceneTest guidedStep;          // a guided tutorial step is entered
  sceneTest welcomeShown;        // the welcome message is shown or edited
  std::function<bool(playScene&, int x, int y)> tutOrderAt;  // logical point: an order target of the step
  std::function<void(playScene&, int dx, int dy, int lx, int ly, bool onMap)> tutDiagPress;
  std::function<void(playScene&, int dx, int dy, int cx, int cy)> tutDiagSelect;
  std::function<bool(playScene&, int x, int y)> tutShouldBlock;  // logical point
  sceneFn tutPicked;             // a selection during a guided step
  // The target art of an entered ".select" step: its rectangle (logical
  // pixels) and cell; false when there is none.
  std::function<bool(playScene&, rect& art, int& cx, int& cy)> tutSelectArt;
  sceneCovers hintCovers;
  sceneFn tutMarksSwap;
  std::function<void(playScene&, int x, int y)> tutDiagBlocked;
  sceneDraw drawHints, tutDraw, drawWelcome;
  std::function<void(playScene&, Game&, Image&, double x, double y)> welcomeButton;
  sceneTest tutorHoldsTip;       // an entered tutorial step draws the build tip itself
  sceneTest tutRunning;
  std::function<void(playScene&, const std::string& mark, rect r)> tutMark;  // a tutorial mark for the next frame
  // The race's military building is free to build because of the tutorial.
  std::function<bool(const playScene&, std::string_view role)> tutFreeBuild;

  // ======== social: chat, mail and the social window (installSocial) ========
  sceneTake updateSocial;
  sceneTake updateChat;          // true: the chat input has the keyboard
  sceneTest socialTyping;        // the social window's text area is active
  sceneFn openChat;
  sceneCovers chatCovers;
  sceneTest socialOpen;
  std::function<rect(playScene&)> socialRect;
  sceneFn phoneChatInit;         // the chat's tables and collapsed start on the phone
  sceneDrawIn drawChatOverlay;
  sceneDraw drawSocial;
  // The map status line's text and colour, and its box for the map rectangle.
  std::function<std::pair<std::string, RGBA>(playScene&)> statusLine;
  std::function<rect(playScene&, Game&, rect mapR)> statusBarRect;
  std::function<void(playScene&, std::string_view text, bool bad)> socialStatus;  // the social window's foot line
  std::function<void(playScene&, int tab)> openSocial;  // the social window on a tab
  std::function<rect(playScene&, Game&, rect mapR)> chatRect;  // the chat overlay's box over the map
  // The area of full-map windows (empty: the map rectangle inset 16, 12 and 46).
  std::function<rect(playScene&, Game&)> overlayRect;
  // The phone layout's share of the chat: whether it is folded, folding it,
  // its unread count, the ticker's newest lines, and whether a touch at a
  // window point belongs to the tab strip.
  sceneTest chatCollapsed;
  sceneFn collapseChat;
  std::function<int(playScene&)> chatUnseen;
  std::function<std::vector<std::string>(playScene&, int lines)> tickerLinesOf;
  std::function<bool(playScene&, Game&, int x, int y)> chatTabGrab;
  // A pushed "chat" or "chat_batch" message (type, the whole raw text), on
  // the UI thread; a scene with its own receiver (onChat) keeps it.
  std::function<void(playScene&, const std::string& type, const std::string& raw)> chatPushed;
  // ---- social: the window's tab bodies, filled by the rooms above (not built yet) ----
  // Each draws into the window's body rectangle; an empty one leaves the body bare.
  sceneDrawIn drawMail, drawRank, drawEmpire, drawReports, drawBans, drawOnline;
  sceneFn mailOpened, forumOpened;  // the Messages tab and the empire forum were opened
  sceneFn empireReload;             // the Empire tab reads the empire again
  std::function<void(playScene&, const std::string& view)> rankShow;  // "players" or "empires"
  std::function<void(playScene&, bool quiet)> bansFetch;              // quiet: no failure shown
  sceneFn onlineLoad;

  // ======== empire: empire structures on the map ========
  modeStep updateEmpireBuildMode;
  modeClick tryEmpirePlace;
  // The build panel's share: whether a standing structure of the player's
  // empire is selected while it may build (the panel then stays open and
  // shows the empire's menu), that menu's content height, the menu itself
  // (true: it drew, so the player's own menu is not drawn) and the ghost of
  // the empire building being placed (drawn instead of the player's).
  sceneTest empBuildStructure;
  std::function<double(playScene&, const Game&)> empBuildContentH;
  std::function<bool(playScene&, Game&, Image&)> drawEmpireBuildMenu;
  sceneDrawIn drawEmpireGhost;
  sceneTest empirePlacing;  // an empire building is being placed

  // ======== profile: profiles, reports and feedback (not built yet) ========
  sceneTake updateFeedback, updateNameEdit;
  sceneTest feedbackOpen;        // the feedback window
  std::function<void(playScene&)> loadFeedbackConfig;
  sceneDrawIn drawFeedback;
  // The selection's title at (x + 110, y); unset, a plain gold title.
  std::function<void(playScene&, Image&, const std::string& title, double x, double y, const game::Entity&)>
      drawPanelTitle;
  // A report flag at mark while the cursor is in hover; true when clicked inside clip.
  std::function<bool(playScene&, Image&, rect mark, rect hover, rect clip)> reportMarkAt;
  // "Report this <what>?" sending "report" with the fields as they stand ("kind" and what the kind names).
  std::function<void(playScene&, const std::string& what, const nlohmann::json& fields)> askReport;
  // A name link's underline while hovered in clip; true when clicked there.
  std::function<bool(Image&, rect name, rect clip)> nameLinkMark;
  std::function<void(playScene&, const std::string& tag)> rankEmpire;
  // An empire's profile from its reply, with the caller's way back (the directory's).
  std::function<void(playScene&, pane&, const nlohmann::json& reply, const std::function<void()>& back)>
      drawEmpireProfileOf;
  std::function<void(playScene&, int64_t id, const std::string& name)> openProfile;
  sceneTest reportsNewToView;
  // ---- profile: a chat line's marks and its sender's styled name ----
  // The staff's trash mark at mark while the cursor is in hover; true when clicked inside clip.
  std::function<bool(playScene&, Image&, rect mark, rect hover, rect clip)> trashMarkAt;
  // "Delete this message from <sender>?", then the line goes for everyone.
  std::function<void(playScene&, const chatMsg&)> askDeleteChat;
  // "Report this chat message from <sender>?" for a line of the channel key.
  std::function<void(playScene&, const chatMsg&, const std::string& key)> askChatReport;
  // A player's name style; unset or unknown, the plain white name.
  std::function<nameStyle(playScene&, int64_t id)> styleOf;
  // The placeholder run that keeps a styled name's room in a line at size.
  std::function<std::string(const nameStyle&, std::string_view name, double size)> namePad;
  // The badges, then the name in its colour at (x, y); the width used.
  std::function<double(Image&, const nameStyle&, std::string_view name, double x, double y, double size)>
      drawStyledName;
  // A person's text without control characters (which would misplace a styled name).
  std::function<std::string(std::string_view)> stripControls;
  std::function<rect(playScene&, Game&)> feedbackButtonRect, wikiIconRect;
  sceneDraw drawWikiButton, drawFeedbackButton, drawBugButton;

  // ======== account: the in-world options pages ========
  sceneFn loadNotify;
  std::function<void(playScene&, Game&, pane&)> drawAudio, drawNotifyWorld;

  // ======== console: the staff tools inside a world (installStaffTools) ========
  sceneTake adminHotkeys;        // staff keys (F, E, H)
  std::function<void(playScene&, Image&, double x, double y)> adminUnitTrash;
  // The action column's staff sections (each draws nothing for other accounts).
  std::function<void(playScene&, panel&, const game::Entity&)> adminMoveButton, adminReleaseButton,
      adminTakeoverButton;
  std::function<void(playScene&, panel&, int x, int y)> adminPlaceButtons;  // nature objects on an empty cell

  // ======== replacements: unset, the scene does its own work (tests set them) ========
  sceneFn overlaysLoad;          // unset: the overlay settings from the state folder
  sceneDrawIn drawRestartBanner; // unset: the scene's own banner
  // Fetches the anti-automation challenge with a note; sets botBusy while it
  // runs. Unset: the scene's own fetch.
  std::function<void(playScene&, std::string_view note)> botFetch;
};

// The map's layers (world map, terrain and town rendering). The 2D ground
// and the isometric pass default to one flat fill in a colour no map art
// uses, so no picture passes for the real pass.
inline constexpr RGBA placeholderGround{255, 0, 255, 255};

// A set of cells keyed by game::cellKey, kept sorted in one array: the map
// pass fills it once per view and the ground passes walk or search it.
class cellSet {
 public:
  // Adds a key (a few at a time; fill a large set with assign).
  void insert(uint64_t key) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) keys_.insert(it, key);
  }
  // Becomes the set of the keys, given in any order and possibly repeated.
  void assign(std::vector<uint64_t>&& keys) {
    keys_ = std::move(keys);
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  }
  bool contains(uint64_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }
  // Removes a key; whether it was there.
  bool erase(uint64_t key) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return false;
    keys_.erase(it);
    return true;
  }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  void clear() { keys_.clear(); }
  std::vector<uint64_t>::const_iterator begin() const { return keys_.begin(); }
  std::vector<uint64_t>::const_iterator end() const { return keys_.end(); }
  bool operator==(const cellSet&) const = default;

 private:
  std::vector<uint64_t> keys_;
};

// The resource cells near the view, keyed by game::cellKey. The map pass
// keeps them while the view and the model stay the same; stamp then stays
// too (0: not known, as in sets made by hand), so a ground pass may keep
// what it worked out from sets of the stamp it saw last.
struct resourceSets {
  cellSet iron, gold, water;
  uint64_t stamp = 0;
};

// The defaults of the map's slots.
void placeholderTerrain(playScene&, Game&, Image& dst, rect mapN, const resourceSets&);
void placeholderIso(playScene& s, Game& g, Image& dst, const std::vector<const game::Entity*>&, const resourceSets&,
                    const game::Player* me, int64_t, rect mapN, const std::vector<const game::Entity*>&);
RGBA plainHP(double frac);
void diamondLines(Image& dst, double cx, double cy, double w, double h, double lineW, RGBA c);

struct mapHooks {
  // ======== map: the map's own drawing (installMapDrawing) ========
  // Called when the last play scene closes: the map's pictures kept between
  // frames outside any scene (ground pictures, water pieces, decoded atlases)
  // go with it, so that leaving a world gives its memory back.
  std::function<void()> leaveWorld;
  // Called as a world is entered, before its first frame: the ground's
  // pictures of the look (pack "beta" or not, season) start to be made aside,
  // those of the view it is entered in (isometric or flat) first.
  std::function<void(bool beta, const std::string& season, bool iso)> prepareGround;
  // Called there too: the fog's tables for the skin's look start to be made aside.
  std::function<void()> prepareFog;
  // The 2D ground under the view.
  std::function<void(playScene&, Game&, Image&, rect mapN, const resourceSets&)> drawTerrain = placeholderTerrain;
  // The whole isometric pass: nature, others, buildings and units in one
  // list, the reservations apart.
  std::function<void(playScene&, Game&, Image&, const std::vector<const game::Entity*>& ents, const resourceSets&,
                     const game::Player* me, int64_t nowMs, rect mapN,
                     const std::vector<const game::Entity*>& reservations)>
      drawMapIso = placeholderIso;
  std::function<void(playScene&, Game&, Image&, rect mapN)> drawFog, drawRelationOutlines, drawRuinedGuards;
  std::function<void(playScene&, Image&, const game::Entity&, rect mapN, double rx, double ry)> drawUnitRing,
      drawMarkerRing, drawMarkerTop;
  std::function<void(playScene&)> updateThreats;
  // The filled part of a hit-point bar for the fraction left.
  std::function<RGBA(double frac)> hpColour = plainHP;
  std::function<void(Image&, double cx, double cy, double w, double h, double lineW, RGBA c)> strokeDiamond =
      diamondLines;
  // The ground generator: the ground strips by kind (none: empty), the
  // ready-made tiles of the look (the classic ones without the Beta pack),
  // and the terrain art to be loaded again.
  std::function<void(const std::map<std::string, Image>& strips)> useGround;
  std::function<void(bool beta)> useGroundTiles;
  std::function<void()> reloadTerrain;

  // ======== orders: the map actions' layers (not built yet) ========
  std::function<void(playScene&, Game&, Image&, rect mapN)> drawTerritory, drawAttackRange, drawReachShade,
      drawPlaceShade;
  std::function<void(playScene&, Game&, Image&, const game::Entity&, double topX, double topY, double size)>
      drawTimers;
  // The smallest cell size at which drawTimers draws anything (0: any): below
  // it the map's passes need not ask it, entity by entity.
  double drawTimersFrom = 0;

  // ======== buildings: placing a building (installBuildings) ========
  std::function<void(playScene&, Game&, Image&, rect mapN)> drawBuildGhost;
  // ---- buildings: the same-kind glow (not built yet) ----
  std::function<void(playScene&, Game&, Image&, rect mapN)> drawBuildGlow;

  // ======== profile: castle names (not built yet) ========
  // A castle's name label; gives the rectangle of its report mark (device
  // pixels) or an empty one.
  std::function<rect(playScene&, Game&, Image&, const game::Entity&, double topX, double topY, double size)>
      drawCastleLabel;
  // The smallest cell size at which drawCastleLabel draws or marks anything (0: any).
  double drawCastleLabelFrom = 0;
};

inline playHooks playHook;
inline mapHooks mapDraw;
// Puts every slot back to its inert default (tests).
inline void resetPlayHooks() {
  playHook = playHooks{};
  mapDraw = mapHooks{};
}

}  // namespace qm::desk
