// The application object: configuration, the signed-in session, the one
// current scene, the UI event queue, sizes and UI scale, the notices over
// the screen and the quit flag. The engine calls Layout, Update and Draw on
// the UI thread; background tasks reach it only through the queue, with the
// handle that ui() gives, since the run may end while they still wait.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <vector>

#include "core/auth/account.h"
#include "engine/image.h"
#include "internal/desk/kit/events.h"
#include "internal/desk/shell/framestats.h"

namespace qm::sysinfo { struct Specs; }

namespace qm::desk {

using Image = engine::Image;

// The sign-in data of the screenshot tour.
struct AutoCredentials {
  std::string Login;
  std::string Password;
  std::string Email;
  bool Register = false;
  int Race = 0;
  bool AllowUnverified = false;
  bool AccountTour = false;
};

struct Config {
  std::string Server;   // the login server's base address
  std::string ShotDir;  // non-empty: the screenshot tour
  AutoCredentials Auto;
  int TourTicks = 0;    // test builds: a shorter wait for each step of the tour (0: 2400 ticks)
  std::string StateDir; // empty: the default state directory
  bool NoUpdate = false;
  bool AdminApp = false;
  bool Mobile = false;
  bool Web = false;
};

struct session {
  std::string LoginURL;
  std::string Token;
  std::string Username;
};

struct Game;

// The background tasks a Game started, while they run. Each task holds a
// ticket from enter until it has handed its outcome on; the Game, as it
// ends, stops them all (a request given the stop token ends at once) and
// waits for the tickets, so that no task still runs its request while the
// program ends and frees what the request reads.
struct taskGroup {
  class ticket {
   public:
    ticket() = default;
    explicit ticket(std::shared_ptr<taskGroup> g) : g_(std::move(g)) {}
    ticket(ticket&& o) noexcept = default;
    ticket& operator=(ticket&& o) noexcept;
    ~ticket();
    // Fires when the Game ends; an empty ticket's never does.
    std::stop_token stop() const { return g_ ? g_->stops.get_token() : std::stop_token{}; }

   private:
    void leave();
    std::shared_ptr<taskGroup> g_;
  };

  // A ticket for a new task (the caller keeps the group alive through it).
  static ticket enter(const std::shared_ptr<taskGroup>& g);
  // Fires every task's stop token and waits until none runs, or bound passes;
  // true when none runs any more.
  bool stopAndWait(std::chrono::milliseconds bound);
  int running() const;

 private:
  mutable std::mutex mu;
  std::condition_variable cv;
  int count = 0;
  std::stop_source stops;
};

// What a background task holds instead of the Game: the event queue and a
// weak hold on the Game's life. post runs f on the UI thread with the Game,
// or not at all once the Game is gone; callable from any thread.
struct uiHandle {
  std::shared_ptr<eventQueue> events;
  std::weak_ptr<char> alive;
  Game* g = nullptr;  // used only inside the closure, and only while alive
  void post(std::function<void(Game&)> f) const;
};

struct Assets;

// The screenshot tour's step (app/ builds it): Update runs it once per tick,
// after the event queue is drained and before the scene's own update.
struct tourStep {
  virtual ~tourStep() = default;
  virtual void update(Game& g) = 0;
};

// A screen. Exactly one is current; a screen change assigns a new one.
struct scene {
  virtual ~scene() = default;
  virtual void draw(Game& g, Image& dst) = 0;
  virtual void update(Game& g) = 0;
  // The type's name for logs ("loginScene").
  virtual const char* typeName() const = 0;
};


// The account's mail counts behind the mail button's badge; they belong to
// one session token and are reset when it changes.
struct mailCounts {
  int unread = 0;
  int unclaimed = 0;
  std::chrono::steady_clock::time_point at{};  // the last refresh's start, or when counts were stored
  bool busy = false;                           // a count refresh is in flight
  std::string forToken;
  // The clock of the once-a-minute rule; unset, the steady clock (tests replace it).
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::steady_clock::time_point clock() const { return now ? now() : std::chrono::steady_clock::now(); }
};

struct resNotice { bool checked = false, show = false; int w = 0, h = 0; };
struct outdatedNotice { bool show = false; };
struct updatePoll { int64_t at = 0; bool busy = false; };
struct storeCheck { int64_t checkedAt = 0; bool busy = false; int latest = 0; std::string name; };
struct playLock { bool on = false, busy = false; std::string msg; };
// The window's display mode and sizes.
struct displayState {
  std::string mode;        // "windowed", "fullscreen" or "borderless": the one applied last
  int mw = 0, mh = 0;      // the monitor's size as last known (0 when unknown)
  int keptW = 0, keptH = 0;  // the window size kept (or applied)
  int seenW = 0, seenH = 0;  // the window size the resize watch saw last
  int64_t changeAt = 0;      // when the watch last saw the size change (ms; 0 before)
};

// What the shell shows from the start room: the scene a sign-out returns to
// and the corner of server time and version under every screen but the
// play scene. The start room sets both when its files are linked in; they
// are plain pointers, so no constructor order can undo that. Unset, a
// sign-out keeps the current scene and no corner is drawn.
inline std::unique_ptr<scene> (*signInScene)(Game& g) = nullptr;
inline void (*drawCornerHook)(Game& g, Image& dst) = nullptr;

// The start room's watches and notices around every scene, set the same way
// (unset: none). Update calls tickPlayUpdate after the input tick, before the
// frame's click is taken, and pollUpdate after the event queue is drained;
// Draw calls drawOutdated and drawPlayLock after the resolution notice, and
// drawPlayUpdate after the icon tip.
struct startHookSet {
  void (*tickPlayUpdate)(Game& g) = nullptr;
  void (*pollUpdate)(Game& g) = nullptr;
  void (*drawOutdated)(Game& g, Image& dst) = nullptr;
  void (*drawPlayLock)(Game& g, Image& dst) = nullptr;
  void (*drawPlayUpdate)(Game& g, Image& dst) = nullptr;
};
inline startHookSet startHooks;

struct Game {
  bool layoutTaken = false;
  int64_t serverSkew = 0;
  // The map's art look applied last (the play scene's applyLook).
  bool lookBeta = false;
  std::string lookSeason;
  bool lookIso = false;
  Config cfg;
  std::shared_ptr<Assets> assets;  // the embedded art, loaded once at start
  session sess;
  // The account record as the login server last sent it (a resume sends it);
  // empty after a password sign-in until a screen asks for it. Its roles
  // decide what of a world visit is for staff only.
  auth::Account me;
  std::unique_ptr<scene> current;  // the current screen; never empty after start-up
  std::shared_ptr<eventQueue> events = std::make_shared<eventQueue>(64);
  int w = 1280, h = 720;           // logical size
  Image canvas, inner;
  double inset = 0;
  int64_t frame = 0;
  frameStats fr;                   // frame-to-frame times, noted by Draw
  // The scene the screens left behind are counted from (Draw lets their
  // panels go once it has drawn its first frame).
  struct leftBehindMark {
    const void* scene = nullptr;
    uint64_t panels = 0;  // the panels' use mark as it came
    int64_t since = 0;    // the frame it came in
    bool dropped = false;
  } leftBehind;
  std::string shotName;
  std::unique_ptr<tourStep> autoTour;  // set only in the screenshot tour
  bool quit = false;
  int quitCode = 0;
  std::string testPlay;
  // The staff session kept aside while playing as a persona or test account.
  struct keptSession {
    session sess;
    auth::Account me;
  };
  std::optional<keptSession> superKept;
  resNotice res;
  outdatedNotice old;
  updatePoll poll;
  bool testFromMenu = false;
  int64_t legalAt = 0;
  std::string note;
  // The account (login address and name) the kit's boxes and choices were
  // filled for; empty after a sign-out.
  std::string typedFor;
  displayState disp;
  int nw = 0, nh = 0;              // the engine's screen size in pixels
  double k = 1;                    // the UI scale of this frame
  double uiPref = 1;               // the UI scale the player chose
  storeCheck pu;
  playLock pl;
  mailCounts mail;
  // The hints catalog fetched from the login server, kept for the whole run
  // across worlds (the tutorial room makes and reads it).
  std::shared_ptr<struct hintCatalog> hintCat;
  // Held weakly by what may outlive the Game: closures of background tasks,
  // hooks left installed. They do nothing once it is gone.
  std::shared_ptr<char> life = std::make_shared<char>();
  // The tasks started with tasks->enter (background.h's helpers and the
  // shell's own requests); the Game's end stops them and waits for them.
  std::shared_ptr<taskGroup> tasks = std::make_shared<taskGroup>();

