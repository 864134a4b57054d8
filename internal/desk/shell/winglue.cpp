#include "internal/desk/shell/winglue.h"

#include <chrono>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "internal/desk/shell/display.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

void bringToFront(Game& g) {
  if (frontHook) frontHook();
  if (g.cfg.Mobile || g.cfg.Web || !g.cfg.ShotDir.empty()) return;
  g.post([] {
    if (engine::isWindowMinimized()) engine::restoreWindow();
    engine::setWindowFloating(true);
  });
  // The timer holds the queue, not the Game, so it may outlive the run.
  std::shared_ptr<eventQueue> q = g.events;
  int ms = frontFloatMs;
  std::thread([q, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    q->put([] { engine::setWindowFloating(false); });
  }).detach();
}

void drawAlphaMark(Game& g, engine::Image& dst) {
  if (g.cfg.AdminApp) return;
  std::string t = lang::Of("Alpha footage - not final");
  double tw = textWidth(t, 11);
  const double right = alphaMarkRight ? alphaMarkRight(g) : 0;
  double x = (right > 0 ? right : g.w) - tw - 10, y = g.h - 14;
  drawText(dst, t, x + 1, y + 1, 11, {0, 0, 0, 150});
  drawText(dst, t, x, y, 11, {225, 225, 225, 170});
}

void applyLayout(Game& g) {
  int want = layoutWanted.exchange(0);
  if (want == 0 || g.cfg.AdminApp) return;
  bool phone = want == 2;
  if (phone == g.cfg.Mobile && g.layoutTaken) return;
  g.layoutTaken = true;
  g.cfg.Mobile = phone;
  touchMode = phone;
  lang::Mobile(phone);
  // The phone layout computes its own scale; the desktop takes the kept one again.
  g.uiPref = phone ? 3 : loadKeptUIScale(g);
  // What depends on the layout in the play scene is dropped by the play
  // scene itself when it sees the layout change.
}

}  // namespace qm::desk
