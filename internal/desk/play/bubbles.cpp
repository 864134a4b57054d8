/*
 * Derives a short list of round buttons from the scene's state and uses it for placing, hit
 * testing, drawing and clicking. A bubble's place in the list is its sole tie to a rectangle, so
 * bubbleCovers and drawBubbles both build the list through bubbles() and number it from 0. Clicks
 * are handled inside drawBubbles, against the rectangle just drawn. useBubbles has to run before
 * the map can ask through playHook whether a point is covered.
 */
#include "internal/desk/play/bubbles.h"

#include <cmath>
#include <initializer_list>

#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/village_overview.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA bubbleDisc{26, 20, 12, 230};
constexpr RGBA bubbleBadge{192, 42, 34, 255};
constexpr RGBA bubbleWhite{255, 255, 255, 255};

// A polyline in logical pixels at line width w, the UI scale applied.
void bubbleLine(Image& dst, std::initializer_list<std::pair<double, double>> pts, double w, RGBA c,
                bool closed = false) {
  const float k = static_cast<float>(uk);
  engine::Path p;
  bool first = true;
  for (auto [x, y] : pts) {
    if (first)
      p.moveTo(static_cast<float>(x) * k, static_cast<float>(y) * k);
    else
      p.lineTo(static_cast<float>(x) * k, static_cast<float>(y) * k);
    first = false;
  }
  if (closed) p.close();
  engine::StrokeOptions so;
  so.width = static_cast<float>(w) * k;
  so.join = engine::LineJoin::round;
  so.cap = engine::LineCap::round;
  engine::strokePath(dst, p, so, c, true);
}

void bubbleBox(Image& dst, double x, double y, double w, double h, double lw, RGBA c) {
  bubbleLine(dst, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, lw, c, true);
}

// The radius is that of the stroke's middle: drawBubbles passes 21 with width 2 for a bubble of
// radius 22, so the gold ring covers 20 to 22 and ends flush with the disc.
void bubbleRing(Image& dst, double cx, double cy, double r, double lw, RGBA c) {
  const float k = static_cast<float>(uk);
  engine::Path p;
  p.arc(static_cast<float>(cx) * k, static_cast<float>(cy) * k, static_cast<float>(r) * k, 0,
        static_cast<float>(2 * M_PI));
  p.close();
  engine::StrokeOptions so;
  so.width = static_cast<float>(lw) * k;
  engine::strokePath(dst, p, so, c, true);
}

}  // namespace

std::optional<game::Entity> villageBubbleCastle(const playScene& s) {
  auto p = s.player();
  if (!p || !s.cat || !s.m) return std::nullopt;
  // std::lround rounds halves away from zero: 10.5 is 11, -10.5 is -11.
  const auto x = static_cast<int32_t>(std::lround(s.cx)), y = static_cast<int32_t>(std::lround(s.cy));
  return castleFor(s, *p, x, y);
}

std::vector<bubble> bubbles(playScene& s) {
  std::vector<bubble> out;
  // An empty list also makes bubbleCovers false, so a scene that is not the current one, or that
  // has a dialog open, neither shows bubbles nor blocks points of the map.
  if (!s.g || s.g->current.get() != &s) return out;
  auto p = s.player();
  if (!p) return out;
  if (slot(playHook.socialOpen, s) || slot(playHook.bigWindowOpen, s) || slot(playHook.feedbackOpen, s) || s.pop ||
      s.dlg || slot(playHook.welcomeShown, s) || kit.modalOn())
    return out;
  if (s.linkIsDown().first) return out;
  const bool phone = s.g->cfg.Mobile;
  if (phone && (s.sel != 0 || s.selCell.ok) && !slot(playHook.sheetWanted, s)) return out;
  // The callbacks keep a plain pointer to the scene, so a bubble must not be kept longer than the
  // scene lives.
  playScene* sp = &s;
  if (phone) {
    // The order of the pushes sets the places on the phone: with no daily reward waiting, mail
    // takes place 0 and what follows moves up.
    if (const int n = slot(playHook.dailyWaiting, s); n > 0)
      out.push_back({"daily", n, [sp] { slot(playHook.openDaily, *sp); }});
    if (p->Unread > 0) out.push_back({"mail", p->Unread, [sp] { slot(playHook.openSocial, *sp, 1); }});
    if (p->EmpireInvites > 0)
      out.push_back({"empire", p->EmpireInvites, [sp] { slot(playHook.openSocial, *sp, 4); }});
  }
  if (auto c = villageBubbleCastle(s)) out.push_back({"village", 0, [sp, castle = *c] { openVillage(*sp, castle); }});
  return out;
}

