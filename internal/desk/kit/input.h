// The kit's input layer: widgets and scenes ask here for the pointer, the
// buttons, the wheel and the scroll amount. On the desktop it passes the
// engine's mouse through; in touch mode it turns fingers into the same
// vocabulary once per tick: a tap is a primary press at the tap's point, a
// long press a secondary press, a drag wheel notches and pixels, a pinch on
// a claimed area zoom notches, and a claimed touch a held primary button.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qm::desk {

using inputClock = std::chrono::steady_clock;

// The one touch record, rewritten every tick in touch mode. Points are device pixels.
struct touchRecord {
  int x = 0, y = 0;       // the touch point (a claimed pinch: the fingers' midpoint)
  bool down = false;      // primary button held this tick
  bool just = false;      // primary button pressed this tick
  bool right = false;     // secondary button pressed this tick (long press)
  double wheel = 0;       // wheel notches of this tick
  int fingers = 0;
  int mode = 0;           // 0 none, 1 possible tap, 2 finger scroll, 3 long press or two fingers, 4 claimed
  int64_t primary = 0;    // the finger that started the single-finger touch
  int startX = 0, startY = 0;
  inputClock::time_point startAt{};
  bool skipClick = false; // a claimed touch's release must not count as a click
  double pinchD = 0;
  double lastY = 0;
  double pairY = 0;
  bool pairTracking = false;
  double wheelRest = 0;
  double scrollPx = 0;    // vertical finger movement this tick
  bool byFinger = false;  // this tick's scroll comes from a finger
};

inline touchRecord touch;
// Touch ids that began while the window had the focus.
inline std::unordered_set<int64_t> liveTouch;
// Whether the current scene claims a touch at (x, y) in device pixels; empty: never.
inline std::function<bool(int x, int y)> touchGrabFn;

struct scrollRows {
  double rest = 0;  // fractional rows or pixels not yet scrolled
};
inline std::unordered_map<std::string, scrollRows> rowAccs;

// Once per tick, before the frame's click is captured; nothing outside touch mode.
void tickInput();
// The gesture step over the touch ids present, their positions and the time.
void stepTouch(std::vector<int64_t> ids, const std::function<std::pair<int, int>(int64_t)>& pos,
               inputClock::time_point now);

// The pointer in device pixels: the touch point in touch mode, else the mouse.
std::pair<int, int> inCursorPosition();
// Button 0 primary, 1 middle, 2 secondary.
bool inMouseDown(int button);
bool inMouseJustPressed(int button);
// Wheel notches, (x, y): in the update step this tick's; while the frame is
// drawn all of those since the last drawn frame, so that windows handling
// the wheel while drawn get it also from a frame that ran two ticks (the
// first one took the events) and not again from one that ran none. In the
// web build the vertical ones include the page's (webWheel).
std::pair<double, double> inWheel();
// The frame's side of that: after each tick's input (the shell's update
// step) its wheel is added to the frame's; drawing begins by taking the sum
// and ends by going back to the tick's.
void wheelTickTaken();
void wheelDrawBegins();
void wheelDrawEnds();

// ---- the web build's wheel ----
// The host page adds its wheel notches under wheelMu from its own thread;
// the frame takes them once per tick.
inline std::mutex wheelMu;
inline float wheelPending = 0;  // guarded by wheelMu: notches since the last frame
inline float webWheel = 0;      // this frame's notches, at most 3 either way
// Takes the host's wheel movement for this frame.
void webWheelTake();
// This tick's scroll in notches of unit logical pixels: a finger's travel,
// else the wheel's vertical notches (while drawn, the frame's, as inWheel).
double inScroll(double unit);
// Whole rows (of rowH logical pixels) and whole pixels (a notch being notch
// pixels) to scroll list id this tick; positive towards the content's start.
int rowScroll(const std::string& id, double rowH);
int pxScroll(const std::string& id, double notch);

}  // namespace qm::desk
