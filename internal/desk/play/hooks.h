// The play scene's slots for the panels, windows and map layers that other
// rooms provide. The scene calls them at fixed places of its update and
// frame; a room above play/ sets its slots at start-up. Every slot starts
// inert: a test (or a build without that room) leaves it alone and the
// scene behaves as though that panel were closed.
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

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/overlays.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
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

// The panels and windows of the scene's other subsystems.
struct playHooks {
  // ---- update ----
  sceneFn worldBack;            // a platform back press (phone)
  sceneFn hintsTick, showNotices;
  sceneTest excOpen;            // the excursion town is open
  sceneFn updateExc;
  sceneFn followMovedCastle, tutTick;
  // Consumers of the frame's input, in the update's order (updatePop is the
  // scene's own, between updateWorldMap and updateSocial).
  sceneTake updateWelcome, navUpdate, updateTechScreen, marketUpdate, updateWorldMap, updateSocial;
  sceneTake updateChat;          // true: the chat input has the keyboard
  sceneTest guidedStep;          // a guided tutorial step is entered
  sceneTest sareasOpen;          // the castle-area screen
  sceneFn updateSareas;
  sceneTake updateSettlerMap, updateFeedback, updateNameEdit;
  modeStep updateEmpireBuildMode, updateBuildMode, updateOrbOffer, updateTerraMode, updateMoveMode;
  sceneFn worldEscape;           // the gear menu's leave question, or closing the go-to pane
  sceneTake adminHotkeys;        // staff keys (F, E, H)
  sceneTest socialTyping;        // the social window's text area is active
  sceneTest welcomeShown;        // the welcome message is shown or edited
  sceneFn openWorldMap, openChat;
  std::function<bool(playScene&, int x, int y)> tutOrderAt;  // logical point: an order target of the step
  std::function<void(playScene&, int x, int y, rect mapN)> orderAt;  // right click on the map (device pixels)
  std::function<void(playScene&, int dx, int dy, int lx, int ly, bool onMap)> tutDiagPress;
  std::function<void(playScene&, int dx, int dy, int cx, int cy)> tutDiagSelect;
  std::function<bool(playScene&, int x, int y)> tutShouldBlock;  // logical point
  sceneFn tutPicked;             // a selection during a guided step
  // The target art of an entered ".select" step: its rectangle (logical
  // pixels) and cell; false when there is none.
  std::function<bool(playScene&, rect& art, int& cx, int& cy)> tutSelectArt;
  std::function<bool(playScene&, int x, int y)> orbCovers;  // device point on the orb offer box
  std::function<void(playScene&, int cx, int cy)> offerOrb;
  // Clicks on the map for the modes, in the order tried.
  modeClick tryTerraPlace, tryMovePlace, phoneModeTap, tryPlace, tryEmpirePlace;
  // What lies over the map, tested by mouseOnMap in this order.
  sceneCovers sheetCovers, deskSideCovers, navCovers, bubbleCovers, buildCovers, eventCovers, questCovers,
      hintCovers, chatCovers;
  // A big window is open: research, market, settler map, castle-area screen, world map.
  sceneTest bigWindowOpen;
  sceneTest socialOpen;
  std::function<rect(playScene&)> socialRect;
  std::function<rect(playScene&, Game&)> phoneMapRect;  // the phone layout's map (logical pixels)
  std::function<bool(playScene&, int x, int y)> touchGrab;  // the phone layout takes a touch there
  sceneFn phoneChatInit;         // the chat's tables and collapsed start on the phone
  std::function<void(playScene&)> loadFeedbackConfig;

  // ---- frame ----
  sceneFn overlaysLoad;
  sceneDraw drawExc;
  sceneFn tutMarksSwap;
  std::function<void(playScene&, int x, int y)> tutDiagBlocked;
  std::function<bool(playScene&, int x, int y)> moreSheetHit;  // the phone's "more" sheet (open and hit)
  sceneDraw drawOrbOffer, drawTerraGhost, drawMoveGhost;
  sceneDrawIn drawTopBar, drawRestartBanner, drawSide, drawChatOverlay, drawFeedback, drawStatus;
  sceneDraw drawBuildMenu, drawTechScreen, drawMarket, drawSettlerMap, drawSocial, drawWorldMap, drawNavButtons;
  // The world map, research, market, social, settler map or feedback window
  // is open: the events and quests only tick.
  sceneTest eventsHidden;
  sceneFn tickEvents, tickQuests;
  sceneDraw drawEventBanner, drawApocCountdown, drawQuestPanel, drawHints, drawUpgradeTip;
  sceneDraw drawNavMenus, drawIncomeTip, drawBuildingTip, drawNoticeTip, tutDraw;
  sceneDraw drawSareas, drawWelcome, drawMoreSheet;
  // The player's colour of an overlay; whether the player switched it off.
  std::function<RGBA(const std::string& name, RGBA def)> overlayColour = ::qm::desk::overlayColour;
  std::function<bool(const std::string& name)> overlayOff = overlayIsOff;

