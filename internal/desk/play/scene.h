// The play scene: one world visit. It keeps the link to the world server
// alive on a task of its own (who-am-I, ticket, websocket, reading, back-off
// and reconnection), sends the panels' orders and hands their results back on
// the UI thread, plans which map chunks to ask for, and covers the screen
// while the link is down. Everything the link task shares with the UI thread
// goes through the scene's mutex, two atomic flags or post of Game.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/conn.h"
#include "core/game/errors.h"
#include "core/game/request.h"
#include "core/game/world.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/restartbanner.h"
#include "internal/desk/play/village_overview.h"

namespace qm::auth {
struct BotCheck;
}  // namespace qm::auth

namespace qm::game {
class Catalog;
class Map;
class Orders;
struct Entity;
struct Player;
struct Result;
}  // namespace qm::game

namespace qm::desk {

using playClock = std::chrono::steady_clock;
struct overlayDef;

// ---- replaceable functions of the link (tests swap them) ----

using whoAmIFunc = std::function<std::expected<game::Me, game::Failure>(const game::Ctx&, std::string_view token,
                                                                          std::string_view world)>;
using connectFunc = std::function<std::expected<std::shared_ptr<game::Conn>, game::Failure>(
    const game::Ctx&, std::string_view token, game::QueueFunc queue, std::string_view world)>;
// Who-am-I of a world (default game::WhoAmI).
extern whoAmIFunc gameWhoAmI;
// Ticket and websocket (default game::Connect).
extern connectFunc gameConnect;
// The wait before reconnection attempt n (0, 1, 2, ...); default linkBackoffTable.
extern std::function<std::chrono::milliseconds(int attempt)> linkBackoff;
// 0.5 s, 1 s, 2 s, then 3 s for every later attempt.
std::chrono::milliseconds linkBackoffTable(int attempt);

// (retry, signed out) for a failed who-am-I or connection: 401 signs out;
// 408, 425, 429 and 5xx are retried; other refusals and the insecure-address
// rule stop; anything without an answer from the server is retried.
std::pair<bool, bool> linkRetryable(const game::Failure& err);
// The status line while Connect waits in the server's line.
std::string queueStatus(int64_t position, int64_t etaSeconds);

// Twelve dots on a circle of radius r around (cx, cy), one turn a second,
// the head at full strength and the rest fading behind it.
void drawSpinner(Image& dst, std::chrono::system_clock::time_point t, double cx, double cy, double r);
// The alpha of spinner dot i (0..11) at Unix time ms.
int spinnerAlpha(int64_t unixMs, int i);

// The wait after a failed catalog load before the next try (5 s; tests shorten it).
extern std::chrono::milliseconds catalogRetryWait;

// Applies the layout metrics for the desktop or the phone (the
// configuration's phone flag); the play scene's update and draw call it first.
void applyLayout(Game& g, playScene* s);
// The map area (logical pixels): right of the rail and below the top bar.
rect mapRect(const Game& g);
// The same area in device pixels, its right and bottom edges taken from the
// window's device size.
rect mapRectN(const Game& g);
// What the link overlay's exit button does after the scene closed: opens the
// home scene (the session stays signed in).
extern std::function<void(Game&)> leavePlay;

// ---- chunk planning ----

// A wanted chunk: [cx, cy] to send it whole, [cx, cy, version] to check a held one.
using chunkWant = std::vector<int64_t>;
using chunkKey = std::pair<int32_t, int32_t>;
using askedTimes = std::map<chunkKey, playClock::time_point>;
struct chunkPlan {
  std::vector<chunkWant> want;
  bool need = false;
};
// Plans one request for the chunks of view (cells [x0, y0, x1, y1]) and the
// ring one chunk wide around them; records asked times in asked and touches
// held chunks through touch.
chunkPlan planChunks(const std::function<std::optional<uint64_t>(int32_t, int32_t)>& held,
                     const std::function<void(int32_t, int32_t)>& touch, askedTimes& asked,
                     playClock::time_point now, bool force, bool checkVersions, std::array<int32_t, 4> view);

// Request ids of chunk requests start above this; order ids stay below.
inline constexpr int64_t chunkIDBase = 900000000;

// The platform's back button: the scene can take a press; a press is waiting.
inline std::atomic<bool> backCapable{false};
inline std::atomic<bool> backPending{false};

// Decimal text with a comma before every group of three digits.
std::string fmtNum(int64_t n);

struct notifyState;

// A map drag: the left button went down on the free map at (sx, sy).
struct mapDrag {
  bool on = false, moved = false;
  int sx = 0, sy = 0;
  double cx = 0, cy = 0;  // the camera centre at the press
};
// What a selection replaced, so that a widget taking the same click can undo it.
struct selUndo {
  int x = 0, y = 0;  // the pending click (logical pixels)
  int64_t sel = 0;
  int cellX = 0, cellY = 0;
  bool cellOK = false, orbOn = false, pending = false;
};
// A selection that has left the held part of the map.
struct farSel {
  int64_t id = 0;
  std::shared_ptr<game::Entity> e;  // the last known copy; null: none
  playClock::time_point asked{};
  bool busy = false;
  std::string gone;
  bool have() const { return e != nullptr; }
};
struct cellSel {
  int x = 0, y = 0;
  bool ok = false;
};
struct orbOffer {
  bool on = false;
  int x = 0, y = 0;
  int64_t seq = 0;
  bool hasOrb = false, hasTower = false;
};

struct playScene : scene {
  // ---- fixed for the scene ----
  Game* g = nullptr;
  game::World w;
  std::string token;  // the session token; never shown or logged
  std::shared_ptr<game::Map> m;
  playClock::time_point born{};
  bool superAdmin = false;  // the account holds "super_admin" (staff watch, full vision)
  bool fullVision = false;

