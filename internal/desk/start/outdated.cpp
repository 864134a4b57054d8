/*
 * Polls for a newer build on a detached thread and, when that build is mandatory, raises
 * g.old.show, which puts a notice over the screen and stops further polls. The answer returns
 * through the UI queue, so Game is changed only there. Update clears the flag and opens the update
 * scene; Quit leaves it set.
 */
#include "internal/desk/start/outdated.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "internal/desk/kit/kit.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {

void showOutdated(Game& g) {
  if (g.cfg.ShotDir.empty()) g.old.show = true;
}

void pollUpdate(Game& g) {
  if (g.old.show || g.poll.busy || !updateChecksOn(g) || g.sceneIs("updateScene")) return;
  const int64_t now = startClock();
  // Backdates the first call by 280 s: with now at 1,000,000 the mark is 720,000, so the 300 s are
  // up at 1,020,000.
  if (g.poll.at == 0) g.poll.at = now - (pollEveryMs - pollFirstAfterMs);
  if (now - g.poll.at < pollEveryMs) return;
  g.poll.busy = true;
  g.poll.at = now;
  const int64_t build = BuildNumber();
  // The task reads no Game: the line is chosen here.
  const update::Channel* line = &updateLine(g);
  std::thread([tk = taskGroup::enter(g.tasks), ui = g.ui(), line, server = g.cfg.Server, keys = updateKeys(), build] {
    auto r = latestOn(*line, game::Ctx::withTimeout(updateCheckTimeout, tk.stop()), server, keys);
    // A failed check counts as not mandatory; busy is still cleared, so the next try comes 300 s
    // after this one began.
    const bool must = r && r->Newer(build) && r->Mandatory(build);
    ui.post([must](Game& g) {
      g.poll.busy = false;
      if (must) showOutdated(g);
    });
  }).detach();
}

std::pair<rect, double> drawNoticePanel(Game& g, Image& dst, uint8_t alpha, double h, std::string_view title,
                                        std::string_view body, double textTop) {
  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, alpha});
  const double pw = std::min(520.0, g.w - 32.0);
  const rect p{std::floor((g.w - pw) / 2), std::floor((g.h - h) / 2), pw, h};
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 2, colGold);
  drawText(dst, title, p.x + 24, p.y + 18, 24, colGold);
  double y = p.y + textTop;
  for (const auto& line : wrap(body, 15, p.w - 48)) {
    drawText(dst, line, p.x + 24, y, 15, colText);
    y += 21;
  }
  return {p, y};
}

void drawOutdated(Game& g, Image& dst) {
  if (!g.old.show) return;
  const rect p = drawNoticePanel(g, dst, 208, 230, lang::T("outdated.your_game_is_out_of_date"),
                                 lang::T("outdated.this_version_of_quellmarch_can_no"), 66)
                     .first;
  // Both buttons hang from the panel's bottom right corner, so the body's length never moves them:
  // in a 520 wide panel Update starts at 366 and Quit at 224.
  const rect update{p.x + p.w - 24 - 130, p.y + p.h - 54, 130, 36};
  if (greenButton(dst, update, lang::T("outdated.update"), true)) {
    g.old.show = false;
    startUpdate(g);
    return;
  }
  if (button(dst, {update.x - 12 - 130, update.y, 130, 36}, lang::T("outdated.quit"), true)) g.quit = true;
}

void startUpdate(Game& g) {
  // The world must be closed while its scene is still current, before setScene replaces it.
  if (g.sceneIs("playScene") && closePlay) closePlay(g);
  Game* gp = &g;
  g.setScene(startUpdateScene(
      g,
      [gp]() -> std::unique_ptr<scene> {
        // Read when the update scene moves on, so the session's state at that moment decides.
        if (gp->sess.Token.empty()) return newLoginScene(*gp);
        return newHomeScene(*gp);
      },
      true));
}

// The shell polls and draws the notice.
[[maybe_unused]] const bool outdatedHooked =
    (startHooks.pollUpdate = &pollUpdate, startHooks.drawOutdated = &drawOutdated, true);

}  // namespace qm::desk
