// The restart banner over the map: when it shows, its place, its texts and
// the drawing (glow, gradient, stripes, warning triangles, heavy title).
#include "internal/desk/play/restartbanner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/game/player.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/sound.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA bannerShadow{32, 0, 0, 255};
// The channels are already scaled by the alpha, as in the glow of drawRestartBannerAt: at alpha 22
// its formula gives 22, 22 * 48 / 255 = 4 and 22 * 32 / 255 = 2.
constexpr RGBA bannerStripe{22, 4, 2, 22};
constexpr RGBA bannerTriBottom{196, 20, 12, 255};
constexpr RGBA bannerWhite{255, 255, 255, 255};

void bannerLine(Image& dst, double x0, double y0, double x1, double y1, double w, RGBA c) {
  vecStrokeLine(dst, float(x0), float(y0), float(x1), float(y1), float(w), c, true);
}

}  // namespace

// With t clamped, each mix stays within 0..255, so adding 0.5 before the cut to an integer rounds
// to nearest. 122 to 69 at 0.5 is 95.5 + 0.5 = 96.
RGBA lerpColor(RGBA a, RGBA b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto ch = [t](uint8_t x, uint8_t y) { return uint8_t(int(x + (double(y) - x) * t + 0.5)); };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

std::string payoutText(std::chrono::milliseconds d) {
  // Half a second is added before the whole-number division: 59600 ms becomes 60100 / 1000 = 60 s,
  // shown as 1:00. A negative time shows as 0:00.
  const int64_t s = std::max<int64_t>(0, (d.count() + 500) / 1000);
  if (s < 3600) return lang::Format("%d:%02d", s / 60, s % 60);
  return lang::Format("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

bannerTexts restartBannerText(std::chrono::milliseconds left, std::string_view kind) {
  // The raw milliseconds decide here, not the rounded text: 400 ms left still reads "in 0:00", and
  // the "now" wording starts at exactly 0.
  if (left.count() <= 0)
    return {lang::T("restartbanner.server_is_restarting_now"), lang::T("restartbanner.the_world_is_going_down_your")};
  const std::string reason = lang::T(kind == "update" ? "restartbanner.an_update_is_about_to_start"
                                                      : "restartbanner.a_restart_is_planned");
  // The two sentences are joined without a separator, so the space between them has to be in the
  // translated texts.
  return {lang::T("restartbanner.server_is_restarting_in_s", payoutText(left)),
          reason + lang::T("restartbanner.get_your_troops_and_buildings_into")};
}

rect restartBannerRect(rect m, double W, double top) {
  double bw = std::min(0.74 * m.w, 800.0);
  // Twice the distance from the window's centre to the nearer map edge keeps the centred banner
  // inside the map. Map x 300, width 900, window 1000: the distances are 200 and 700, so 666
  // shrinks to 400. A centre outside the map makes this negative, and the return turns it into
  // width 0.
  bw = std::min(bw, 2 * std::min(W / 2 - m.x, m.x + m.w - W / 2));
  const double bh = std::min(84.0, m.y + m.h - top);
  return {W / 2 - bw / 2, top, std::max(bw, 0.0), std::max(bh, 0.0)};
}

void drawWarningTriangle(Image& dst, double cx, double top, double tw, double th) {
  const double half = tw / 2;
  // One-pixel rows widen from the tip down. The outline goes on after them and covers their
  // stepped edges.
  for (int j = 0; j < th; ++j) {
    const double hw = (j + 1) * half / th;
    fillRect(dst, cx - hw, top + j, 2 * hw, 1, lerpColor(bannerHot, bannerTriBottom, j / th));
  }
  bannerLine(dst, cx, top, cx + half, top + th, 3, bannerPale);
  bannerLine(dst, cx + half, top + th, cx - half, top + th, 3, bannerPale);
  bannerLine(dst, cx - half, top + th, cx, top, 3, bannerPale);
  const double mw = 0.09 * tw;
  fillRect(dst, cx - mw / 2, top + 0.34 * th, mw, 0.36 * th, bannerWhite);
  fillRect(dst, cx - mw / 2, top + 0.77 * th, mw, mw, bannerWhite);
}

void drawRestartBannerAt(Image& dst, std::chrono::milliseconds left, std::string_view kind, rect r, double p) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  // Also drops the empty rects restartBannerRect gives when the map leaves no room.
  if (h < 36 || w < 200) return;
  // Three rectangles reaching 12, 8 and 4 pixels out, the widest first, overlap so that the glow
  // gets denser towards the banner. At p = 1 their alphas are 7, 14 and 22, at p = 0 they are 2, 4
  // and 6.
  for (int i = 3; i >= 1; --i) {
    const int a = int((4 - i) * (6 + 16 * p) / 3);
    fillRect(dst, x - 4 * i, y - 4 * i, w + 8 * i, h + 8 * i,
             {uint8_t(a), uint8_t(a * 48 / 255), uint8_t(a * 32 / 255), uint8_t(a)});
  }
  // Rows of one colour go as one rectangle: the same pixels, fewer fills.
  for (int j = 0; j < h;) {
    const RGBA c = lerpColor(bannerMid, bannerDark, j / h);
    int k = j + 1;
    while (k < h && lerpColor(bannerMid, bannerDark, k / h) == c) ++k;
    fillRect(dst, x, y + j, w, k - j, c);
    j = k;
  }
  // Each stripe falls at 45 degrees from (s, 0) to (s + h, h) within the banner. Starting at -h
  // fills the lower left corner too; a0 and a1 cut the line at the left and right edges, and y
  // follows from a - s.
  for (double s = -h; s < w; s += 26) {
    const double a0 = std::max(s, 0.0), a1 = std::min(s + h, w);
    if (a0 < a1) bannerLine(dst, x + a0, y + a0 - s, x + a1, y + a1 - s, 6, bannerStripe);
  }
  fillRect(dst, x, y, w, 2, bannerHot);
  strokeRect(dst, x, y, w, h, 2, lerpColor(bannerBright, bannerHot, p));

  // Taking 16 off the height leaves at least 8 pixels above and below the triangles. A height of
  // 84 gives 54 by 60.48, a height of 40 gives 24 by 26.88.
  const double th = std::min(h - 16, 54.0), tw = 1.12 * th, top = y + (h - th) / 2;
  drawWarningTriangle(dst, x + 16 + tw / 2, top, tw, th);
  drawWarningTriangle(dst, x + w - 16 - tw / 2, top, tw, th);

  const bannerTexts t = restartBannerText(left, kind);
  // Each side gives up 16 of margin, the triangle and a gap of 18. A banner of 800 by 84 leaves
  // about 611 for the texts, which shrink step by step to fit, but not below 14 and 10.
  const double room = w - 2 * (34 + tw);
  double ts = 28;
  while (ts > 14 && textWidth(t.title, ts) > room) --ts;
  const double ty = h < 70 ? y + 5 : y + 12;
  const double tx = x + w / 2 - textWidth(t.title, ts) / 2;
  drawText(dst, t.title, tx + 1, ty + 1, ts, bannerShadow);
  drawText(dst, t.title, tx, ty, ts, bannerWhite);
  // A second pass 0.6 pixels to the right thickens the strokes of the title.
  drawText(dst, t.title, tx + 0.6, ty, ts, bannerWhite);
  double ls = 13;
  while (ls > 10 && textWidth(t.line, ls) > room) --ls;
  drawText(dst, t.line, x + w / 2 - textWidth(t.line, ls) / 2, ty + ts + 6, ls, bannerPale);
}

double playScene::restartBannerTop() { return coordBottom(*this) + 8; }

void playScene::drawRestartBanner(Game& gm, Image& dst, rect m) {
  const auto now = bannerClock();
  const auto p = player();
  const auto r = p ? p->RestartLeft(now) : std::nullopt;
  if (!r) {
    // The flag is cleared only here, while there is no player or no announcement, so the next
    // announcement sounds again.
    restart.restartAlerted = false;
    return;
  }
  // The alarm comes before any size check, so it sounds even where the banner is too small to be
  // drawn.
  if (!restart.restartAlerted) {
    restart.restartAlerted = true;
    if (bannerAlarm) bannerAlarm();
    else playSound(soundRestart);
  }
  // The beat follows the wall clock; only the countdown needs a steady one.
  const double t = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()) /
                   1000;
  // A wave between 0 and 1 every 1.6 s, driving the glow and the border colour together.
  const double pulse = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / 1.6);
  drawRestartBannerAt(dst, r->Left, r->Kind, restartBannerRect(m, gm.w, restartBannerTop()), pulse);
}

}  // namespace qm::desk
