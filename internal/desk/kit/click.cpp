/*
 * Keeps one mouse press per frame and lets widgets test themselves against it while they draw.
 * captureClick stores the press in pendingClick, clicked and clickedIn compare rectangles with it,
 * and endFrame forgets it. A hit does not use the press up, so overlapping widgets can all react
 * until someone clears pendingClick.ok. The same tests collect rectangles in shieldCur, which
 * endShieldFrame turns into the finished list that shieldCovers reads.
 */
#include <algorithm>
#include <tuple>

#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

namespace {

// Full-screen rectangles are left out of the shield, so that a backdrop
// widget does not hide the whole map from the pointer.
void fileShield(rect r) {
  if (r.w <= 0 || r.h <= 0) return;
  // Both limits must be exceeded: 2400x1300 is left out, but 2400x1000 is filed, and so is exactly
  // 2000x1200.
  if (r.w > 2000 && r.h > 1200) return;
  shieldCur.push_back(r);
}

}  // namespace

// Tells whether the pending click belongs to the open drop-down list, so that widgets beneath it
// stay quiet. A set dropID is not enough: its entry in kit.open must also be true. The lookup uses
// find, which adds no entry.
bool clickOnOpenList() {
  if (dropID.empty()) return false;
  auto it = kit.open.find(dropID);
  if (it == kit.open.end() || !it->second) return false;
  return pendingClick.ok && dropList.has(pendingClick.x, pendingClick.y);
}

void captureClick() {
  // Without a new press, a click that is already pending stays as it was.
  if (!inMouseJustPressed(0)) return;
  std::tie(pendingClick.x, pendingClick.y) = pointer();
  std::tie(pendingClickRaw.x, pendingClickRaw.y) = rawCursor ? rawCursor() : inCursorPosition();
  pendingClick.ok = true;
}

bool clicked(rect r) {
  if (clickOnOpenList()) return false;
  bool hit = pendingClick.ok && r.has(pendingClick.x, pendingClick.y);
  if (hit && clickHook) clickHook(r);
  fileShield(r);
  noteLayout(layoutNote::widget, r, widgetClip ? *widgetClip : rect{-1e6, -1e6, 2e6, 2e6}, "widget");
  return hit;
}

void endFrame() {
  // This must run before the resets below, which wipe the click, the focus rectangles and
  // keepFocus.
  if (pendingClick.ok) kit.releaseFocusAfterClick(pendingClick.x, pendingClick.y);
  if (!kit.focus.empty()) {
    auto it = kit.focusRects.find(kit.focus);
    if (it != kit.focusRects.end()) kit.lastFocusRect = it->second;
  }
  kit.focusRects.clear();
  kit.keepFocus = false;
  pendingClick = {};
  publishBoxesNow();
  endChartFrame();
}

void shield(rect r) { fileShield(r); }

bool clickedIn(rect r, rect clip) {
  double x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
  double x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
  // Only the visible part is filed: r {0,0,20,20} in clip {10,0,50,50} gives {10,0,10,20}, and no
  // overlap files nothing.
  if (x1 > x0 && y1 > y0) fileShield({x0, y0, x1 - x0, y1 - y0});
  bool hit = pendingClick.ok && r.has(pendingClick.x, pendingClick.y) && clip.has(pendingClick.x, pendingClick.y);
  if (hit && clickHook) clickHook(r);
  noteLayout(layoutNote::widget, r, clip, "widget");
  return hit;
}

void endShieldFrame(const void* owner) {
  shieldPrev = std::move(shieldCur);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
  // frame collects.
  shieldCur.clear();
  shieldOwner = owner;
}

bool shieldCovers(const void* owner, int x, int y) {
  if (owner == nullptr || owner != shieldOwner) return false;
  for (const rect& r : shieldPrev) {
    if (r.has(x, y)) return true;
  }
  return false;
}

bool buttonColored(Image& dst, rect r, std::string_view label, bool enabled, RGBA normal, RGBA hover) {
  // A skin's look of the button's element comes before every built-in look.
  std::string_view element = normal == colButton       ? "ui.button"
                             : normal == colMainButton ? "ui.button.main"
                             : normal == colRed        ? "ui.button.warning"
                                                       : "";
  if (!element.empty()) {
    skinHit s = skinButton(dst, r, label, enabled, element, false);
    if (s.drawn) return s.hit;
  }
  // Colours are compared by value, so a caller's copy of colButton still
  // gets the metal look.
  if (phoneStyle) {
    if (normal == colButton) return bronzeButton(dst, r, label, enabled, false, false);
    if (normal == colMainButton) return bronzeButton(dst, r, label, enabled, true, false);
    if (normal == colRed && deskFrames) {
      bool hit = bronzeButton(dst, r, label, enabled, false, false);
      // The translucent red goes over the finished bronze button, inset by 3 on each side so that
      // its rim keeps its colour.
      if (enabled) fillRect(dst, r.x + 3, r.y + 3, r.w - 6, r.h - 6, {112, 16, 12, 120});
      return hit;
    }
  }
  auto [mx, my] = pointer();
  RGBA fill = enabled && r.has(mx, my) ? hover : normal;
  if (!enabled) fill = colPanel2;
  fillRect(dst, r.x, r.y, r.w, r.h, fill);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  auto [shown, size] = fitLabel(label, 16, 12, r.w);
  drawText(dst, shown, r.x + (r.w - textWidth(shown, size)) / 2, r.y + (r.h - size - 2) / 2, size,
           enabled ? colText : colDim);
  // Called for a disabled button too, so its rectangle still enters the shield; the enabled test
  // below then withholds the sound and the answer.
  bool hit = clicked(r);
  if (enabled && hit) {
    if (soundHook) soundHook(1);
    return true;
  }
  return false;
}

bool button(Image& dst, rect r, std::string_view label, bool enabled) {
  return buttonColored(dst, r, label, enabled, colButton, colButtonH);
}

bool greenButton(Image& dst, rect r, std::string_view label, bool enabled) {
  return buttonColored(dst, r, label, enabled, colMainButton, colMainButtonH);
}

bool redButton(Image& dst, rect r, std::string_view label, bool enabled) {
  return buttonColored(dst, r, label, enabled, colRed, colRedHover);
}

}  // namespace qm::desk