  // ---- the order path ----
  // Brings the next quest refresh forward (after an accepted order that may
  // change the world).
  sceneFn questsSoon;
  // Fetches the anti-automation challenge with a note; sets botBusy while it runs.
  std::function<void(playScene&, std::string_view note)> botFetch;
  // Marks the cached building queue of an entity to be read again.
  std::function<void(playScene&, int64_t entity)> queueStale;
  // The phone layout's top bar height (logical pixels); default 0.
  std::function<double()> topBarH;

  // ---- side panel, top buttons, gear menu, attention marks ----
  sceneDraw drawPhoneSheet;  // the phone's selection sheet
  std::function<void(playScene&, Game&, Image&, double x, double y, const game::Entity&)> drawMarkerPanel;
  // The selection's title at (x + 110, y); unset, a plain gold title.
  std::function<void(playScene&, Image&, const std::string& title, double x, double y, const game::Entity&)>
      drawPanelTitle;
  std::function<void(playScene&, Image&, double x, double y)> adminUnitTrash;
  // A report flag at mark while the cursor is in hover; true when clicked inside clip.
  std::function<bool(playScene&, Image&, rect mark, rect hover, rect clip)> reportMarkAt;
  // "Report this <what>?" sending "report" with "kind" and "entity".
  std::function<void(playScene&, const std::string& what, const std::string& kind, int64_t entity)> askReport;
  // A name link's underline while hovered in clip; true when clicked there.
  std::function<bool(Image&, rect name, rect clip)> nameLinkMark;
  std::function<void(playScene&, const std::string& tag)> rankEmpire;
  std::function<void(playScene&, int64_t id, const std::string& name)> openProfile;
  // The unit card at (x, y); gives its height.
  std::function<double(playScene&, Game&, Image&, double x, double y, const game::Entity&, bool own)> drawUnitCard;
  std::function<void(playScene&, Game&, Image&, double x, double y)> drawActions, welcomeButton;
  std::function<rect(playScene&, Game&)> feedbackButtonRect, wikiIconRect;
  // The map status line's text and colour, and its box for the map rectangle.
  std::function<std::pair<std::string, RGBA>(playScene&)> statusLine;
  std::function<rect(playScene&, Game&, rect mapR)> statusBarRect;
  sceneFn openInventory, openCombatSim, loadNotify;
  sceneTest reportsNewToView;
  // Own units already exposed.
  std::function<int(playScene&)> exposedUnits;
  // Pages of the in-world options window drawn by other rooms.
  std::function<void(playScene&, Game&, pane&)> drawAudio, drawNotifyWorld;
  // ---- neighbours of the navigation menus (nav.h) ----
  std::function<rect(playScene&, Game&, int slot)> footIconRect;  // a footer or rail icon (slot 1: castles)
  sceneCovers footIconsCover;                                     // the footer or rail icons
  sceneDraw drawBugButton, drawStaffMenu, drawFootIconsUnder, drawGearMenu, drawTroopMenu;
  sceneTest staffMenuOpen;
  sceneFn closeStaffMenu;
  std::function<rect(playScene&, Game&)> staffMenuRect, gearMenuRect, troopMenuRect;
  std::function<rect(playScene&, Game&, int kind)> topRect;  // top-bar buttons: 0 gear, 1 staff
  sceneTest gotoHidden;        // a window that hides the coordinate box is open
  sceneTest questListShown;    // the phone's quest list (moves the box down)
  std::function<rect(playScene&, Game&)> phoneTickerRect;
  sceneTest tutorHoldsTip;     // an entered tutorial step draws the build tip itself
  std::function<void(playScene&, std::string_view text, bool bad)> socialStatus;  // the social window's foot line
  // The membership crown with its tip (true: pressed).
  std::function<bool(playScene&, Game&, Image&, rect, std::string_view tip)> memberCrown;
  // ---- the top bar, the rail and the desktop side ----
  sceneDraw drawPhoneTopBar;  // the phone's own top bar
  // The income tip's lines of a resource (left, right); the first right-hand
  // value is the net income per hour, "+12 / hour".
  std::function<std::vector<std::pair<std::string, std::string>>(playScene&, const game::Player&,
                                                                 const std::string& res)>
      incomeLines;
  std::function<void(playScene&, Game&, Image&, const game::Player&, double x)> drawPayoutBar;
  std::function<void(playScene&, const std::string& res)> grantDialog;  // the staff dialog adding a resource
  sceneTest tutRunning;
  std::function<void(playScene&, const std::string& mark, rect r)> tutMark;  // a tutorial mark for the next frame
  std::function<std::pair<int, int>(playScene&)> buildCursor;  // a scripted pointer; default the real one
  sceneTest worldMapOpen, researchOpen, eventsDot, messagesDot, dailyOn, packsOn;
  sceneFn closeWorldMap, openResearch, closeResearch, showGazette, showQuestLog, openDaily, openPacks;
  sceneFn tickDaily, tickPacks;
  std::function<void(playScene&, int tab)> openSocial;  // the social window on a tab
  // Forgets the troop menu's lists (scroll, deaths, unit pool) when it opens or closes.
  sceneFn resetTroopMenu;
  std::function<void(playScene&, bool min)> setBuildMin;  // saved in the settings
  // Applies a "world_events" answer; false when it cannot be read.
  std::function<bool(playScene&, const std::string& data)> applyEvents;
  std::function<std::vector<std::string>(playScene&)> questStates;  // the quest list's "state" values
  std::function<std::string(playScene&)> packsLabel;  // the activity packs' server label
  std::function<void(playScene&, Image&, rect)> drawDailyBadge, drawPacksBadge, drawExposurePulse;
  std::function<void(Image&, RGBA, rect)> researchIcon, dailyIcon, packsIcon;
  std::function<rect(playScene&, Game&)> areaMiniRect;
  sceneCovers areaMiniCovers;
  sceneDraw drawAreaMini, drawWikiButton, drawFeedbackButton;
  std::function<std::string(playScene&)> cardStatus;  // the selection's queue status line
  std::function<rect(playScene&, Game&, rect mapR)> chatRect;
  std::function<double(Image&, int level, RGBA c, double x, double y, double size)> drawLevelBadge;
  std::function<double(const std::string& kind, const std::string& label, const std::string& value, double size)>
      factWidth;
  std::function<double(Image&, const std::string& kind, const std::string& label, const std::string& value,
                       double size, RGBA c, double x, double y)>
      drawFact;
  // The title of a water cell from the title so far, the description and the entity.
  std::function<std::string(playScene&, const std::string& title, const std::string& desc, const game::Entity&)>
      waterText;
  sceneDraw drawPhoneDock;
  // The lowest y of the alerts at the top of the map; unset: the coordinate box's bottom.
  std::function<double(playScene&, Game&)> alertBottom;