  // ---- under mu: shared by the link task and the UI thread ----
  mutable std::mutex mu;
  std::shared_ptr<game::Conn> conn;
  std::shared_ptr<game::Player> me;
  playClock::time_point linkSince{};  // zero while up or never up
  std::string status;
  bool statusBad = false;

  std::function<void()> cancel;  // ends the scene's context
  std::atomic<bool> replaced{false};
  std::atomic<bool> probing{false};

  // ---- UI thread ----
  bool centered = false;
  double cx = 0, cy = 0;                 // the camera centre in cells
  double cell = 48;                      // device pixels per cell
  bool iso = false;                      // isometric projection
  std::optional<std::array<int32_t, 2>> viewSent;  // the last reported centre
  playClock::time_point viewAt{};
  std::string pack;                      // "beta" or empty
  bool seasons = false;
  std::string season;
  mapDrag drag;
  std::vector<rect> mapMarks, mapMarksCur;  // clickable marks on the map (device pixels)

  // The selection: an entity or an empty cell, never both from a click.
  int64_t sel = 0;
  cellSel selCell;
  selUndo undo;
  farSel far;
  orbOffer orb;

  // Owner names by id (0 is nature) and the ids already asked for.
  std::map<int64_t, std::string> owners;
  std::set<int64_t> asked;

  // Chrome state this scene's own steps read.
  bool gearOpen = false, detailsOpen = false, panelLeft = false, phoneInit = false, buildMin = false;
  int actScroll = 0;
  rect actRect;
  std::shared_ptr<struct ordersState> orders;  // the action column and map actions (ordersOf)
  std::shared_ptr<struct buildState> bld;      // the build menu, placing and bunkers (buildOf)
  std::shared_ptr<notifyState> notify;
  std::shared_ptr<struct panelState> panelSt;  // the side panel's, top buttons' and marks' state (panelOf)
  std::shared_ptr<struct richHost> rich;       // the rich text's pictures and links (richOf)

  // The castle menu, go-to pane, saved places and notices (nav.h).
  navState nav;
  std::shared_ptr<struct railState> rail;  // the top bar, rail and card (deskchrome.h)
  std::shared_ptr<struct phoneState> phone;  // the phone layout's modes and more sheet (phone.h)

  // The world's rules catalog, localised; null until the first load.
  std::shared_ptr<game::Catalog> cat;

  // The order path: waiting completions by order id (each called exactly
  // once) and the op of each order sent.
  std::shared_ptr<game::Orders> pending;
  std::map<int64_t, std::string> opOf;

