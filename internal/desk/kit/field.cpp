#include <cmath>

#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/kit/mask.h"

namespace qm::desk {

namespace {

std::string join(const std::vector<std::string>& rs, int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i) s += rs[i];
  return s;
}

// The field's box: the skin's "ui.input" look when it has one, else the
// built-in fill and outline.
void fieldBox(Image& dst, rect r, bool focused) {
  if (skinBox(dst, r, "ui.input", focused ? "focused" : "normal")) return;
  fillRect(dst, r.x, r.y, r.w, r.h, colBG);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, focused ? colGold : colLine);
}

}  // namespace

void field::update() {
  if (!focused) return;
  ed.keys(value, editOpts{max, false, masked, nullptr});
  if (nativeBlurTaken()) {
    focused = false;
    if (kit.focus == id) kit.focus.clear();
  }
}

void field::draw(Image& dst, rect r, bool blink) {
  // A field always shows its real value, whatever the console's hide switch.
  auto noMask = withMask(false);
  if (focused && !id.empty()) kit.noteFocus(id, r);
  // The web page lays its own box over this one for typing.
  if (webBuild) boxRects.push_back(r);
  drawText(dst, label, r.x, r.y - 20, 13, colDim);
  fieldBox(dst, r, focused);

  // Other code may have replaced the value: the caret then goes to its end.
  ed.follow(value);
  int count = utf8::count(value);

  std::vector<std::string> shown;
  shown.reserve(count);
  if (masked) {
    shown.assign(count, "*");
  } else {
    std::vector<size_t> at = utf8::starts(value);
    for (int i = 0; i < count; ++i) shown.push_back(value.substr(at[i], at[i + 1] - at[i]));
  }
  double textX = r.x + 8;
  if (focused) {
    ed.mouse(r, shown, [&](double x, double) { return indexAtX(shown, 16, x - textX + ed.scrollX); });
  }

  double caretX = textWidth(join(shown, 0, ed.caret), 16);
  double room = r.w - 16;
  if (caretX < ed.scrollX) ed.scrollX = caretX;
  if (caretX > ed.scrollX + room - 2) ed.scrollX = caretX - room + 2;
  std::string all = join(shown, 0, count);
  if (textWidth(all, 16) <= room || ed.scrollX < 0) ed.scrollX = 0;

  Image clip = subImg(dst, {static_cast<int>(r.x + 1), static_cast<int>(r.y + 1), static_cast<int>(r.x + r.w - 1),
                            static_cast<int>(r.y + r.h - 1)});
  if (focused && ed.caret != ed.anchor) {
    int lo = std::min(ed.caret, ed.anchor), hi = std::max(ed.caret, ed.anchor);
    double x0 = textX + textWidth(join(shown, 0, lo), 16) - ed.scrollX;
    fillRect(clip, x0, r.y + 5, textWidth(join(shown, lo, hi), 16), r.h - 10, colSelect);
  }
  if (all.empty() && !hint.empty())
    drawText(clip, hint, textX, r.y + (r.h - 18) / 2, 16, colDim);
  else
    drawText(clip, all, textX - ed.scrollX, r.y + (r.h - 18) / 2, 16, colText);
  if (focused && blink) fillRect(clip, textX + caretX - ed.scrollX, r.y + 6, 1, r.h - 12, colGold);
}

}  // namespace qm::desk
