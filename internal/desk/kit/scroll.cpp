/*
 * Turns pointer input into a scroll offset and paints the bar that shows it. scrollBarInput
 * gathers one frame's mouse record, turns a pending click on the strip into a press, and hands it
 * to the state kept under the view's id. The caller holds the offset and passes it in again each
 * frame. Hit testing and painting share thumbOf, so they agree on where the thumb is.
 */
#include "internal/desk/kit/scroll.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/input.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr double kBarW = 7.5;

}  // namespace

rect thumbOf(rect v, double off, double total, double visible) {
  double th = total > 0 ? v.h * visible / total : v.h;
  // The view height wins over the minimum: a view 20 high gets a thumb of 20 and no travel.
  th = std::min(std::max(30.0, th), v.h);
  double top = v.y;
  if (total > visible) top += std::clamp(off / (total - visible), 0.0, 1.0) * (v.h - th);
  return {v.x + v.w - kBarW, top, kBarW, th};
}

double sbarState::step(const sbarMouse& m, rect v, double off, double total, double visible, bool integral,
                       bool active) {
  double room = total - visible;
  // Past this point room and v.h are positive, which the divisions and the clamps below rely on.
  if (room <= 0 || v.h <= 0) {
    drag = mid = false;
    f = last = 0;
    return 0;
  }
  bool changed = integral ? (std::trunc(off) != std::trunc(last) || std::abs(off - f) >= 1)
                          : std::abs(off - last) > 0.01;
  // An offset the caller moved itself replaces the kept one, so a pan goes on from there.
  if (changed) f = off;
  if (!active) {
    drag = mid = false;
    f = last = off;
    return off;
  }

  bool moved = false;
  if (!m.left) drag = false;
  rect th = thumbOf(v, f, total, visible);
  if (m.leftNew) {
    drag = true;
    // On the thumb the grab point stays under the pointer; elsewhere the
    // thumb's middle jumps to it.
    grab = (m.y >= th.y && m.y < th.y + th.h) ? m.y - th.y : th.h / 2;
  }
  // A thumb that fills the view has no travel to divide by.
  if (drag && m.left && th.h < v.h) {
    f = std::clamp((m.y - grab - v.y) / (v.h - th.h), 0.0, 1.0) * room;
    moved = true;
  }

  if (!m.mid) {
    mid = false;
  } else if (mid) {
    // The content follows the pointer.
    f += visible * (lastY - m.y) / v.h;
    lastY = m.y;
    moved = true;
  } else if (v.has(m.x, m.y)) {
    // The first frame only notes the pointer; later ones pan even when it has left the view.
    mid = true;
    lastY = m.y;
  }

  if (!moved) f = off;
  f = std::clamp(f, 0.0, room);
  last = f;
  return integral ? std::floor(f + 0.5) : f;
}

double pageKeyScroll(double page) {
  if (kit.modalOn()) return 0;
  double d = 0;
  if (keyJust(engine::Key::PageDown)) d += page;
  if (keyJust(engine::Key::PageUp)) d -= page;
  return d;
}

double scrollBarInput(const std::string& id, rect v, double off, double total, double visible, bool integral) {
  auto [px, py] = pointer();
  sbarMouse m{px, py, inMouseDown(0), false, inMouseDown(1)};
  rect strip{v.x + v.w - sbarStrip, v.y, sbarStrip, v.h};
  if (pendingClick.ok && total > visible && strip.has(pendingClick.x, pendingClick.y) && !clickOnOpenList()) {  // the list's, not the bar's
    // The bar is grabbed where the click fell, even if the pointer reads elsewhere by now.
    m.x = pendingClick.x;
    m.y = pendingClick.y;
    m.leftNew = true;
    m.left = true;  // the press that made the click is the button held now
  }
  sbarState& st = sbars[id];
  double out = st.step(m, v, off, total, visible, integral, !kit.modalOn());
  // Under a modal step leaves drag false, so the click stays pending.
  if (m.leftNew && st.drag) pendingClick.ok = false;
  return out;
}

void drawScrollBar(Image& dst, rect v, double off, double total, double visible) {
  if (total <= visible || v.h <= 0) return;
  rect track{v.x + v.w - kBarW, v.y, kBarW, v.h};
  if (!skinBox(dst, track, "ui.scrollbar.track", "normal")) fillRect(dst, track.x, track.y, track.w, track.h, colPanel2);
  rect th = thumbOf(v, off, total, visible);
  if (!skinBox(dst, th, "ui.scrollbar.thumb", "normal")) fillRect(dst, th.x, th.y, th.w, th.h, colLine);
}

void drawPaneScrollBar(Image& dst, rect r, double contentH, double viewH, double offset) {
  drawScrollBar(dst, r, offset, contentH, viewH);
}

}  // namespace qm::desk
