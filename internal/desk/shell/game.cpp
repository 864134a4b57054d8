#include "internal/desk/shell/game.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/auth/client.h"
#include "core/auth/saved.h"
#include "core/auth/statedir.h"
#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/pixels.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/display.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/panic.h"
#include "internal/desk/shell/problem.h"
#include "internal/desk/shell/scalehold.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/shots.h"
#include "internal/desk/shell/sound.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/shell/trace.h"
#include "internal/desk/shell/winglue.h"

namespace qm::desk {
namespace {

// Rounds halves away from zero, as every device-pixel edge does.
int roundAway(double v) { return static_cast<int>(std::round(v)); }

// The values every drawing helper reads, set at the start of Update and Draw.
void publishFrameValues(const Game& g) {
  uk = std::max(1.0, g.k);
  uInset = g.inset;
  phoneStyle = !g.cfg.AdminApp && !g.sceneIs("adminScene");
  deskFrames = phoneStyle && !g.cfg.Mobile;
  skinMobileView = g.cfg.Mobile;
  skinGlobalFontNow = skinGlobalFont();
  formW = std::min(560.0, g.w - 32.0);
}

std::expected<void, std::string> updateStep(Game& g) {
  g.settleScenes();
  logWatch(g);
  g.frame++;
  webWheelTake();
  applyLayout(g);
  publishFrameValues(g);

  tickInput();
  wheelTickTaken();
  if (startHooks.tickPlayUpdate) startHooks.tickPlayUpdate(g);
  captureClick();

  // Closures posted while draining (also by a closure that runs) run now too.
  // What they bring (an answer, a worker's result) shows in this pass's
  // frame rather than at the still screen's next stride.
  bool posted = false;
  while (auto f = g.events->take()) {
    f();
    posted = true;
    if (g.handover) g.settleScenes();
  }
  if (posted) engine::wakeFrame();
  if (g.autoTour) g.autoTour->update(g);
  if (startHooks.pollUpdate) startHooks.pollUpdate(g);

  traceUpdate(g);
  checkResolution(g);
  watchWindow(g);
  audioTick(windowFocused ? windowFocused() : true);

  bool covered = g.old.show || g.pl.on;
  if (!covered && updateResNotice(g)) covered = true;
  if (!covered && g.current) g.current->update(g);
  // The admin app never shows the home hub: a new console takes its place.
  if (g.cfg.AdminApp && openConsoleScene && g.sceneIs("homeScene")) openConsoleScene(g);

  if (g.quit) {
    logf("the game ends: a quit was asked (code %d) on %s", g.quitCode, g.current ? g.current->typeName() : "no scene");
    flushKeeper();
    return std::unexpected(std::string(errQuit));
  }
  return {};
}

// Makes img w × h unless it already is.
void keepSized(Image& img, int w, int h) {
  if (!img || img.width() != w || img.height() != h) img = Image::create(w, h);
}

// A screen shows nothing of those before it: once it has drawn its first
// frame, the iron and veiled panels that frame did not draw go (the map's and
// the screens' pictures side by side were the walk's largest memory; so were
// the options', Premium's and the home hub's beside the world list, for a
// player quicker than half a second on each), and the allocator gives the
// memory they held back to the system (in a tick with time to spare: the
// map's second frame reads back what its first drew). A screen shown again
// paints its panels again, as its first frame did. The backdrop goes as the
// map comes; leaving the world paints it aside again (Game::setScene).
constexpr int64_t leftBehindAfter = 1;  // ticks
void dropScreensLeftBehind(Game& g) {
  Game::leftBehindMark& m = g.leftBehind;
  if (g.current.get() != m.scene) {
    m.scene = g.current.get();
    m.panels = metalUseMark();
    m.since = g.frame;
    m.dropped = false;
    if (g.sceneIs("playScene")) dropBackdrop();
    return;
  }
  if (m.dropped || !m.scene || g.frame - m.since < leftBehindAfter) return;
  m.dropped = true;
  dropMetalUnusedSince(m.panels);
  engine::releaseFreeMemorySoon();
}

void drawStep(Game& g, Image& screen) {
  wheelDrawBegins();
  struct wheelBack {
    ~wheelBack() { wheelDrawEnds(); }
  } back;
  g.fr.tick(std::chrono::steady_clock::now());
  g.settleScenes();
  dropScreensLeftBehind(g);
  publishFrameValues(g);

  int cw = g.nw, ch = g.nh;
  if (cw < 1 || ch < 1) {
    cw = g.w;
    ch = g.h;
  }
  // The loop's screen has the canvas's size: the frame is drawn on it
  // straight away, without a full-screen picture of its own to copy from.
  const bool onScreen = screen && screen.width() == cw && screen.height() == ch;
  if (onScreen) {
    g.canvas = screen;
  } else {
    keepSized(g.canvas, cw, ch);
  }
  g.canvas.fill(colBG);
  if (deskFrames && !g.sceneIs("playScene")) drawBackdrop(g.canvas);

  // A window too small for the inset on both sides gets none.
  int b = roundAway(uk * uInset);
  Image* target = &g.canvas;
  if (b > 0 && 2 * b < cw && 2 * b < ch) {
    keepSized(g.inner, cw - 2 * b, ch - 2 * b);
    g.inner.fill(colBG);
    target = &g.inner;
  }

  // A notice over the scene takes the click; the scene must not see it.
  pendingClickState kept = pendingClick;
  if (pushBannerClick(g)) {
    pendingClick.ok = false;
    kept.ok = false;
  }
  bool hidden = g.res.show || g.old.show || g.pl.on;
  if (hidden) pendingClick.ok = false;

  // Drop-down lists open upward near the bottom and draw above the scene.
  dropScreen = {static_cast<double>(g.w), static_cast<double>(g.h)};
  if (g.current) g.current->draw(g, *target);
  runDropOverlays(*target);

  // Only a click hidden here comes back: one a widget stopped stays stopped.
  if (hidden) pendingClick = kept;

  if (!g.sceneIs("playScene") && drawCornerHook) drawCornerHook(g, *target);
  drawResNotice(g, *target);
  if (startHooks.drawOutdated) startHooks.drawOutdated(g, *target);
  if (startHooks.drawPlayLock) startHooks.drawPlayLock(g, *target);
  drawTrace(g, *target);
  drawIconTip(*target, g.w, g.h);
  if (startHooks.drawPlayUpdate) startHooks.drawPlayUpdate(g, *target);
  drawPushBanner(g, *target);
  drawAlphaMark(g, *target);

  endFrame();
  endShieldFrame(&g);

  if (target == &g.inner) {
    engine::DrawImageOptions op;
    op.geoM.translate(b, b);
    g.canvas.drawImage(g.inner, op);
  }
  // The canvas has the screen's pixel size already; the helpers applied uk.
  if (!onScreen) screen.drawImage(g.canvas, engine::DrawImageOptions{});

  if (!g.shotName.empty()) {
    g.saveShot(g.shotName);
    g.shotName.clear();
  }
}

// A plain file name: no folder part, not "." or "..".
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

void Game::mapSpace(const std::function<void()>& f) { withMapSpace(w, h, nw, nh, f); }

void Game::uiSpace(const std::function<void()>& f) { withUiSpace(w, h, f); }

void Game::post(std::function<void()> f) { events->put(std::move(f)); }

uiHandle Game::ui() { return uiHandle{events, life, this}; }

// A task that ignores its stop token ends by its own deadline, which may be
// minutes away; past this the Game ends without it, and the task then only
// hands its outcome to a queue nobody reads.
constexpr auto taskStopBound = std::chrono::seconds(5);

Game::~Game() {
  if (tasks) tasks->stopAndWait(taskStopBound);
  // Settings handed to the writer are on disk before the Game is gone.
  flushPrefs();
}

taskGroup::ticket taskGroup::enter(const std::shared_ptr<taskGroup>& g) {
  std::lock_guard lk(g->mu);
  g->count++;
  return ticket(g);
}

taskGroup::ticket& taskGroup::ticket::operator=(ticket&& o) noexcept {
  if (this != &o) {
    leave();
    g_ = std::move(o.g_);
  }
  return *this;
}

taskGroup::ticket::~ticket() { leave(); }

void taskGroup::ticket::leave() {
  if (!g_) return;
  auto g = std::move(g_);
  std::lock_guard lk(g->mu);
  if (--g->count == 0) g->cv.notify_all();
}

bool taskGroup::stopAndWait(std::chrono::milliseconds bound) {
  stops.request_stop();
  std::unique_lock lk(mu);
  return cv.wait_for(lk, bound, [this] { return count == 0; });
}

int taskGroup::running() const {
  std::lock_guard lk(mu);
  return count;
}

void uiHandle::post(std::function<void(Game&)> f) const {
  events->put([alive = alive, g = g, f = std::move(f)] {
    if (alive.lock()) f(*g);
  });
}

namespace {

// What one person typed or chose is theirs alone: the boxes, and the
// choices and ticks of lists and filters.
void forgetWhatWasTyped() {
  kit.forgetAllBoxes();
  kit.sel.clear();
  kit.checks.clear();
}

}  // namespace

void Game::beginSession(session s, auth::Account account) {
  const std::string who = s.LoginURL + "\n" + s.Username;
  if (!typedFor.empty() && typedFor != who) forgetWhatWasTyped();
  typedFor = who;
  sess = std::move(s);
  me = std::move(account);
  loadTimeChoice(*this);
}

void Game::setScene(std::unique_ptr<scene> s) {
  // An open drop-down belongs to the screen that drew it.
  closeDropDowns();
  // Until the new scene takes over, what is asked belongs to no screen.
  const void* leaving = current.get();
  const bool console = sceneIs("adminScene");
  kit.scope = nullptr;
  cancelDialog();
  if (console && leaving) kit.forgetBoxesOf(leaving);
  // From a world's map to a screen over the backdrop, which the map let go.
  if (deskFrames && sceneIs("playScene") && s && std::string_view(s->typeName()) != "playScene")
    prepareBackdrop(canvas ? canvas.width() : w, canvas ? canvas.height() : h);
  if (current) retired.push_back(std::move(current));
  current = std::move(s);
  handover = true;
}

void Game::settleScenes() {
  if (handover) {
    handover = false;
    if (kit.modal && kit.modal->owner != current.get()) cancelDialog();
    kit.scope = current.get();
  }
  retired.clear();
}

bool Game::sceneIs(std::string_view typeName) const { return current && typeName == current->typeName(); }

std::pair<int, int> Game::Layout(int outsideW, int outsideH) {
  if (cfg.Web) {
    double s = std::clamp(deviceScale(), 1.0, 3.0);
    outsideW = static_cast<int>(outsideW * s + 0.5);
    outsideH = static_cast<int>(outsideH * s + 0.5);
  }
  nw = outsideW;
  nh = outsideH;
  k = effectiveUIScale(nw, nh, uiPref);
  if (cfg.Mobile) k = cfg.AdminApp ? adminAppScale(nw) : gameAppScale(nw);
  else if (holdUIScaleOne && sceneIs("playScene") && holdUIScaleOne(*this)) k = 1;
  inset = (cfg.Mobile && !cfg.AdminApp && !sceneIs("playScene")) ? 14 : 0;
  int b = roundAway(inset * k);
  if (k <= 1) {
    w = nw - 2 * b;
    h = nh - 2 * b;
  } else {
    w = static_cast<int>(std::floor((nw - 2 * b) / k));
    h = static_cast<int>(std::floor((nh - 2 * b) / k));
  }
  homeW = std::min(520, w);
  panelW = std::min(480, w);
  return {outsideW, outsideH};
}

std::expected<void, std::string> Game::Update() {
  std::expected<void, std::string> r;
  keepPanic([&] { r = updateStep(*this); });
  return r;
}

void Game::Draw(Image& screen) {
  keepPanic([&] { drawStep(*this, screen); });
}

void Game::saveShot(const std::string& name) {
  if (cfg.ShotDir.empty() || !canvas || !plainName(name)) return;
  // The frame keeps only the read-back (the picture is of this frame); the
  // encoding and the write go aside. The pictures may show secrets (a QR
  // code, recovery codes): each is written for the user alone, whole or not
  // at all, and never through a link planted at the name; the tour goes on
  // without one that cannot be saved, and the log says which.
  engine::Pixels px{canvas.width(), canvas.height(), canvas.readPixels()};
  shotQueue().write((std::filesystem::path(cfg.ShotDir) / name).string(), name, std::move(px));
}

void Game::signOut() {
  // Test play ends back in the staff member's own account, not signed out.
  if (!testPlay.empty()) return backToAdmin(*this);
  restoreSuper(*this);
  std::string url = sess.LoginURL;
  std::string token = sess.Token;
  auth::ClearSaved(auth::StateDir(cfg.StateDir));
  if (!token.empty()) {
    // The server is told in the background; its answer does not matter,
    // the local sign-out happens either way.
    std::thread([url, token] {
      auth::Client c{url, clientVersion};
      (void)c.do_(auth::Ctx::withTimeout(std::chrono::seconds(10)), "POST", "/api/logout", nullptr, token, nullptr);
    }).detach();
  }
  sess.Token.clear();
  sess.Username.clear();
  me = {};
  shownTime = {};
  note.clear();
  // Nothing typed in one person's session is left for the next; the sign-in
  // screen made below fills its own boxes afresh.
  kit.scope = nullptr;
  cancelDialog();
  forgetWhatWasTyped();
  typedFor.clear();
  if (signInScene) setScene(signInScene(*this));
}

}  // namespace qm::desk