  // The chunk planner.
  playClock::time_point chunkWaitUntil{};
  std::optional<askedTimes> askedChunks;
  uint64_t chunkTick = 0;
  playClock::time_point lastChunkCheck{};
  playClock::time_point lastResync{};
  std::array<int32_t, 4> lastView{};
  bool haveView = false;
  playClock::time_point lastViewAt{};
  bool sending = false;
  int64_t msgID = 0;
  std::map<int64_t, int64_t> sawMoving;  // unit id -> arrival (server Unix ms)
  int64_t adminArriveUntil = 0;          // server Unix ms
  int64_t arriveNowSince = 0;            // server Unix ms

  // The map layers' own state (map/ makes it on first use): the
  // reservation cache with its threat marks, and the owners' relations.
  std::shared_ptr<struct markerBook> marks;
  std::shared_ptr<struct relState> rels;

  // The toast over the map.
  struct toastLine {
    std::string text;
    bool bad = false;
    playClock::time_point until{};
  } toast;

  // ---- order dialog, toast and pop-up ----
  int64_t cmdSeq = 0;            // the last order id handed out; the first order is 1
  bool botBusy = false;          // the anti-automation challenge is being fetched
  std::shared_ptr<dialog> dlg;   // the open order dialog; a new record replaces it
  bool dlgEnter = false;         // Enter was pressed for the dialog this frame
  int dlgEnterIdx = -1;          // the button Enter chose (dialogs without an input)
  std::shared_ptr<playPop> pop;  // the open pop-up; a new record replaces it
  // Remembered offsets and sizes of floating pop-ups by key, read from the
  // settings once per scene (popOff is made then).
  std::optional<std::map<std::string, std::pair<double, double>>> popOff;
  std::map<std::string, std::pair<double, double>> popSz;
  popMoveState popMv;
  std::weak_ptr<playPop> popMvOf;  // the pop-up that popMv's drag or resize belongs to
  bool kitUpdated = false;         // this frame's update already ran the kit's input step
  uint64_t wokeGen = 0;            // the map's generation the last update saw

  // The village overview and the build menu's village at the view centre.
  villageParts vg;

  // The completion of a simple order: on success the toast with text, a
  // fresh player record and, for an entity other than 0, its queue read
  // again; on refusal the refusal's sentence as a problem toast.
  std::function<void(const game::Result&)> afterOrder(std::string text, int64_t entity);
  // Draws the open dialog over everything and answers its buttons.
  void drawDialog(Game& g, Image& dst);
  // Draws the toast near the bottom of the map rectangle while it lasts.
  void drawToast(Game& g, Image& dst, double x, double y, double w, double h);
  // The pop-up's input this frame; true when it takes it.
  bool updatePop(Game& g);
  // Draws and runs the pop-up.
  void drawPlayPop(Game& g, Image& dst);
  // Whether (x, y) lies on an open floating pop-up.
  bool popCovers(int x, int y);
  // Whether the logical point lies under what the frame draws over the
  // map's panels: the kit's question, the dialog, a pop-up, the social
  // window, the research window or the world map. A panel shows no hover
  // there.
  bool windowOver(int x, int y);
  // Whether the open pop-up floats (desktop, a floating key).
  bool popFloating() const;
  // The open pop-up's centred rectangle, its actual one, its remembered offset.
  rect popBase(const Game& g);
  rect popRect(const Game& g);
  std::pair<double, double> popOffset();
  // Dragging and resizing the open pop-up this frame.
  void popMove(Game& g, rect actual, rect base);

  // ---- restart banner, anti-automation check, the overlays' "UI" page ----
  restartState restart;
  // The banner over the map while a restart is announced; sounds the alarm
  // once per announcement.
  void drawRestartBanner(Game& g, Image& dst, rect m);
  // The y of the banner's top: under the coordinate box, or under the go-to
  // pane while it is open.
  double restartBannerTop();
  // Fetches a check picture (note: shown under the instructions).
  void botFetch(std::string_view note);
  // The answer of a fetch; error: the player's sentence, empty when none.
  void botShow(const auth::BotCheck& answer, const std::string& error, std::string_view note);
  void botAnswer(const std::string& token, const std::string& text);
  void botAnswered(const auth::BotCheck& answer, const std::string& error);
  // The "UI" page of the options pop-up and its pieces.
  void drawWorldUI(pane& p);
  void drawGroupPort(pane& p, const std::string& group);
  void drawSwatches(pane& p, const overlayDef& row);

