// The play scene's slots for the panels, windows and map layers that other
// rooms provide. The scene calls them at fixed places of its update and
// frame; a room above play/ sets its slots at start-up. Every slot starts
// inert: a test (or a build without that room) leaves it alone and the
// scene behaves as though that panel were closed.
#pragma once

#include <cstdint>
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

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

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
  std::function<void(playScene&, double h)> setRailFit;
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
  std::function<RGBA(const std::string& name, RGBA def)> overlayColour;  // the player's colour of an overlay
  std::function<bool(const std::string& name)> overlayOff;              // the player switched it off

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

  // ---- the overview maps (map/) ----
  // The desk side draws the area minimap first; its cover test keeps the
  // minimap's clicks off the map; its rectangle places the card's foot.
  sceneDraw drawAreaMini;
  sceneCovers areaMiniCovers;
  std::function<rect(playScene&, Game&)> areaMiniRect;
  sceneTest worldMapOpen;  // the footer icon and rail button toggle the window
  sceneFn closeForWorldMap;  // opening the world map closes social, research, market and the menus
  // The chat overlay's box over the map rectangle (empty: none) and the area
  // of full-map windows (empty: the map rectangle inset 16, 12 and 46).
  std::function<rect(playScene&, Game&, rect map)> chatRect;
  std::function<rect(playScene&, Game&)> overlayRect;
};

// The map's layers (world map, terrain and town rendering). The 2D ground
// and the isometric pass default to one flat fill in a colour no map art
// uses, so no picture passes for the real pass.
inline constexpr RGBA placeholderGround{255, 0, 255, 255};

// The resource cells near the view, keyed by game::cellKey.
struct resourceSets {
  std::unordered_set<uint64_t> iron, gold, water;
};

// The defaults of the map's slots.
void placeholderTerrain(playScene&, Game&, Image& dst, rect mapN, const resourceSets&);
void placeholderIso(playScene& s, Game& g, Image& dst, const std::vector<const game::Entity*>&, const resourceSets&,
                    const game::Player* me, int64_t, rect mapN, const std::vector<const game::Entity*>&);
RGBA plainHP(double frac);
void diamondLines(Image& dst, double cx, double cy, double w, double h, double lineW, RGBA c);

struct mapHooks {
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
