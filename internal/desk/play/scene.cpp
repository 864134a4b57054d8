#include "internal/desk/play/scene.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/shell/trace.h"
#include "internal/desk/start/outdated.h"
#include "internal/lang/lang.h"

namespace qm::desk {

playScene::playScene() : pending(std::make_shared<game::Orders>()) {}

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
  s->m = std::make_shared<game::Map>();
  s->born = playClock::now();
  // The staff watch and full vision belong to a super administrator, as the
  // account record of the sign-in says; full vision as the player left it.
  s->superAdmin = g.me.Roles.SuperAdmin;
  s->fullVision =
      worldDisplay::fromPrefs(loadPrefs(g.cfg.StateDir), g.cfg.StateDir, s->superAdmin, g.cfg.Mobile).fullVision;
  s->status = lang::Text("scene_play.connecting");
  playScene* p = s.get();
  s->cancel = [p] {
    p->stop_.request_stop();
    p->sleepCv_.notify_all();
  };
  s->spawn([p](std::stop_token st) { p->run(st); });
  return s;
}

void playScene::close() {
  sendView(true);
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

rect mapRect(const Game& g) { return rect{0, 0, double(g.w), double(g.h)}; }

std::array<int32_t, 4> playScene::viewRect(int margin, rect mapR, double cellPx) const {
  if (cellPx <= 0) cellPx = 1;
  const int32_t hx = int32_t(std::ceil(mapR.w / cellPx / 2)) + 1 + margin;
  const int32_t hy = int32_t(std::ceil(mapR.h / cellPx / 2)) + 1 + margin;
  const auto fx = int32_t(std::floor(cx));
  const auto fy = int32_t(std::floor(cy));
  return {fx - hx, fy - hy, fx + hx, fy + hy};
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
  sleepCv_.wait_for(lk, st, d, [] { return false; });
  return !st.stop_requested();
}

void playScene::update(Game& gm) {
  const auto now = playClock::now();
  if (!toast.text.empty() && now >= toast.until) toast.text.clear();
  if (linkIsDown().first) return;
  if (!centered) {
    if (auto p = player()) {
      if (p->LastView && p->LastView->X >= 0 && p->LastView->Y >= 0) {
        cx = p->LastView->X;
        cy = p->LastView->Y;
        viewSent = std::array<int32_t, 2>{p->LastView->X, p->LastView->Y};
        viewAt = now;
        centered = true;
      } else if (!p->Castles.empty()) {
        cx = p->Castles.front().X;
        cy = p->Castles.front().Y;
        centered = true;
      }
    }
  }
  sendView(false);
  requestView(mapRect(gm));
}

void playScene::draw(Game& gm, Image& dst) {
  const bool down = linkIsDown().first;
  // While the link is down nothing under the overlay takes the click.
  const pendingClickState click = pendingClick;
  if (down) pendingClick.ok = false;

  const rect mr = mapRect(gm);
  fillRect(dst, mr.x, mr.y, mr.w, mr.h, colBG);
  auto [st, bad] = statusNow();
  if (!st.empty()) drawText(dst, fit(st, 14, gm.w - 24), 12, gm.h - 26, 14, bad ? colBad : colDim);

  drawToast(gm, dst, mr.x, mr.y, mr.w, mr.h);
  if (down) {
    pendingClick = click;
    drawLink(gm, dst);
  }
}

}  // namespace qm::desk