  // Replacement order sender and request helper; never set by the program.
  // While either is set the link counts as up and the probe does nothing.
  std::function<void(int64_t id, std::string_view op, const nlohmann::json& fields)> sendFn;
  std::function<std::expected<void, game::Failure>(const game::Ctx&, std::string_view method, std::string_view path,
                                                    const nlohmann::json* body, nlohmann::json* out)>
      restFn;
  // The chat's receiver of "chat" and "chat_batch" messages (type, raw);
  // without one they are dropped.
  std::function<void(const std::string& type, const std::string& raw)> onChat;

  playScene();
  ~playScene() override;

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "playScene"; }

  // Reports the centre once more and ends the scene's context, which stops
  // the link and every task tied to it.
  void close();
  // The status line; any task.
  void setStatus(std::string text, bool bad);
  std::pair<std::string, bool> statusNow() const;
  // The latest player record, or null before the first.
  std::shared_ptr<game::Player> player() const;
  // The visible cells [x0, y0, x1, y1] (inclusive) of the map rectangle.
  std::array<int32_t, 4> viewRect(int margin, rect mapR, double cellPx) const;
  // Keeps cell within the zoom limits for the map rectangle (device pixels).
  void clampZoom(rect mapN, bool phone = false);
  // The screen point of a cell's centre; the cell under a point; the
  // fractional cell offset of a point from the camera centre.
  pt screenOf(double x, double y, rect r) const;
  std::pair<int, int> cellAt(double px, double py, rect r) const;
  pt relCell(double px, double py, rect r) const;

  // ---- selection and map input ----
  bool mouseOnMap(Game& g, int x, int y, rect mapN);
  void selectAt(int x, int y, rect mapN);
  std::optional<std::pair<int, int>> selectedCell() const;
  void onUIClick(rect r);
  void clearSelection();
  // The selected entity: the world model's copy, else the last known copy.
  std::optional<game::Entity> selectedEntity() const;
  bool selectedOffScreen() const;
  void followSelection();
  // Makes sure the owner's name will be known (empire ids are never asked).
  void learnOwner(int64_t owner);
  void setIso(bool on);

  // ---- the map layer ----
  void drawMap(Game& g, Image& dst, rect mapN);
  void drawEntity(Game& g, Image& dst, const game::Player* me, int64_t nowMs, rect mapN, const game::Entity& e);
  void drawHover(Game& g, Image& dst, const game::Player* me, rect mapN);
  // drawEntity with the sprite already looked up (null: none); without marks
  // the timers' and castle labels' hooks are not asked.
  void drawEntityWith(Game& g, Image& dst, int64_t nowMs, rect mapN, const game::Entity& e, const Image& spr,
                      bool marks = true);
  // The map pass's copy of the world model's entities with their sprites,
  // kept while neither the model nor the art look changes.
  std::shared_ptr<struct flatCache> flat;
  // The fog layer's buffers, kept between frames (the map room's).
  std::shared_ptr<struct fogState> fog;
  // The overview maps' state (map/ owns the types, made on first use): the
  // area minimap, the hidden kinds with the world map's tiles, the window.
  std::shared_ptr<struct areaMini> mini;
  std::shared_ptr<struct minimapState> mm;
  std::shared_ptr<struct worldMap> wm;
  // The store and quests rooms' state (invOf, questsOf, dailyOf).
  std::shared_ptr<struct invState> inv;
  std::shared_ptr<struct membState> memb;  // the world membership and its hosted pages (membOf)
  std::shared_ptr<struct questState> qs;
  std::shared_ptr<struct dailyState> dl;
  // The world events, the activity packs and the final assault's state
  // (eventsOf, packsOf, apocOf).
  std::shared_ptr<struct eventsState> ev;
  std::shared_ptr<struct packsState> pk;
  std::shared_ptr<struct apocPanel> apocHud;
  std::shared_ptr<struct econState> econ;  // the economy's panels (econOf)
  std::shared_ptr<struct marketWin> mk;    // the market window (economy/market.h, marketOf)
  // The army room's state: the troops window, the exposure watch, the simulator (armyOf).
  std::shared_ptr<struct armyState> army;
  // The social window and the chat (socialOf).
  std::shared_ptr<struct socialState> soc;
  // The Empire tab of the social window (empireOf).
  std::shared_ptr<struct empireTab> empTab;
  // The rankings, profiles, name styles and reports (profile/state.h, profOf).
  std::shared_ptr<struct profileState> prof;
  // The tutorial's run (tutOf).
  std::shared_ptr<struct tutorialRun> tut;
  // The hints of this world visit: what was opened, where buttons stand (hintsOf).
  std::shared_ptr<struct hintsUI> hu;
  // The feedback form of this visit (profile/feedback.h, feedbackOf).
  std::shared_ptr<struct feedbackForm> fb;
  // The Vodu Zivaruruv hosted from an own Excursion Post: while set, the
  // scene's update and draw go to it (the town room's).
  std::shared_ptr<struct excursionScene> exc;
  // The order dialog's share of the update: true while it is open.
  bool dialogTakesInput(bool keysBlocked);
  void drawStatusLine(Game& g, Image& dst);
  void mapStep(Game& g, bool keysBlocked, bool guided);
  // The season of this frame's map.
  std::string frameSeason(std::chrono::system_clock::time_point now) const;
  // One chunk planning pass when a connection exists, none is on its way and
  // 150 ms have passed since the last request.
  void requestView(rect mapR);