  Game() = default;
  Game(Game&&) = default;  // a moved-from Game has no tasks to wait for
  Game& operator=(Game&&) = delete;
  ~Game();

  // Hands a closure to the UI thread; callable from any thread; never blocks.
  // A task that may outlive the Game takes ui() instead.
  void post(std::function<void()> f);
  uiHandle ui();
  // Begins a signed-in session: the sign-in and resume scenes call it once
  // the login server took them, with the session and its account record
  // (me; empty when the answer brought none). Starts what follows the
  // account: how times are shown and the mirrored settings (loadTimeChoice,
  // which also fetches the account state). When it is another account
  // than the one the kit's boxes were filled for (a session that ended
  // without a sign-out), nothing of those is kept.
  void beginSession(session s, auth::Account account = {});

  std::pair<int, int> Layout(int outsideW, int outsideH);
  // Empty to go on; the text "quit" to end the loop.
  std::expected<void, std::string> Update();
  void Draw(Image& screen);
  // Reads the canvas back and queues it to be written as name (a plain file
  // name) into the tour's folder by the picture writer (shots.h); a shot that
  // cannot be saved is logged and the tour goes on.
  void saveShot(const std::string& name);
  void signOut();
  // Starts a count refresh of the mailbox when one is due (forced, or a
  // minute after the last one began); never blocks.
  void refreshMail(bool force);
  // Stores counts the login server reported, only while token is still the
  // session's.
  void setMail(const std::string& token, int unread, int unclaimed);
  // Runs f with the map drawn in device pixels, and inside it f in UI space.
  void mapSpace(const std::function<void()>& f);
  void uiSpace(const std::function<void()>& f);
  // Replaces the current scene. The old one may be the caller (a scene that
  // opens another from its own update or draw), so it is kept until the new
  // one takes over (settleScenes). Its open dialog is answered as cancelled
  // now, while what the answer holds still lives; a console's boxes are
  // emptied, so nothing typed there is left for whoever comes next.
  void setScene(std::unique_ptr<scene> s);
  std::vector<std::unique_ptr<scene>> retired;
  // The scene set last takes the kit over and the ones it replaced end: a
  // dialog asked on the way (by a scene that had already left) is answered as
  // cancelled first. The loop calls it as each Update and Draw begin and after
  // each posted closure it runs, so that a reply of a scene that left cannot
  // run after it, nor open a dialog over the next screen.
  void settleScenes();
  bool handover = false;  // a scene was set and has not taken the kit over yet
  // Whether the current scene is of the type with that typeName.
  bool sceneIs(std::string_view typeName) const;
  // The window and screen, for example "1280x720 window, interface 1.25x,
  // monitor 1920x1080".
  std::string displayText() const;
  // The computer details with what only the game knows, all but PingMs.
  sysinfo::Specs computerDetails() const;
};

}  // namespace qm::desk
