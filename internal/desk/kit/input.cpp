/*
 * Turns raw touches, mouse and wheel into one set of answers for widgets. In touch mode tickInput
 * filters the live fingers and stepTouch turns them into a press, long press, scroll or pinch in
 * the shared touch record, which the in... functions then read; otherwise those ask the engine.
 * Wheel movement is summed over ticks for the next drawn frame, and rowScroll and pxScroll turn
 * scrolling into whole steps per widget id.
 */
#include "internal/desk/kit/input.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/input.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr double kTapSlop = 18;                       // device pixels
constexpr auto kLongPress = std::chrono::milliseconds(550);
constexpr double kNotchPx = 28;                       // finger travel of one notch
constexpr double kPinchStep = 0.1398;                 // ln of about 15 % per notch

// Moves the whole notches into wheel and keeps the fraction for later steps. Truncation goes
// towards zero, so 2.5 gives 2 and leaves 0.5, and -1.5 gives -1 and leaves -0.5.
void takeWhole(touchRecord& t) {
  t.wheel = std::trunc(t.wheelRest);
  t.wheelRest -= t.wheel;
}

double dist(int x0, int y0, int x1, int y1) { return std::hypot(double(x1 - x0), double(y1 - y0)); }

// Mode 1 is a press not yet decided, 2 a scroll, 3 a gesture already spent, 4 a press that
// touchGrabFn claimed. A different finger starts afresh except in mode 3, so the finger left over
// from a pair neither clicks nor scrolls.
void oneFinger(touchRecord& t, int64_t id, int x, int y, inputClock::time_point now) {
  t.pairTracking = false;
  if (t.mode == 0 || (id != t.primary && t.mode != 3)) {
    t.primary = id;
    t.mode = 1;
    t.startX = x;
    t.startY = y;
    t.startAt = now;
    t.lastY = y;
    t.wheelRest = 0;
    t.skipClick = false;
    if (touchGrabFn && touchGrabFn(x, y)) {
      t.mode = 4;
      t.just = true;
    }
  }
  t.x = x;
  t.y = y;
  t.pinchD = 0;
  t.down = false;
  bool near = dist(t.startX, t.startY, x, y) <= kTapSlop;
  bool held = now - t.startAt >= kLongPress;
  if (t.mode == 1) {
    if (!near) {
      t.mode = 2;
    } else if (held) {
      t.right = true;
      t.mode = 3;
    }
  }
  if (t.mode == 4) {
    t.down = true;
    if (held && near && !t.skipClick) {
      t.right = true;
      t.skipClick = true;
    }
  }
  if (t.mode == 2) {
    // lastY is still the starting y when mode 1 has just become 2, so the travel within the tap
    // slop is scrolled too and not lost.
    double d = y - t.lastY;
    t.scrollPx = d;
    t.byFinger = true;
    t.wheelRest += d / kNotchPx;
    t.lastY = y;
    takeWhole(t);
  }
}

void noFinger(touchRecord& t) {
  t.wheelRest = 0;
  t.pinchD = 0;
  t.down = false;
  // A later pair must not measure its first movement from an old pair.
  t.pairTracking = false;
  // A tap clicks only when the finger lifts, at the point where it first touched. The press lasts
  // one step, because the next one finds mode 0 and leaves down false.
  if (t.mode == 1) {
    t.x = t.startX;
    t.y = t.startY;
    t.down = true;
    t.just = true;
  }
  t.mode = 0;
}

void twoFingers(touchRecord& t, std::pair<int, int> a, std::pair<int, int> b) {
  if (t.mode == 4) t.skipClick = true;
  t.mode = 3;
  t.down = false;
  int mx = (a.first + b.first) / 2, my = (a.second + b.second) / 2;
  if (touchGrabFn && touchGrabFn(mx, my)) {
    t.x = mx;
    t.y = my;
    double d = dist(a.first, a.second, b.first, b.second);
    // The first step of a pinch only records the distance. The logarithm makes equal ratios give
    // equal notches: from 100 to 200 pixels is ln 2 / 0.1398, about 4.96, so 4 notches now and the
    // rest kept.
    if (t.pinchD > 0 && d > 0) {
      t.wheelRest += std::log(d / t.pinchD) / kPinchStep;
      takeWhole(t);
    }
    t.pinchD = d;
    t.pairTracking = false;
    return;
  }
  t.pinchD = 0;
  double mean = (a.second + b.second) / 2.0;
  if (t.pairTracking) {
    t.scrollPx = mean - t.pairY;
    t.byFinger = true;
    t.wheelRest += t.scrollPx / kNotchPx;
    takeWhole(t);
  }
  t.pairY = mean;
  t.pairTracking = true;
}

}  // namespace