  // ---- orders (UI thread) ----
  // Sends {"id", "op", fields...}; done (may be empty) is called exactly once
  // on the UI thread, never inside command itself.
  void command(std::string_view op, const nlohmann::json& fields, std::function<void(const game::Result&)> done);
  // A "result" message from the link.
  void onResult(const std::string& raw);
  // Asks the server to push the player record again.
  void refreshMe();
  // A neutral toast for 6 s; a red one for 8 s, logged once per text.
  void say(std::string_view text);
  void sayBad(std::string_view text);

  // ---- the link ----
  void run(std::stop_token st);
  std::pair<bool, bool> session(std::stop_token st);
  std::pair<bool, playClock::time_point> linkIsDown() const;
  void linkDown();
  void linkUp();
  void failPending();
  void linkBroken();
  void probeLink();
  void refused(const game::Failure& err, bool signedOut);
  void drawLink(Game& g, Image& dst);
  playClock::time_point linkSinceOrZero() const;
  void sendView(bool forced);
  // Loads the rules catalog on the calling task, every catalogRetryWait after
  // a failure, until it is loaded or the scene ends; the UI thread stores it
  // in cat, localised.
  void loadCatalog(std::stop_token st);
  // Starts loadCatalog on a task of its own unless one still runs.
  void startCatalogLoader();

  // ---- chunks ----
  void requestChunks(const std::shared_ptr<game::Conn>& c, rect mapR);
  void chunkRefused(std::string_view code);
  bool arrivalResyncDue();

  // Runs f on the UI thread unless the scene is gone by then.
  void postUI(std::function<void()> f);
  // Starts a task that ends with the scene (it gets the scene's stop token);
  // false, and nothing starts, once the scene's context has ended.
  bool spawn(std::function<void(std::stop_token)> f);
  // Waits d or until the scene's context ends; false when it ended.
  bool sleepFor(std::chrono::milliseconds d);
  std::stop_token stopToken() const { return stop_.get_token(); }

 private:
  friend std::unique_ptr<playScene> newPlayScene(Game& g, const game::World& w);
  std::stop_source stop_;
  std::atomic<bool> catalogLoading_{false};
  std::atomic<bool> closing_{false};  // close was called: waits end at once
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::mutex tasksMu_;
  struct task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread t;
  };
  std::vector<task> tasks_;
  std::mutex sleepMu_;
  std::condition_variable_any sleepCv_;
  // Orders on their way out: the link closes the socket after them when the
  // scene ends, so that the last report of the centre reaches the server.
  std::mutex sendsMu_;
  std::condition_variable sendsCv_;
  int sends_ = 0;
  void sendStarted();
  void sendEnded();
  void waitSends(std::chrono::milliseconds limit);
};

// The owner-name request (default game::PlayerHandle; tests swap it).
extern std::function<std::expected<std::string, game::Failure>(const game::Ctx&, std::string_view token, int64_t id,
                                                               std::string_view world)>
    gameHandle;

// A new play scene for world w with the session's token; its link starts at once.
std::unique_ptr<playScene> newPlayScene(Game& g, const game::World& w);

}  // namespace qm::desk
