/*
 * Lays out and draws a scrolling pane anew each frame, with cy and cx as the running position
 * inside it. beginPane applies the wheel and the scroll bar, widgets take their room through place
 * or textBlockW, and end stores the content height in the kit's scroll state. The next beginPane
 * for the same id limits scrolling by that stored height, so begin and end belong in pairs. Things
 * outside the view still advance the position but are not drawn. Wrapped text is kept in a cache
 * on the kit and shared by the text widgets.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/emoji.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr double kNotch = 54;  // logical pixels a wheel notch scrolls a pane

bool asciiOnly(std::string_view s) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

pane beginPane(Image& dst, const std::string& id, rect r) {
  pane p;
  p.id = id;
  p.r = r;
  p.sc = &kit.scroll(id);
  p.dst = subImg(dst, {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.x + r.w),
                       static_cast<int>(r.y + r.h)});
  // Leaves 14 at the left, where place starts a row, and 22 at the right: a pane 236 wide has 200
  // for content.
  p.w = r.w - 36;
  p.cy = 12;
  p.kind = kit.section;
  auto [mx, my] = pointer();
  if (r.has(mx, my) && !kit.modalOn()) p.sc->y -= inScroll(kNotch) * kNotch;
  p.sc->y = scrollBarInput("pane:" + id, r, p.sc->y, p.sc->h, r.h, false);
  // Uses the height stored by the last end. Content of 512 in a view of 100 scrolls to 412 at
  // most; the inner max keeps the upper limit from going below 0 when the content is shorter than
  // the view.
  p.sc->y = std::clamp(p.sc->y, 0.0, std::max(0.0, p.sc->h - r.h));
  return p;
}

void pane::end() {
  if (autoBox) {
    boxMark m = *autoBox;
    // Cleared before endBox runs, so the box is not still marked as open during the call.
    autoBox.reset();
    endBox(m);
  }
  nl();
  // Adds a bottom margin equal to the 12 that cy starts with.
  sc->h = cy + 12;
  drawPaneScrollBar(dst, r, sc->h, r.h, sc->y);
}

rect pane::place(double iw, double ih) {
  // Breaks the row when the item would pass the right edge. An item wider than the pane stays
  // where it is if it comes first, as a new row would not help it.
  if (cx > 0 && cx + iw > w) {
    cy += rowH + 6;
    cx = 0;
    rowH = 0;
    rowBox = false;
  }
  double x = r.x + 14 + ind + cx;
  double y = r.y + cy - sc->y + dy;
  // dy shifts one item only and is used up here.
  dy = 0;
  // On a row with a stacked input, a low item is centred on the input's box and not on its label
  // above.
  if (rowBox && ih < inputCellH - 20) y += inputBoxH / 2 + inputLabelH - ih / 2;
  cx += iw + (tight ? 5 : 8);
  rowH = std::max(rowH, ih);
  return {x, y, iw, ih};
}

void pane::nl() {
  // Nothing happens on an empty row, so widgets can call nl first without adding space twice.
  if (cx > 0 || rowH > 0) {
    cy += rowH + 6;
    cx = 0;
    rowH = 0;
    rowBox = false;
  }
}

void pane::gap(double n) {
  nl();
  cy += n;
}

rect pane::abs(double x, double y, double bw, double bh) const {
  return {x + r.x + 14 + ind, y + r.y + cy - sc->y, bw, bh};
}

bool pane::vis(rect rr) const { return r.y < rr.y + rr.h && rr.y < r.y + r.h; }

bool pane::hit(rect rr) {
  if (kit.modalOn()) return false;
  // Set just for the clicked call: it points into this pane, which may be gone by the time another
  // widget is tested.
  widgetClip = &r;
  const bool hitNow = clicked(rr);
  widgetClip = nullptr;
  if (!hitNow) return false;
  // A widget may stick out of the view when scrolled, and a click on that hidden part does not
  // count.
  if (!r.has(pendingClick.x, pendingClick.y)) return false;
  kit.consumed = true;
  return true;
}

rect pane::textBlockW(std::string_view t, double size, RGBA c, double width) {
  nl();
  // Map links and spaced pairs take one written form before wrapping.
  std::string norm;
  if (t.find("qm://map?") != std::string_view::npos || t.find('{') != std::string_view::npos) {
    // t becomes a view into norm, so norm has to live until the end of the function.
    norm = normCoords(t);
    t = norm;
  }
  wrappedText& wt = wrapEntry(t, size, width);
  double x = r.x + 14 + ind;
  double top = r.y + cy - sc->y;
  double plain = size + 5;
  // A fresh cache entry has no heights yet. They are measured once and kept with the lines; at
  // size 14 an ASCII line is 19 high without being measured.
  if (wt.heights.size() != wt.lines.size()) {
    wt.heights.clear();
    double sum = 0;
    for (const std::string& line : wt.lines) {
      wt.heights.push_back(asciiOnly(line) ? plain : lineHeight(line, size));
      sum += wt.heights.back();
    }
    wt.height = sum;
  }
  // A block wholly above or below the pane draws nothing: its height is enough.
  if (top + wt.height <= r.y || top >= r.y + r.h) {
    cy += wt.height + 2;
    return {x, top, w, wt.height};
  }
  double y = top;
  bool live = !kit.modalOn();
  coordHit go;
  for (size_t i = 0; i < wt.lines.size(); ++i) {
    const double lh = wt.heights[i];
    if (r.y < y + lh && y < r.y + r.h) {
      // A line made taller by its characters has its text centred in the extra height.
      coordHit h = drawRichLine(dst, wt.lines[i], c, live, x, y + (lh - plain) / 2, size, r);
      if (h.hit) go = h;
    }
    y += lh;
  }
  double h = y - top;
  cy += h + 2;
  // After the loop: the hook may move the map and empty the wrap cache.
  if (go.hit) {
    kit.consumed = true;
    // Called through a copy, so the hook may replace coordGo while it runs.
    if (auto f = coordGo) f(go.x, go.y);
  }
  return {x, top, w, h};
}

rect pane::textBlock(std::string_view t, double size, RGBA c) { return textBlockW(t, size, c, w); }
rect pane::text(std::string_view t, double size, RGBA c) { return textBlockW(t, size, c, w); }
void pane::body(std::string_view t) { textBlockW(t, 14, colText, w); }
void pane::good(std::string_view t) { textBlockW(t, 14, colGood, w); }
void pane::bad(std::string_view t) { textBlockW(t, 14, colBad, w); }

void pane::dim(std::string_view t) {
  if (touchMode) {
    textBlockW(lang::mouseToFinger(t), 13, colDim, w);
  } else {
    textBlockW(t, 13, colDim, w);
  }
}

void pane::h2(std::string_view t) {
  gap(4);
  textBlockW(t, 24, colGold, w);
}

void pane::h3(std::string_view t) { h3W(t, w); }

void pane::h3W(std::string_view t, double width) {
  // When autoNode returns true the heading is not drawn as text here.
  if (autoNode(t)) return;
  gap(10);
  textBlockW(t, 17, colGold, width);
}

void pane::status(std::string_view t, bool isBad) {
  if (t.empty()) return;
  textBlockW(t, 14, isBad ? colBad : colGood, w);
}

void pane::message(std::string_view t, RGBA c, double size) {
  nl();
  // One plain line of size 14 and the block's gap after it (textBlockW).
  const double room = 14 + 5 + 2;
  const double before = cy;
  if (!t.empty()) textBlockW(t, size, c, w);
  // Reserves 21 even for an empty text. A single line of size 13 needs 20 and is raised to 21,
  // while two lines of size 14 take 40 and push the content down.
  cy = std::max(cy, before + room);
}

void pane::tagRow(std::string_view t, RGBA c, bool shown) {
  nl();
  if (!shown) {
    // A tag's height and the row's gap (nl).
    cy += 22 + 6;
    return;
  }
  tag(t, c);
  nl();
}

// The key sits beside the first value line in a column of 170, and the value wraps in w - 178.
// Three lines take 3 * 19 + 3 = 60.
void pane::kv(std::string_view key, std::string_view value) {
  nl();
  const std::vector<std::string>& lines = wrapCached(value, 14, w - 178);
  double x = r.x + 14 + ind;
  double top = r.y + cy - sc->y;
  for (size_t i = 0; i < lines.size(); ++i) {
    double y = top + 19 * static_cast<double>(i);
    if (!(r.y < y + 19 && y < r.y + r.h)) continue;
    if (i == 0) drawText(dst, fit(key, 13, 164), x, y + 1, 13, colDim);
    drawText(dst, lines[i], x + 170, y, 14, colText);
  }
  cy += 19 * static_cast<double>(lines.size()) + 3;
}

void pane::tag(std::string_view t, RGBA c) {
  rect b = place(textWidth(t, 12) + 14, 22);
  if (!vis(b)) return;
  strokeRect(dst, b.x, b.y, b.w, b.h, 1, c);
  drawText(dst, t, b.x + 7, b.y + 4, 12, c);
}

void pane::label(std::string_view t, RGBA c) {
  double tw = textWidth(t, 14);
  // On touch, a label too wide for the pane is wrapped, each line on its own row; otherwise it
  // stays one line.
  if (touchMode && tw + 4 > w) {
    nl();
    // Copy: the cache may be emptied while the lines are drawn.
    std::vector<std::string> lines = wrapCached(t, 14, w - 4);
    for (const std::string& line : lines) {
      rect b = place(textWidth(line, 14) + 4, 24);
      if (vis(b)) drawText(dst, line, b.x, b.y + 3, 14, c);
      nl();
    }
    return;
  }
  rect b = place(tw + 4, 24);
  if (vis(b)) drawText(dst, t, b.x, b.y + 3, 14, c);
}

wrappedText& wrapEntry(std::string_view t, double size, double width) {
  const int w = static_cast<int>(width);
  // hideOn is part of the key, so lines wrapped with the switch on are not handed out when it is
  // off. The view avoids building a string for a lookup that hits.
  const wrapKeyView key{t, size, w, hideOn, wrapHash(t, size, w, hideOn)};
  auto it = kit.wrap.find(key);
  if (it != kit.wrap.end()) return it->second;
  wrappedText made;
  made.lines = wrap(t, size, width);
  // The reference points into kit.wrap and is good until the cache is emptied.
  return kit.wrap.emplace(wrapKey{std::string(t), size, w, hideOn, key.hash}, std::move(made)).first->second;
}

const std::vector<std::string>& wrapCached(std::string_view t, double size, double width) {
  return wrapEntry(t, size, width).lines;
}

std::string fit(std::string_view t, double size, double width) {
  // Masked before measuring, so the width and the cut both apply to what will be shown.
  std::string s = mask(t);
  if (textWidth(s, size) <= width) return s;
  std::vector<size_t> at = utf8::starts(s);
  // at.size() - 1 runes; drop from the end while more than one is left.
  size_t n = at.size() - 1;
  // Cuts at character starts and keeps at least one character, even if that one is too wide.
  while (n > 1) {
    --n;
    if (textWidth(std::string_view(s).substr(0, at[n]), size) <= width) break;
  }
  return s.substr(0, at[n]);
}

double fitSize(std::string_view t, double width, double size) {
  while (textWidth(t, size) > width && size > 9) size -= 1;
  // Goes down in steps of 1 and stops at 9 for whole sizes, so the text can still be wider than
  // width.
  return size;
}

bool blinkOn() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // On for the first half of each second and off for the other. Going by the system clock keeps
  // all callers in step.
  return (ms / 500) % 2 == 0;
}

void drawIconAt(Image& dst, const Image* icon, double x, double y) {
  // The width check also guards the division below.
  if (!icon || !*icon || icon->width() <= 0) return;
  double s = 20.0 / icon->width();
  engine::DrawImageOptions op;
  // Scaled before it is moved, so x and y are not scaled. An icon 40 wide gets 0.5, and its height
  // follows in proportion.
  op.geoM.scale(s, s);
  op.geoM.translate(x, y);
  op.filter = engine::Filter::linear;
  drawImg(dst, *icon, &op);
}

}  // namespace qm::desk