void stepTouch(std::vector<int64_t> ids, const std::function<std::pair<int, int>(int64_t)>& pos,
               inputClock::time_point now) {
  touchRecord& t = touch;
  t.just = t.right = false;
  t.wheel = 0;
  t.scrollPx = 0;
  t.byFinger = false;
  // Sorting keeps the same two fingers as the pair from step to step, whatever order the ids come
  // in; a third finger is ignored.
  std::sort(ids.begin(), ids.end());
  t.fingers = static_cast<int>(ids.size());
  if (ids.empty()) {
    noFinger(t);
  } else if (ids.size() == 1) {
    auto [x, y] = pos(ids[0]);
    oneFinger(t, ids[0], x, y, now);
  } else {
    twoFingers(t, pos(ids[0]), pos(ids[1]));
  }
}

void tickInput() {
  // What widgets answered last tick was last tick's.
  kit.taken.clear();
  if (!touchMode) return;
  tickMobileKeyboard();
  tickNativeEdit();
  // Ids enter liveTouch only when just pressed, so a finger held since before the focus was lost
  // stays ignored until it touches anew.
  if (!engine::isFocused()) liveTouch.clear();
  for (int64_t id : engine::justPressedTouchIDs()) liveTouch.insert(id);
  std::vector<int64_t> now = engine::touchIDs();
  std::erase_if(liveTouch, [&](int64_t id) { return std::find(now.begin(), now.end(), id) == now.end(); });
  std::erase_if(now, [](int64_t id) { return !liveTouch.contains(id); });
  stepTouch(std::move(now), engine::touchPosition, inputClock::now());
}

std::pair<int, int> inCursorPosition() {
  if (touchMode) return {touch.x, touch.y};
  return engine::cursorPosition();
}

bool inMouseDown(int button) {
  if (touchMode) return button == 0 && touch.down;
  if (button < 0 || button > 2) return false;
  return engine::isMouseButtonPressed(static_cast<engine::MouseButton>(button));
}

bool inMouseJustPressed(int button) {
  if (touchMode) return (button == 0 && touch.just) || (button == 2 && touch.right);
  if (button < 0 || button > 2) return false;
  return engine::isMouseButtonJustPressed(static_cast<engine::MouseButton>(button));
}

namespace {

std::pair<double, double> tickWheel() {
  if (touchMode) return {0, touch.wheel};
  auto [x, y] = engine::wheel();
  // The page keeps the wheel to itself in the web build; its notches come here.
  if (webBuild) y += webWheel;
  return {x, y};
}

std::pair<double, double> frameWheel, drawnWheel;  // since the last drawn frame; the one being drawn
bool drawingWheel = false;

}  // namespace

std::pair<double, double> inWheel() { return drawingWheel ? drawnWheel : tickWheel(); }

// Several ticks may pass before a draw; summing them here keeps their notches for wheelDrawBegins,
// which takes the sum and starts a new one.
void wheelTickTaken() {
  const auto [x, y] = tickWheel();
  frameWheel.first += x;
  frameWheel.second += y;
}

void wheelDrawBegins() {
  drawnWheel = frameWheel;
  frameWheel = {};
  drawingWheel = true;
}

void wheelDrawEnds() { drawingWheel = false; }

void webWheelTake() {
  std::lock_guard lock(wheelMu);
  // Notches beyond 3 either way are dropped, not carried over: 5 pending gives 3, then 0.
  webWheel = std::clamp(wheelPending, -3.0f, 3.0f);
  wheelPending = 0;
}

double inScroll(double unit) {
  if (!touchMode || !touch.byFinger) return inWheel().second;
  if (unit <= 0 || touch.scrollPx == 0) return 0;
  // A finger moves content by its own travel: 60 device pixels at scale 2 with rows of 15 make 2
  // rows.
  return touch.scrollPx / uk / unit;
}

namespace {

// Fractions add up per id: 0.6 twice gives 0, then 1 with 0.2 left. A finger resting still keeps
// its fraction; with no finger down it is cleared.
int takeRows(const std::string& id, double s) {
  scrollRows& acc = rowAccs[id];
  if (s == 0) {
    if (touch.fingers == 0) acc.rest = 0;
    return 0;
  }
  double v = acc.rest + s;
  double whole = std::trunc(v);
  acc.rest = v - whole;
  return static_cast<int>(whole);
}

}  // namespace

int rowScroll(const std::string& id, double rowH) { return takeRows(id, inScroll(rowH)); }

// The rest kept here is in pixels but in rows for rowScroll, so one id must not serve both.
int pxScroll(const std::string& id, double notch) { return takeRows(id, inScroll(notch) * notch); }

}  // namespace qm::desk
