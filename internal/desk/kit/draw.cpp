/*
 * Converts between logical coordinates and device pixels by the scale uk: the drawing wrappers
 * multiply positions, sizes and stroke widths before they call the engine, and the cursor
 * functions divide. withMapSpace runs a callback with uk at 1, and withUiSpace, called inside it,
 * brings the interface scale back for a nested callback. Both change the same globals and the
 * caller's w and h, and put them back through scope guards, so the two spaces nest only by
 * callback.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <fmt/core.h>

#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/spritereg.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::pair<int, int> scaledCursor() {
  auto [x, y] = rawCursor ? rawCursor() : inCursorPosition();
  // The inset is logical, so it is scaled and rounded to whole device pixels first: inset 1.25 at
  // uk 2 gives 3, and a raw 10 becomes floor(7 / 2) = 3.
  int p = static_cast<int>(std::round(uInset * uk));
  if (uk == 1) return {x - p, y - p};
  // Flooring keeps the last device pixel of a logical pixel inside it.
  return {static_cast<int>(std::floor((x - p) / uk)), static_cast<int>(std::floor((y - p) / uk))};
}

std::pair<int, int> pointer() { return cursorPos ? cursorPos() : scaledCursor(); }

namespace {

// Scaling the translation along with the matrix makes this the last step of the transform, after
// whatever the caller set up.
void scaleOptions(engine::DrawImageOptions& op) {
  engine::GeoM& m = op.geoM;
  m.a *= uk;
  m.b *= uk;
  m.c *= uk;
  m.d *= uk;
  m.tx *= uk;
  m.ty *= uk;
}

// Icons and badges only: frames, backdrops and stretched pieces are the
// ground other things are drawn on, not things that may collide.
void notePicture(const Image& dst, const Image& img, const engine::DrawImageOptions& op) {
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  // All four corners are needed, since a rotation or flip can make any of them the extreme.
  for (auto [cx, cy] : {std::pair{0, 0}, {img.width(), 0}, {0, img.height()}, {img.width(), img.height()}}) {
    auto [px, py] = op.geoM.apply(cx, cy);
    x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
  }
  // op already carries the scale here, so dividing by uk gives the box in logical units.
  rect box{x0 / uk, y0 / uk, (x1 - x0) / uk, (y1 - y0) / uk};
  if (box.w < 8 || box.h < 8 || box.w > 80 || box.h > 80) return;
  noteLayout(layoutNote::picture, box, clipOf(dst), fmt::format("picture {:.0f}x{:.0f}", box.w, box.h));
}

}  // namespace

// A caller's op is changed in place when uk is not 1, so build it anew for each draw: at uk 2 a tx
// of 5 becomes 10, and 20 if passed again.
void drawImg(Image& dst, const Image& img, engine::DrawImageOptions* op) {
  engine::DrawImageOptions fresh;
  if (!op) op = &fresh;
  if (uk != 1) {
    scaleOptions(*op);
    op->filter = engine::Filter::linear;
  }
  spriteNote(dst, img, *op);
  if (layoutNotes) notePicture(dst, img, *op);
  dst.drawImage(img, *op);
}

void drawImgGrey(Image& dst, const Image& img, const engine::ColorM& cm, engine::DrawImageOptions* op) {
  engine::DrawImageOptions fresh;
  if (!op) op = &fresh;
  if (uk != 1) scaleOptions(*op);
  dst.drawImageColorM(img, cm, *op);
}

Image subImg(const Image& dst, engine::IntRect r) {
  if (uk != 1) {
    auto s = [](int v) { return static_cast<int>(std::round(v * uk)); };
    int x0 = s(r.x0), y0 = s(r.y0), x1 = s(r.x1), y1 = s(r.y1);
    // Edges are rounded one by one, not the size, so neighbouring rectangles still meet; min and
    // max put reversed corners in order.
    r = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  }
  return dst.subImage(r);
}

void vecDrawFilledCircle(Image& dst, float cx, float cy, float r, RGBA c, bool aa) {
  float k = static_cast<float>(uk);
  engine::fillCircle(dst, cx * k, cy * k, r * k, c, aa);
}

void vecStrokeCircle(Image& dst, float cx, float cy, float r, float w, RGBA c, bool aa) {
  float k = static_cast<float>(uk);
  engine::Path p;
  p.arc(cx * k, cy * k, r * k, 0, 2 * std::numbers::pi_v<float>);
  p.close();
  engine::StrokeOptions so;
  // The stroke width scales too, or outlines would look thinner as uk grows.
  so.width = w * k;
  engine::strokePath(dst, p, so, c, aa);
}

void vecStrokeLine(Image& dst, float x0, float y0, float x1, float y1, float w, RGBA c, bool aa) {
  float k = static_cast<float>(uk);
  engine::strokeLine(dst, x0 * k, y0 * k, x1 * k, y1 * k, w * k, c, aa);
}

void vecDrawFilledRect(Image& dst, float x, float y, float w, float h, RGBA c, bool aa) {
  float k = static_cast<float>(uk);
  engine::fillRectV(dst, x * k, y * k, w * k, h * k, c, aa);
}

void vecStrokeRect(Image& dst, float x, float y, float w, float h, float strokeW, RGBA c, bool aa) {
  float k = static_cast<float>(uk);
  engine::strokeRectV(dst, x * k, y * k, w * k, h * k, strokeW * k, c, aa);
}

// ---- map space and UI space ----

namespace {

struct uiState {
  int w = 0, h = 0;
  double k = 1;
  pendingClickState click;
};

// Set while map space is active: the interface state to return to.
uiState* uiSaved = nullptr;

// Restores on every way out of a space, a throw included.
template <class F>
struct onExit {
  F f;
  ~onExit() { f(); }
};
template <class F>
onExit(F) -> onExit<F>;

}  // namespace

void withMapSpace(int& w, int& h, int nw, int nh, const std::function<void()>& f) {
  // At scale 1 both spaces coincide: only the depth is counted, and w, h and the click stay as
  // they are.
  if (uk == 1) {
    ++mapSpaceDepth;
    onExit leave{[] { --mapSpaceDepth; }};
    f();
    return;
  }
  ++mapSpaceDepth;
  onExit leave{[] { --mapSpaceDepth; }};
  uiState saved{w, h, uk, pendingClick};
  int mw = nw, mh = nh;
  if (mw <= 0 || mh <= 0) {
    mw = w;
    mh = h;
  }
  uiState* prev = uiSaved;
  // saved lives in this stack frame, so uiSaved may point to it only until restore runs.
  uiSaved = &saved;
  onExit restore{[&] {
    w = saved.w;
    h = saved.h;
    uk = saved.k;
    pendingClick = saved.click;
    uiSaved = prev;
  }};
  w = mw;
  h = mh;
  uk = 1;
  // With uk at 1 the click must be in raw coordinates, or hits would be tested against the wrong
  // place.
  pendingClick.x = pendingClickRaw.x;
  pendingClick.y = pendingClickRaw.y;
  f();
}

void withUiSpace(int& w, int& h, const std::function<void()>& f) {
  const int depth = mapSpaceDepth;
  mapSpaceDepth = 0;
  onExit back{[depth] { mapSpaceDepth = depth; }};
  // Without a saved interface state, or with a scale already active, there is nothing to switch
  // and f runs as things stand.
  if (!uiSaved || uk != 1) {
    f();
    return;
  }
  uiState* rec = uiSaved;
  uiState mapState{w, h, 1, pendingClick};
  onExit restore{[&] {
    w = mapState.w;
    h = mapState.h;
    uk = 1;
    pendingClick = mapState.click;
    uiSaved = rec;
  }};
  w = rec->w;
  h = rec->h;
  uk = rec->k;
  pendingClick = rec->click;
  // Cleared so that a nested withUiSpace runs its callback directly, while a nested withMapSpace
  // can record a state of its own.
  uiSaved = nullptr;
  f();
}

void kitLog(std::string_view line) {
  if (logHook) {
    logHook(line);
    return;
  }
  // Written by length, as a string_view need not end in a zero byte; an empty line still prints a
  // newline.
  std::fwrite(line.data(), 1, line.size(), stderr);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace qm::desk
