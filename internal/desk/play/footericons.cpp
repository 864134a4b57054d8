// Where the four map tools sit in each look, whether a point lies on them,
// the plain look's footer row with its marks, and the square icon button.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "core/game/player.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/gear.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Places the four tools for the phone, framed and plain looks, tests whether a point lies on them,
// and draws them. Drawing also handles presses: iconButton reports a click on its own square and
// drawFootIcons acts on it in the same pass. That is why drawFootIconsUnder switches the pending
// click off around that pass when the open gear menu owns the click. installRailHooks offers the
// rectangles, the hit test and the drawing through playHook.
constexpr double footDockH = 72;

bool footFramed(const Game& g) { return deskFrames && !g.cfg.Mobile; }

}  // namespace

rect footIconRect(playScene& s, Game& g, int n) {
  (void)s;
  const double W = g.w, H = g.h;
  if (g.cfg.Mobile) {
    // Five equal slots with 6 px gaps and 12 px margins: at W = 378 a slot is 66 wide, so tool 1
    // starts at 84 and the fifth slot ends at 366.
    const double a = (W - 48) / 5;
    return {12 + (6 + a) * std::min(n, 4), H - footDockH + 7, a, 58};
  }
  if (deskFrames) {
    // The tools are not neighbours on the rail: tool 1 sits on plate 2 and tool 3 on plate 5. An n
    // outside 0 to 3 is clamped.
    constexpr int plateOf[4] = {0, 2, 3, 5};
    const int k = plateOf[std::clamp(n, 0, 3)];
    return {7, 10 + topBarH + k * railPitch, 54, railPitch - 6};
  }
  const rect m = mapRect(g);
  // Laid out from the right: tool 3 ends 8 px inside the map's edge and each earlier one is 34 px
  // further left, so tool 0 starts 138 px from that edge.
  return {m.x + m.w - 8 - 28 - 34.0 * (3 - n), m.y + m.h - 28 - 6, 28, 28};
}

double footIconsLeft(playScene& s, Game& g) {
  if (footFramed(g)) {
    const rect m = mapRect(g);
    return m.x + m.w - 6;
  }
  return footIconRect(s, g, 0).x - 6;
}

bool footIconsCover(playScene& s, Game& g, int x, int y) {
  if (g.cfg.Mobile) return x >= 0 && x < g.w && y >= g.h - footDockH && y < g.h;
  if (deskFrames) {
    if (x < 7 || x >= 61) return false;
    // All eleven plates count, not just the four with tools; the 6 px gaps between them do not.
    // The x range matches the plates of footIconRect, 7 to 61.
    for (int k = 0; k < 11; ++k) {
      const double y0 = 10 + topBarH + k * railPitch;
      if (y >= y0 && y < y0 + railPitch - 6) return true;
    }
    return false;
  }
  const rect a = footIconRect(s, g, 0), b = footIconRect(s, g, 3);
  return x >= a.x - 2 && x < b.x + b.w + 2 && y >= a.y - 2 && y < a.y + a.h + 2;
}

bool iconButton(Image& dst, std::string_view tip, playScene* s, iconPainter paint, rect r) {
  const auto [px, py] = s && playHook.buildCursor ? playHook.buildCursor(*s) : pointer();
  const bool over = r.has(px, py);
  if (over && s && !tip.empty() && sceneNoticeTip) sceneNoticeTip(*s, tip, px, py);
  fillRect(dst, r.x, r.y, r.w, r.h, over ? colButtonH : colButton);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  if (paint) paint(dst, colText, r);
  return clicked(r);
}

void drawFootIcons(playScene& s, Game& g, Image& dst) {
  if (g.cfg.Mobile) {
    drawBubbles(s, g, dst);
    slot(playHook.drawPhoneDock, s, g, dst);
    return;
  }
  if (deskFrames) {
    drawDeskRail(s, g, dst);
    drawBubbles(s, g, dst);
    return;
  }
  const auto p = s.player();
  if (!p) return;
  if (iconButton(dst, lang::T("footericons.map"), &s, drawMapIcon, footIconRect(s, g, 0))) toggleWorldMap(s);
  const rect castles = footIconRect(s, g, 1), troops = footIconRect(s, g, 2), events = footIconRect(s, g, 3);
  if (iconButton(dst, lang::T("nav.castles_d", int64_t(p->Castles.size())), &s, drawCastleIcon, castles))
    toggleCastleMenu(s);
  if (iconButton(dst, lang::T("footericons.troops"), &s, drawArmyIcon, troops)) toggleTroopMenu(s);
  if (iconButton(dst, lang::T("footericons.events"), &s, drawEventsIcon, events)) askWorldEvents(s);
  if (slot(playHook.eventsDot, s)) redDot(dst, events);
  if (!s.nav.threatCastles.empty())
    strokeRect(dst, castles.x - 2, castles.y - 2, castles.w + 4, castles.h + 4, 3,
               {255, 48, 48, uint8_t(int(185 * chromePulse(2.4) + 70))});
  drawNavCounts(s, dst, castles, troops);
  slot(playHook.drawExposurePulse, s, dst, troops);
}

void drawFootIconsUnder(playScene& s, Game& g, Image& dst, bool gearOpen) {
  (void)g;
  const bool hide = gearOpen && pendingClick.ok && gearMenuRect(s).has(pendingClick.x, pendingClick.y);
  if (!hide) {
    drawFootIcons(s, g, dst);
    return;
  }
  const pendingClickState kept = pendingClick;
  // Only the flag is cleared. The click was live when hide was found true, so it is put back live
  // for the gear menu.
  pendingClick.ok = false;
  drawFootIcons(s, g, dst);
  pendingClick = {kept.x, kept.y, true};
}

void installRailHooks() {
  // Each hook is filled only while empty, so one set earlier stays.
  if (!playHook.footIconRect) playHook.footIconRect = [](playScene& s, Game& g, int n) { return footIconRect(s, g, n); };
  if (!playHook.footIconsCover)
    playHook.footIconsCover = [](playScene& s, int x, int y) { return s.g && footIconsCover(s, *s.g, x, y); };
  if (!playHook.drawFootIconsUnder)
    playHook.drawFootIconsUnder = [](playScene& s, Game& g, Image& dst) { drawFootIconsUnder(s, g, dst, s.gearOpen); };
}

}  // namespace qm::desk
