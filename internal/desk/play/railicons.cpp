// The small vector icons of the map tools, the rail and the footer buttons.
// Each draws in the colour it is given and adds gold accents of its own.
#include <cmath>
#include <numbers>

#include "internal/desk/play/footericons.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {

namespace {

void iconLine(Image& dst, double x0, double y0, double x1, double y1, double w, RGBA c) {
  vecStrokeLine(dst, float(x0), float(y0), float(x1), float(y1), float(w), c, true);
}
void iconBox(Image& dst, double x, double y, double w, double h, double lw, RGBA c) {
  vecStrokeRect(dst, float(x), float(y), float(w), float(h), float(lw), c, true);
}
void iconFill(Image& dst, double x, double y, double w, double h, RGBA c) {
  vecDrawFilledRect(dst, float(x), float(y), float(w), float(h), c, true);
}

}  // namespace

// A folded sheet of three panels. Even folds lie 2 pixels lower than odd ones at both the top and
// the bottom, and the parity tests in the two loops must agree or the edges won't meet. In a
// 34-wide rectangle the folds stand at 5, 13, 21 and 29.
void drawMapIcon(Image& dst, RGBA c, rect r) {
  const double x0 = r.x + 5, step = (r.w - 10) / 3;
  for (int k = 0; k < 3; ++k) {
    const double a = x0 + k * step, b = a + step;
    iconLine(dst, a, r.y + (k % 2 ? 7 : 9), b, r.y + (k % 2 ? 9 : 7), 1.6, c);
    iconLine(dst, a, r.y + r.h - (k % 2 ? 9 : 7), b, r.y + r.h - (k % 2 ? 7 : 9), 1.6, c);
  }
  for (int k = 0; k < 4; ++k) {
    const double a = x0 + k * step;
    iconLine(dst, a, r.y + (k % 2 ? 7 : 9), a, r.y + r.h - (k % 2 ? 9 : 7), 1.6, c);
  }
  vecDrawFilledCircle(dst, float(x0 + 1.5 * step), float(r.y + r.h / 2), 2.4f, colGold, true);
}

// Sizes are fixed in pixels; the rectangle only sets the centre and the base line, 6 above its
// bottom.
void drawCastleIcon(Image& dst, RGBA c, rect r) {
  const double b = r.y + r.h - 6, cx = r.x + r.w / 2;
  iconFill(dst, cx - 9, b - 9, 18, 9, c);
  // Each tower is 5 wide, so two battlements of 2 leave a gap of 1 between them.
  for (double tx : {cx - 10, cx + 5}) {
    iconFill(dst, tx, b - 15, 5, 15, c);
    iconFill(dst, tx, b - 18, 2, 3, c);
    iconFill(dst, tx + 3, b - 18, 2, 3, c);
  }
  for (double wx : {cx - 4, cx - 1, cx + 2}) iconFill(dst, wx, b - 11, 2, 2, colButton);
  // Painted over the wall, so it has to come after it.
  iconFill(dst, cx - 2, b - 5, 4, 5, colButton);
}

void drawArmyIcon(Image& dst, RGBA c, rect r) {
  const double cx = r.x + r.w / 2, y1 = r.y + r.h - 6;
  for (int k = -1; k <= 1; ++k) {
    // The three figures stand 7 apart on one foot line; the middle one is 2 taller.
    const double fx = cx + 7 * k, top = y1 - (k == 0 ? 13 : 11);
    const double body = top + 2 * 2.3 + 2;
    vecDrawFilledCircle(dst, float(fx), float(top + 2.3), 2.3f, c, true);
    iconLine(dst, fx, body, fx, y1 - 3, 2, c);
    iconLine(dst, fx, y1 - 3, fx - 2.5, y1, 1.6, c);
    iconLine(dst, fx, y1 - 3, fx + 2.5, y1, 1.6, c);
    // Half the spacing to the right, so each gold line falls midway between two neighbours.
    iconLine(dst, fx + 3.5, body - 3, fx + 3.5, y1 - 2, 1.2, colGold);
  }
}

