// The action column's elements of the panel cursor: headings, notes, bars
// and rows of buttons, in the game's bronze look or the console's flat look.
#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {
constexpr RGBA kUnavailable{51, 47, 40, 255};
}  // namespace

void panel::heading(std::string_view text) {
  y += 8;
  kit.note(text, {x, y, w, 22});
  if (shows(y, 22)) {
    drawText(dst, text, x, y, 15, colGold);
    fillRect(dst, x, y + 21, w, 1, colLine);
  }
  // With the 8 px above this makes 36, added whether or not anything was drawn; the rule lies on
  // the last row of the 22 px text band.
  y += 28;
}

void panel::note(std::string_view text, RGBA colour) {
  const std::vector<std::string>& lines = wrapCached(text, 13, w);
  kit.note(text, {x, y, w, 17 * double(lines.size())});
  for (const std::string& l : lines) {
    if (shows(y, 17)) drawText(dst, l, x, y, 13, colour);
    y += 17;
  }
}

void panel::barTint(std::string_view label, RGBA fill, double frac) {
  // NaN is made 0 first, because std::clamp compares false with it and would hand it on as the
  // bar's width.
  frac = std::clamp(std::isnan(frac) ? 0.0 : frac, 0.0, 1.0);
  kit.note(label, {x, y, w, 18});
  if (shows(y, 20)) {
    fillRect(dst, x, y, w, 18, colBG);
    if (frac > 0) fillRect(dst, x, y, w * frac, 18, fill);
    strokeRect(dst, x, y, w, 18, 1, colLine);
    drawText(dst, label, x + (w - textWidth(label, 12)) / 2, y + 2, 12, colText);
  }
  y += 24;
}

int panel::buttons(const std::vector<std::string>& labels, const std::vector<bool>& enabled) {
  const double h = phoneStyle ? 46 : 30;
  const double top = y;
  // The cursor moves before the early return, so a hidden row takes the same height as a drawn
  // one.
  y += h + 8;
  const size_t n = labels.size();
  if (n == 0 || !shows(top, h + 4)) return -1;
  // n is at least 1 here. Three buttons in 280 px share what two 6 px gaps leave: (280 - 12) / 3,
  // about 89.3 each.
  const double bw = (w - double(n - 1) * 6) / double(n);
  const auto [px, py] = pointer();
  int hit = -1;
  for (size_t i = 0; i < n; ++i) {
    const rect r{x + double(i) * (bw + 6), top, bw, h};
    // A label without an entry in enabled counts as disabled.
    const bool on = i < enabled.size() && enabled[i];
    // Disabled buttons are marked and noted too, with the same rectangle that is drawn and
    // clicked.
    if (s && sceneTutMark) sceneTutMark(*s, "btn:" + labels[i], r);
    kit.note(labels[i], r);
    const int left = int(std::floor(r.x)), t = int(std::floor(r.y)), b = int(std::floor(r.y + r.h));
    const bool inX = left >= clip.x && left < clip.x + clip.w;
    const bool inY = (t >= clip.y && t < clip.y + clip.h) || (b >= clip.y && b < clip.y + clip.h);
    if (inX && inY) {
      const bool over = r.has(px, py) && clip.has(px, py);
      if (phoneStyle) {
        plate(dst, r, on, over && on);
      } else {
        fillRect(dst, r.x, r.y, r.w, r.h, !on ? kUnavailable : over ? colButtonH : colButton);
        strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
      }
      const std::string l = fit(labels[i], 15, r.w - 8);
      drawText(dst, l, r.x + (r.w - textWidth(l, 15)) / 2, top + (h - 17) / 2, 15, on ? colText : colDim);
    }
    // The first enabled button clicked wins. This runs outside the drawing test above, so the clip
    // is passed along to bound the click.
    if (on && hit < 0 && clickedIn(r, clip)) hit = int(i);
  }
  return hit;
}

}  // namespace qm::desk