  // ---- bubbles and the village overview ----
  sceneTest feedbackOpen;        // the feedback window
  sceneTest sheetWanted;         // the phone's selection sheet is wanted
  sceneFn raiseSheet;            // raises the phone's selection sheet
  std::function<int(playScene&)> dailyWaiting;  // daily rewards waiting; 0 when off
  sceneFn tickInventory;         // refreshes the held items when due
  std::function<int(playScene&)> speedupItems;  // speed-up items usable now
  std::function<void(playScene&, const speedupAsk&)> askSpeedup;
  // ---- the map's panels ----
  // The trip section of a unit's action panel.
  std::function<void(playScene&, panel&, const game::Entity&)> unitTrip;
  // Threatened own castles by castle index (map markers); null: none.
  std::function<const std::map<int, bool>*(playScene&)> threatCastles;
  // ---- the overview maps (map/) ----
  // The desk side draws the area minimap first (drawAreaMini above); its
  // cover test keeps the minimap's clicks off the map; its rectangle places
  // the card's foot. worldMapOpen above: the footer icon and rail button
  // toggle the window; chatRect above: the chat overlay's box over the map.
  sceneFn closeForWorldMap;  // opening the world map closes social, research, market and the menus
  // The area of full-map windows (empty: the map rectangle inset 16, 12 and 46).
  std::function<rect(playScene&, Game&)> overlayRect;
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
  // Called when the last play scene closes: the map's pictures kept between
  // frames outside any scene (ground pictures, water pieces, decoded atlases)
  // go with it, so that leaving a world gives its memory back.
  std::function<void()> leaveWorld;
  // The 2D ground under the view.
  std::function<void(playScene&, Game&, Image&, rect mapN, const resourceSets&)> drawTerrain = placeholderTerrain;
  // The whole isometric pass: nature, others, buildings and units in one
  // list, the reservations apart.
  std::function<void(playScene&, Game&, Image&, const std::vector<const game::Entity*>& ents, const resourceSets&,
                     const game::Player* me, int64_t nowMs, rect mapN,
                     const std::vector<const game::Entity*>& reservations)>
      drawMapIso = placeholderIso;
  std::function<void(playScene&, Game&, Image&, rect mapN)> drawFog, drawRelationOutlines, drawRuinedGuards,
      drawTerritory, drawAttackRange, drawReachShade, drawPlaceShade, drawBuildGlow, drawBuildGhost;
  std::function<void(playScene&, Image&, const game::Entity&, rect mapN, double rx, double ry)> drawUnitRing,
      drawMarkerRing, drawMarkerTop;
  std::function<void(playScene&, Game&, Image&, const game::Entity&, double topX, double topY, double size)>
      drawTimers;
  // A castle's name label; gives the rectangle of its report mark (device
  // pixels) or an empty one.
  std::function<rect(playScene&, Game&, Image&, const game::Entity&, double topX, double topY, double size)>
      drawCastleLabel;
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
};

inline playHooks playHook;
inline mapHooks mapDraw;
// Puts every slot back to its inert default (tests).
inline void resetPlayHooks() {
  playHook = playHooks{};
  mapDraw = mapHooks{};
}

}  // namespace qm::desk