void drawEventsIcon(Image& dst, RGBA c, rect r) {
  iconBox(dst, r.x + 6, r.y + 6, r.w - 12, r.h - 12, 1.8, c);
  iconFill(dst, r.x + 9, r.y + 9, r.w - 18, 3, colGold);
  // These heights are counted from the top and don't scale: the last line stays inside the frame
  // only in a rectangle more than 29 high.
  for (double ly : {16.0, 19.5, 23.0}) iconLine(dst, r.x + 9, r.y + ly, r.x + r.w - 9, r.y + ly, 1.2, c);
}

// b is the lower edge of the box, where both tail lines begin and end; the tail's tip hangs 5
// below it.
void drawFeedbackIcon(Image& dst, RGBA c, rect r) {
  const double b = r.y + r.h - 10, mx = r.x + r.w / 2;
  iconBox(dst, r.x + 6, r.y + 6, r.w - 12, r.h - 16, 1.8, c);
  iconLine(dst, r.x + 10, b, r.x + 8, b + 5, 1.8, c);
  iconLine(dst, r.x + 8, b + 5, r.x + 15, b, 1.8, c);
  iconLine(dst, mx, r.y + 9, mx, b - 6, 2, colGold);
  vecDrawFilledCircle(dst, float(mx), float(b - 3), 1.3f, colGold, true);
}

void drawWikiPicture(Image& dst, RGBA c, rect r) {
  (void)c;  // always gold
  // The size of r is not used: 16 pixels set in by 7 are centred in a 30 x 30 rectangle.
  drawWikiIcon(dst, colGold, r.x + 7, r.y + 7, 16);
}

void drawMailIcon(Image& dst, RGBA c, rect r) {
  const double x = r.x + 3, y = r.y + 5, w = r.w - 6, h = r.h - 10;
  iconBox(dst, x, y, w, h, 1.8, c);
  iconLine(dst, x, y, x + w / 2, y + 0.58 * h, 1.8, c);
  iconLine(dst, x + w, y, x + w / 2, y + 0.58 * h, 1.8, c);
}

void drawRankIcon(Image& dst, RGBA c, rect r) {
  const double x = r.x + 3, y = r.y + 2, H = r.h - 4, bw = (r.w - 6) / 3;
  // Where each bar's top lies, as a share of H from above, so the smallest number makes the
  // tallest bar: the middle one takes 0.65 of H.
  const double from[3] = {0.55, 0.35, 0.68};
  for (int k = 0; k < 3; ++k) iconBox(dst, x + k * bw, y + from[k] * H, bw, (1 - from[k]) * H, 1.8, c);
  // The star reaches from 0.02 to at most 0.30 of H, which keeps it clear of the middle bar's top
  // at 0.35.
  const double sx = x + 1.5 * bw, sy = y + 0.16 * H, ro = 0.14 * H, ri = 0.45 * ro;
  auto pt = [&](int i) {
    // Points lie 36 degrees apart, alternating between outer and inner radius; the start at -90
    // degrees points up because y grows downwards.
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5, rr = i % 2 ? ri : ro;
    return std::pair{sx + rr * std::cos(a), sy + rr * std::sin(a)};
  };
  // The last line runs to pt(10), a full turn on and again an outer point, which closes the star.
  for (int i = 0; i < 10; ++i) {
    auto [ax, ay] = pt(i);
    auto [bx, by] = pt(i + 1);
    iconLine(dst, ax, ay, bx, by, 1.6, colGold);
  }
}

void drawEmpireIcon(Image& dst, RGBA c, rect r) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  iconLine(dst, x + 6, y + 2, x + 6, y + h - 2, 2, c);
  const double l = x + 7, rr = x + w - 5, t = y + 3, bot = y + 2 + 0.55 * (h - 4);
  // The notch cuts in to 70% of the cloth's width, about halfway down: in a 30 x 30 rectangle it
  // lies at (19.6, 9.28), between edges at 3 and 16.3. The pole closes the cloth's left side, so
  // no line is drawn there.
  const double nx = x + 7 + 0.7 * (w - 12), ny = y + 2 + 0.28 * (h - 4);
  iconLine(dst, l, t, rr, t, 1.8, c);
  iconLine(dst, rr, t, nx, ny, 1.8, c);
  iconLine(dst, nx, ny, rr, bot, 1.8, c);
  iconLine(dst, rr, bot, l, bot, 1.8, c);
  iconLine(dst, x + 2, y + h - 2, x + 10, y + h - 2, 2, c);
}

}  // namespace qm::desk
