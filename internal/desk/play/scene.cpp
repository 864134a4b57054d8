#include "internal/desk/play/scene.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/shell/trace.h"
#include "internal/desk/start/outdated.h"
#include "internal/lang/lang.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/freshframe.h"

namespace qm::desk {

namespace {

// Play scenes alive: a new world's scene opens before the old one is gone.
std::atomic<int> playScenesAlive{0};

}  // namespace

playScene::playScene() : m(std::make_shared<game::Map>()), pending(std::make_shared<game::Orders>()) {
  ++playScenesAlive;
  owners[0] = lang::Text("scene_play.nature");
  installPanelHooks();
  installRailHooks();
}

playScene::~playScene() {
  // An order still on its way out (the last report of the centre) goes
  // first: ending the context cuts the socket.
  waitSends(std::chrono::seconds(2));
  stop_.request_stop();
  sleepCv_.notify_all();
  // Tasks may start further tasks while they end, so take the list until
  // it stays empty; spawn refuses new ones once the context has ended.
  for (;;) {
    std::vector<task> all;
    {
      std::lock_guard lk(tasksMu_);
      all.swap(tasks_);
    }
    if (all.empty()) break;
    for (auto& t : all)
      if (t.t.joinable()) t.t.join();
  }
  // Completions still waiting post themselves; the scene is gone by the time
  // they run, so they are dropped there.
  pending.reset();
  if (--playScenesAlive == 0) {
    slot(mapDraw.leaveWorld);
    // Pictures decoded aside that no frame took go with the last world.
    if (g && g->assets) g->assets->forgetAside();
  }
}

std::unique_ptr<playScene> newPlayScene(Game& g, const game::World& w) {
  auto s = std::make_unique<playScene>();
  s->g = &g;
  s->w = w;
  // A server the client was given: it gets the device headers, and the
  // request trace counts its traffic.
  allowDeviceHeaders(w.URL);
  traceWorld(w.URL);
  s->token = g.sess.Token;
  s->born = playClock::now();
  useNavChrome();
  useBubbles();

  prefs pr = loadPrefs(g.cfg.StateDir);
  s->iso = pr.View == "isometric";
  s->panelLeft = false;
  s->notify = std::make_shared<notifyState>();
  s->notify->world = w.ID;
  s->notify->chatAlertsOff = pr.ChatAlertsOff;
  if (pr.NotifyOff) {
    // The old single switch becomes every alert channel muted.
    boolMap off;
    for (std::string_view ch : chatAlertChannels) off[std::string(ch)] = true;
    s->notify->chatAlertsOff = off;
    pr.NotifyOff = false;
    pr.ChatAlertsOff = off;
    pr.save(g.cfg.StateDir);
  }
  // The staff watch and full vision belong to a super administrator, as the
  // account record of the sign-in says; full vision as the player left it.
  s->superAdmin = g.me.Roles.SuperAdmin;
  const worldDisplay wd = worldDisplay::fromPrefs(pr, g.cfg.StateDir, s->superAdmin, g.cfg.Mobile && !g.cfg.AdminApp);
  s->fullVision = wd.fullVision;
  s->pack = pr.Pack;
  if (s->pack.empty() && g.cfg.Mobile && !g.cfg.AdminApp) s->pack = "beta";
  s->seasons = pr.Seasons;
  s->season = pr.Season;
  s->buildMin = pr.BuildHidden;
  slot(mapDraw.prepareGround, s->pack == "beta", s->frameSeason(std::chrono::system_clock::now()), s->iso);
  prepareFirstMapFrame(g.w, g.h);
  preparePlayChrome(*s, g);
  slot(mapDraw.prepareFog);
  // The last world's pictures that no frame took make room for this one's,
  // which start once its snapshot and catalog are there.
  if (g.assets) g.assets->forgetAside();
  s->setStatus(lang::Text("scene_play.connecting"), false);
  playScene* p = s.get();
  s->cancel = [p] {
    p->stop_.request_stop();
    p->sleepCv_.notify_all();
  };
  s->spawn([p](std::stop_token st) { p->run(st); });
  if (!g.sess.LoginURL.empty()) loadNotifyPrefs(s->notify, g.sess.LoginURL, s->token);
  slot(playHook.loadFeedbackConfig, *s);
  s->notify->say = [p](const std::string& t) { p->say(t); };
  return s;
}

void playScene::close() {
  backCapable.store(false);
  backPending.store(false);
  touchGrabFn = nullptr;
  sendView(true);
  // Whatever waits (the catalog loader between tries, the back-off) ends
  // now; the socket stays until the report has gone.
  {
    std::lock_guard lk(sleepMu_);
    closing_.store(true);
  }
  sleepCv_.notify_all();
  // Ending the context cuts the socket at once, so the context ends after
  // the report has gone out (or its send has given up).
  const bool later = spawn([this](std::stop_token) {
    waitSends(std::chrono::seconds(2));
    if (cancel) cancel();
  });
  if (!later && cancel) cancel();
}

// The outdated notice's Update closes a running world before it goes on.
[[maybe_unused]] const bool closeHooked = (closePlay = [](Game& g) {
  if (auto* p = dynamic_cast<playScene*>(g.current.get())) p->close();
}, true);

void playScene::setStatus(std::string text, bool bad) {
  std::lock_guard lk(mu);
  status = std::move(text);
  statusBad = bad;
}

std::pair<std::string, bool> playScene::statusNow() const {
  std::lock_guard lk(mu);
  return {status, statusBad};
}

std::shared_ptr<game::Player> playScene::player() const {
  std::lock_guard lk(mu);
  return me;
}

void playScene::requestView(rect mapR) {
  std::shared_ptr<game::Conn> c;
  {
    std::lock_guard lk(mu);
    c = conn;
  }
  if (!c || sending) return;
  if (playClock::now() - lastViewAt <= std::chrono::milliseconds(150)) return;
  requestChunks(c, mapR);
}

void playScene::postUI(std::function<void()> f) {
  if (!g) return;
  std::weak_ptr<int> alive = life_;
  g->post([alive, f = std::move(f)] {
    if (alive.lock()) f();
  });
}

bool playScene::spawn(std::function<void(std::stop_token)> f) {
  std::lock_guard lk(tasksMu_);
  if (stop_.stop_requested()) return false;
  std::erase_if(tasks_, [](task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::stop_token st = stop_.get_token();
  tasks_.push_back(task{done, std::jthread([f = std::move(f), st, done] {
                          f(st);
                          done->store(true);
                        })});
  return true;
}

bool playScene::sleepFor(std::chrono::milliseconds d) {
  std::unique_lock lk(sleepMu_);
  std::stop_token st = stop_.get_token();
  sleepCv_.wait_for(lk, st, d, [this] { return closing_.load(); });
  return !st.stop_requested() && !closing_.load();
}

}  // namespace qm::desk