rect bubbleRect(playScene& s, int i) {
  const rect b = coordBoxRect(s);
  // Phone bubbles form a column 10 from the right edge, 44 high at steps of 52, which leaves gaps
  // of 8. The desktop place ignores i, as the list there holds at most the village bubble.
  if (s.g->cfg.Mobile) return {s.g->w - 10.0 - 44, b.y + 52.0 * i, 44, 44};
  return {b.x + b.w + 6 + coordH + 10, b.y + (coordH - 44) / 2, 44, 44};
}

bool bubbleCovers(playScene& s, int x, int y) {
  const size_t n = bubbles(s).size();
  for (size_t i = 0; i < n; ++i)
    if (bubbleRect(s, static_cast<int>(i)).has(x, y)) return true;
  return false;
}

void useBubbles() {
  playHook.bubbleCovers = [](playScene& s, int x, int y) { return bubbleCovers(s, x, y); };
}

std::string bubbleCountText(int n) { return n >= 100 ? "99+" : std::to_string(n); }

// At least 18, the badge's height, so a narrow count sits in a square; wider text gets 4 on both
// sides.
double bubbleBadgeW(int n) { return std::max(8 + textWidth(bubbleCountText(n), 11), 18.0); }

void drawBubbles(playScene& s, Game&, Image& dst) {
  // Held in a local list, so a callback that changes the scene during the loop cannot alter the
  // list being walked.
  const std::vector<bubble> list = bubbles(s);
  for (size_t i = 0; i < list.size(); ++i) {
    const bubble& b = list[i];
    const rect r = bubbleRect(s, static_cast<int>(i));
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    vecDrawFilledCircle(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(r.w / 2), bubbleDisc,
                        true);
    bubbleRing(dst, cx, cy, r.w / 2 - 1, 2, colGold);
    const rect in{r.x + 6, r.y + 6, r.w - 12, r.h - 12};
    if (b.kind == "mail")
      drawBubbleMail(dst, colText, in);
    else if (b.kind == "daily")
      slot(playHook.dailyIcon, dst, colText, in);
    else if (b.kind == "village")
      drawBubbleVillage(dst, colText, in);
    else
      drawBubbleEmpire(dst, colText, in);
    if (b.kind == "village") {
      const std::string tip = lang::T("village.village_overview");
      kit.note(tip, r);
      iconTip(r, tip);
    } else {
      const std::string t = bubbleCountText(b.n);
      const double bw = bubbleBadgeW(b.n);
      // The badge reaches 4 past the bubble's right edge and 2 above its top: at 18 wide it runs
      // from r.x + 30 to r.x + 48.
      const rect br{r.x + r.w - bw + 4, r.y - 2, bw, 18};
      fillRect(dst, br.x, br.y, br.w, br.h, bubbleBadge);
      strokeRect(dst, br.x, br.y, br.w, br.h, 1, colGold);
      drawText(dst, t, br.x + (bw - textWidth(t, 11)) / 2, r.y, 11, bubbleWhite);
    }
    if (clicked(r) && b.open) b.open();
  }
}

void drawBubbleMail(Image& dst, RGBA c, rect r) {
  const double x = r.x + 2, y = r.y + 5, w = r.w - 4, h = r.h - 10;
  bubbleBox(dst, x, y, w, h, 1.8, c);
  bubbleLine(dst, {{x, y}, {x + w / 2, y + 0.6 * h}, {x + w, y}}, 1.8, c);
}

void drawBubbleEmpire(Image& dst, RGBA c, rect r) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  bubbleLine(dst, {{x + 5, y + 2}, {x + 5, y + h - 2}}, 2, c);
  // The outline is left open because the pole at x + 5 already draws the flag's left side. In a
  // box 32 high the notch lies at y + 10.4, between corners at y + 3 and y + 17.4.
  bubbleLine(dst,
             {{x + 5, y + 3},
              {x + w - 5, y + 3},
              {x + w - 10, y + 2 + 0.3 * (h - 4)},
              {x + w - 5, y + 2 + 0.55 * (h - 4)},
              {x + 5, y + 2 + 0.55 * (h - 4)}},
             1.8, colGold);
}

void drawBubbleVillage(Image& dst, RGBA c, rect r) {
  // y0 is where roof and walls meet; 0.45 + 0.55 for the walls and 0.68 + 0.32 for the door both
  // end at Y + h.
  const double X = r.x + 3, Y = r.y + 2, w = r.w - 6, h = r.h - 4, y0 = Y + 0.45 * h;
  bubbleLine(dst, {{X, y0}, {X + w / 2, Y}, {X + w, y0}}, 1.9, c);
  bubbleBox(dst, X + 0.14 * w, y0, 0.72 * w, 0.55 * h, 1.8, c);
  bubbleBox(dst, X + 0.42 * w, Y + 0.68 * h, 0.16 * w, 0.32 * h, 1.5, colGold);
}

}  // namespace qm::desk
