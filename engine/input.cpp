// Input state per tick. SDL events and simulated ones go into one queue; each
// tick applies the queue, then advances the held-for counters.
#include "engine/input.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <map>

#include "engine/sdl_internal.h"

namespace qm::engine {

namespace {

// Collects SDL events and simulated ones and presents them to callers as a steady per-tick
// snapshot. pumpEvents and the simulate functions append to one queue; inputTick applies what it
// can of it and holds the rest back, so that a quick tap or an editing key between two texts is
// not lost or reordered. The query functions then read durations and per-tick values. All of it
// shares the one Input behind in(), without a lock. Coordinates are mapped to screen pixels when
// an event is queued, so setScreenMapping has to be called before the events it should affect.
constexpr int nKeys = int(Key::count_);
constexpr int nButtons = 3;

// The kind decides what the fields mean: code is also the cursor of an editing event, x and y are
// scroll amounts for wheelTurn, and id belongs to touches. The positional initialisers in this
// file rely on the field order.
struct InEvent {
  enum Kind : uint8_t { keyDown, keyUp, move, buttonDown, buttonUp, wheelTurn, text, editing, touchDown, touchMove, touchUp, drop };
  Kind kind;
  int code = 0;  // key or button
  // NaN marks a simulated button event, which leaves the pointer where it is.
  double x = 0, y = 0;
  int64_t id = 0;
  std::string str;
};

// An entry lives in the touches map while its finger is down; justDown holds for the tick that
// created it.
struct Touch {
  int x = 0, y = 0;
  bool justDown = false;
};

struct Input {
  // Events not yet applied, oldest first; those held back by one tick stand ahead of newly pushed
  // ones.
  std::vector<InEvent> queue;
  std::vector<InEvent> later;                      // reused by each tick
  // Holds touches that began in the current tick; the flag turns true once the release has been
  // put off.
  std::vector<std::pair<int64_t, bool>> touchWent;  // id → later events of it wait

  // Down or up after the events applied so far; keyDur counts the ticks held, 1 in the tick of the
  // press.
  std::array<bool, nKeys> keyRaw{};
  std::array<int, nKeys> keyDur{};
  std::array<bool, nKeys> keyUp{};
  std::array<bool, nButtons> btnRaw{};
  std::array<int, nButtons> btnDur{};
  std::array<bool, nButtons> btnUp{};
  int cx = 0, cy = 0;
  double wx = 0, wy = 0;
  std::string typed;
  std::vector<std::string> dropped;  // this tick's dropped files
  // Unlike typed, this outlives the tick: it stays until another editing event, stopTextInput or
  // resetInput.
  std::string comp;
  int compCursor = 0;
  std::map<int64_t, Touch> touches;

  // window coordinates → screen pixels
  double offX = 0, offY = 0, sx = 1, sy = 1;
  int screenW = 0, screenH = 0;

  bool textOn = false;
  SDL_Rect textRect{0, 0, 0, 0};
};

Input& in() {
  static Input i;
  return i;
}

// Scancodes name physical positions, so the result does not follow the keyboard layout. The range
// shortcuts need both enums to run in the same order: SDL_SCANCODE_C is A + 2 and becomes Key::A +
// 2.
Key fromScancode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return Key(int(Key::A) + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return Key(int(Key::Digit1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return Key(int(Key::F1) + (sc - SDL_SCANCODE_F1));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return Key(int(Key::KP1) + (sc - SDL_SCANCODE_KP_1));
  switch (sc) {
    // SDL places 0 after 9, so it falls outside the 1 to 9 range above; the keypad's 0 is listed
    // apart for the same reason.
    case SDL_SCANCODE_0: return Key::Digit0;
    case SDL_SCANCODE_RETURN: return Key::Enter;
    case SDL_SCANCODE_KP_ENTER: return Key::KPEnter;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_LSHIFT: return Key::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return Key::ShiftRight;
    case SDL_SCANCODE_LCTRL: return Key::ControlLeft;
    case SDL_SCANCODE_RCTRL: return Key::ControlRight;
    case SDL_SCANCODE_LALT: return Key::AltLeft;
    case SDL_SCANCODE_RALT: return Key::AltRight;
    case SDL_SCANCODE_LGUI: return Key::MetaLeft;
    case SDL_SCANCODE_RGUI: return Key::MetaRight;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    case SDL_SCANCODE_EQUALS: return Key::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return Key::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::BracketRight;
    case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
    case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return Key::Quote;
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_PERIOD: return Key::Period;
    case SDL_SCANCODE_SLASH: return Key::Slash;
    case SDL_SCANCODE_GRAVE: return Key::Backquote;
    case SDL_SCANCODE_KP_0: return Key::KP0;
    case SDL_SCANCODE_KP_PLUS: return Key::KPAdd;
    case SDL_SCANCODE_KP_MINUS: return Key::KPSubtract;
    case SDL_SCANCODE_KP_MULTIPLY: return Key::KPMultiply;
    case SDL_SCANCODE_KP_DIVIDE: return Key::KPDivide;
    case SDL_SCANCODE_KP_PERIOD: return Key::KPDecimal;
    default: return Key::unknown;
  }
}

// Gives -1 for further buttons, such as the side ones, and translate drops those.
int buttonIndex(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return int(MouseButton::left);
    case SDL_BUTTON_MIDDLE: return int(MouseButton::middle);
    case SDL_BUTTON_RIGHT: return int(MouseButton::right);
    default: return -1;
  }
}

void push(InEvent e) { in().queue.push_back(std::move(e)); }

// Scales first, then shifts: with sx 0.5 and offX -10, window x 100 becomes 40. startTextInput
// undoes this, so the two must change together.
std::pair<double, double> toScreen(double wx, double wy) {
  const auto& i = in();
  return {wx * i.sx + i.offX, wy * i.sy + i.offY};
}

void pushPointer(InEvent::Kind k, int code, double wx, double wy) {
  const auto [x, y] = toScreen(wx, wy);
  InEvent e{k, code, x, y};
  push(std::move(e));
}

void translate(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeat is dropped because inputTick counts how long a key is held by itself.
      if (ev.key.repeat) return;
      const Key k = fromScancode(ev.key.keysym.scancode);
      if (k == Key::unknown) return;
      push(InEvent{ev.type == SDL_KEYDOWN ? InEvent::keyDown : InEvent::keyUp, int(k)});
      return;
    }
    case SDL_TEXTINPUT: push(InEvent{InEvent::text, 0, 0, 0, 0, ev.text.text}); return;
    case SDL_DROPFILE:
      // SDL hands over ownership of the path: it is copied into the event, then freed.
      if (ev.drop.file) {
        push(InEvent{InEvent::drop, 0, 0, 0, 0, ev.drop.file});
        SDL_free(ev.drop.file);
      }
      return;
    case SDL_TEXTEDITING: push(InEvent{InEvent::editing, ev.edit.start, 0, 0, 0, ev.edit.text}); return;
    case SDL_MOUSEMOTION: pushPointer(InEvent::move, 0, ev.motion.x, ev.motion.y); return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int b = buttonIndex(ev.button.button);
      if (b < 0) return;
      pushPointer(ev.type == SDL_MOUSEBUTTONDOWN ? InEvent::buttonDown : InEvent::buttonUp, b, ev.button.x,
                  ev.button.y);
      return;
    }
    case SDL_MOUSEWHEEL: {
      double dx = ev.wheel.preciseX, dy = ev.wheel.preciseY;
      // A flipped wheel reports negated amounts; negating them again gives both modes the same
      // sign.
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      push(InEvent{InEvent::wheelTurn, 0, dx, dy});
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int ww = 0, wh = 0;
      // Finger positions are fractions of the window, so 0.5 in a window 800 wide is 400 before
      // mapping. Without a window the size stays 0 and the touch lands on the mapping's offset.
      if (detail::state().window) SDL_GetWindowSize(detail::state().window, &ww, &wh);
      const auto [x, y] = toScreen(ev.tfinger.x * ww, ev.tfinger.y * wh);
      const auto k = ev.type == SDL_FINGERDOWN ? InEvent::touchDown
                     : ev.type == SDL_FINGERUP ? InEvent::touchUp
                                               : InEvent::touchMove;
      push(InEvent{k, 0, x, y, int64_t(ev.tfinger.fingerId)});
      return;
    }
    default: return;
  }
}

// Floor, not a plain cast: -0.5 becomes -1, where a cast would give 0 and put a pointer just
// outside the screen on its first column.
int toInt(double v) { return int(std::floor(v)); }

// Keys that move the focus, submit, leave or edit a text. A text box reads a
// tick's typed characters before its keys, so a tick must not hold text
// typed after one of these keys, nor two of them: what was typed after a
// Tab would go to the box that Tab left.
bool movesOrEdits(int k) {
  switch (Key(k)) {
    case Key::Tab: case Key::Enter: case Key::KPEnter: case Key::Escape: case Key::Backspace: case Key::Delete:
    case Key::Left: case Key::Right: case Key::Up: case Key::Down: case Key::Home: case Key::End:
    case Key::PageUp: case Key::PageDown:
      return true;
    default: return false;
  }
}

}  // namespace

namespace detail {

void inputInit() {
  // Text input stays off until a text field asks for it (SDL starts with it on).
  SDL_StopTextInput();
  in().textOn = false;
}

void setScreenMapping(double offX, double offY, double scaleX, double scaleY, int screenW, int screenH) {
  auto& i = in();
  i.offX = offX;
  i.offY = offY;
  i.sx = scaleX;
  i.sy = scaleY;
  i.screenW = screenW;
  i.screenH = screenH;
}

// Sets quit but never clears it, so the caller must initialise it. Returns true if SDL had any
// event, even one that translate ignores.
bool pumpEvents(bool& quit) {
  SDL_Event ev;
  bool any = false;
  while (SDL_PollEvent(&ev)) {
    any = true;
    if (ev.type == SDL_QUIT) quit = true;
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
    // The window may have lost its picture (uncovered, resized, restored): present again.
    if (ev.type == SDL_WINDOWEVENT || ev.type == SDL_RENDER_TARGETS_RESET || ev.type == SDL_RENDER_DEVICE_RESET)
      state().redraw = true;
    translate(ev);
  }
  return any;
}

// Works in two passes: apply the queue, then derive the counters. A key's press and release queued
// together: the press is applied and the release waits, so keyDur is 1; next tick the release is
// applied, keyDur drops to 0 and keyUp is true for that tick.
void inputTick() {
  auto& i = in();
  i.typed.clear();
  i.dropped.clear();
  i.wx = i.wy = 0;
  for (auto& [id, t] : i.touches) t.justDown = false;
  // A press and release that arrive in one tick must still show as a press for
  // that tick: the release waits for the next tick, with all later events of that key.
  std::bitset<nKeys> keyWent, keyHeld;
  // Went marks a press applied in this tick, Held that its release was put off; from then on that
  // button's events must wait too, or they would overtake the release.
  std::bitset<nButtons> btnWent, btnHeld;
  auto& later = i.later;
  auto& touchWent = i.touchWent;
  // After the last swap this holds events already dealt with; clearing drops them but keeps the
  // storage.
  later.clear();
  touchWent.clear();
  // Typing keeps its order: at the first text after an editing key, or at a
  // second editing key, the tick ends and the rest of the queue waits.
  bool editKey = false, cut = false;
  for (InEvent& e : i.queue) {
    // Once cut is set, events of all kinds wait, which keeps their order. For "a", Tab, "b" this
    // tick gets "a" and Tab, the next one "b". A second down of a key already held is no new press
    // and cuts nothing.
    if (!cut && ((e.kind == InEvent::text && editKey) ||
                 (e.kind == InEvent::keyDown && movesOrEdits(e.code) && !i.keyRaw[e.code] && editKey)))
      cut = true;
    if (cut) {
      later.push_back(std::move(e));
      continue;
    }
    switch (e.kind) {
      case InEvent::keyDown:
      case InEvent::keyUp: {
        const int k = e.code;
        // Must come before keyRaw is set below, or no press would look new.
        if (e.kind == InEvent::keyDown && movesOrEdits(k) && !keyHeld[k] && !i.keyRaw[k]) editKey = true;
        if (keyHeld[k]) {
          later.push_back(std::move(e));
        } else if (e.kind == InEvent::keyDown) {
          // A down for a key already held leaves keyWent unset, so its duration goes on counting
          // instead of starting again.
          if (!i.keyRaw[k]) keyWent[k] = true;
          i.keyRaw[k] = true;
        } else if (keyWent[k]) {
          keyHeld[k] = true;
          later.push_back(std::move(e));
        } else {
          i.keyRaw[k] = false;
        }
        break;
      }
      case InEvent::buttonDown:
      case InEvent::buttonUp: {
        const int b = e.code;
        // Tested before the position is taken, so a waiting event does not move the pointer ahead
        // of its turn.
        if (btnHeld[b]) {
          later.push_back(std::move(e));
          break;
        }
        // NaN must not reach toInt, since converting it to int is undefined.
        if (!std::isnan(e.x)) {  // simulated buttons press where the pointer is
          i.cx = toInt(e.x);
          i.cy = toInt(e.y);
        }
        if (e.kind == InEvent::buttonDown) {
          if (!i.btnRaw[b]) btnWent[b] = true;
          i.btnRaw[b] = true;
        } else if (btnWent[b]) {
          btnHeld[b] = true;
          later.push_back(std::move(e));
        } else {
          i.btnRaw[b] = false;
        }
        break;
      }
      case InEvent::move:
        i.cx = toInt(e.x);
        i.cy = toInt(e.y);
        break;
      case InEvent::wheelTurn:
        // Adds up, as several wheel events can fall into one tick; the pointer instead keeps just
        // the last position.
        i.wx += e.x;
        i.wy += e.y;
        break;
      case InEvent::text: i.typed += e.str; break;
      case InEvent::drop: i.dropped.push_back(std::move(e.str)); break;
      case InEvent::editing:
        i.comp = e.str;
        i.compCursor = e.code;
        break;
      case InEvent::touchDown:
      case InEvent::touchMove:
      case InEvent::touchUp: {
        auto w = std::find_if(touchWent.begin(), touchWent.end(), [&](const auto& t) { return t.first == e.id; });
        if (w != touchWent.end() && w->second) {
          later.push_back(std::move(e));
          break;
        }
        // A release of a touch that began in this tick waits; otherwise the entry is erased, and
        // its last position goes with it.
        if (e.kind == InEvent::touchUp) {
          if (w != touchWent.end()) {
            w->second = true;
            later.push_back(std::move(e));
          } else {
            i.touches.erase(e.id);
          }
          break;
        }
        // A motion for an unknown id creates the touch as well and counts as its press.
        auto [it, fresh] = i.touches.try_emplace(e.id);
        it->second.x = toInt(e.x);
        it->second.y = toInt(e.y);
        if (fresh) {
          it->second.justDown = true;
          // This can invalidate w, which is not used after this point.
          touchWent.emplace_back(e.id, false);
        }
        break;
      }
    }
  }
  // The waiting events become the head of the next queue, so anything pushed later comes after
  // them.
  i.queue.swap(later);
  // A key or button let go and pressed again within the tick is a new
  // press: its count starts again, so the second press is not lost.
  for (int k = 0; k < nKeys; k++) {
    // Reads the duration of the previous tick, so it must run before the next line overwrites it.
    i.keyUp[k] = !i.keyRaw[k] && i.keyDur[k] > 0;
    // With down, up, down, up queued at once, the first tick gives 1. The second applies the
    // release and the new press, and keyWent makes the count 1 again rather than 2; no release is
    // reported between them.
    i.keyDur[k] = !i.keyRaw[k] ? 0 : keyWent[k] ? 1 : i.keyDur[k] + 1;
  }
  for (int b = 0; b < nButtons; b++) {
    i.btnUp[b] = !i.btnRaw[b] && i.btnDur[b] > 0;
    i.btnDur[b] = !i.btnRaw[b] ? 0 : btnWent[b] ? 1 : i.btnDur[b] + 1;
  }
}

}  // namespace detail

namespace {
// Guards the array indexes; values of 0 and below are refused, so queries for them answer false or
// 0.
bool validKey(Key k) { return int(k) > 0 && int(k) < nKeys; }
bool validButton(MouseButton b) { return int(b) >= 0 && int(b) < nButtons; }
}  // namespace

bool isKeyPressed(Key k) { return validKey(k) && in().keyDur[int(k)] > 0; }
bool isKeyJustPressed(Key k) { return validKey(k) && in().keyDur[int(k)] == 1; }
bool isKeyJustReleased(Key k) { return validKey(k) && in().keyUp[int(k)]; }
int keyPressDuration(Key k) { return validKey(k) ? in().keyDur[int(k)] : 0; }
bool shiftHeld() { return isKeyPressed(Key::ShiftLeft) || isKeyPressed(Key::ShiftRight); }
bool ctrlHeld() { return isKeyPressed(Key::ControlLeft) || isKeyPressed(Key::ControlRight); }
bool altHeld() { return isKeyPressed(Key::AltLeft) || isKeyPressed(Key::AltRight); }

// Refers to the live string, which the next inputTick clears; copy it to keep it longer.
const std::string& typedText() { return in().typed; }
const std::vector<std::string>& droppedFiles() { return in().dropped; }
const std::string& compositionText() { return in().comp; }
int compositionCursor() { return in().compCursor; }

void startTextInput(int x, int y, int w, int h) {
  auto& i = in();
  // The rectangle comes in screen pixels; SDL wants window coordinates.
  const double sx = i.sx != 0 ? i.sx : 1, sy = i.sy != 0 ? i.sy : 1;
  // Inverse of toScreen: with offX -10 and sx 0.5, screen x 40 becomes (40 + 10) / 0.5 = 100.
  // Width and height are scaled but not shifted. A scale of 0 is replaced by 1 above to avoid
  // dividing by zero.
  const SDL_Rect r{int(std::lround((x - i.offX) / sx)), int(std::lround((y - i.offY) / sy)),
                   int(std::lround(w / sx)), int(std::lround(h / sy))};
  // Returns before anything is recorded, so a later call, once SDL is up, still sends the
  // rectangle and starts text input.
  if (!detail::state().sdlUp) return;
  // Called every frame while a field has focus: only tell SDL what changed.
  if (!i.textOn || r.x != i.textRect.x || r.y != i.textRect.y || r.w != i.textRect.w || r.h != i.textRect.h) {
    SDL_SetTextInputRect(&r);
    i.textRect = r;
  }
  if (!i.textOn) {
    SDL_StartTextInput();
    i.textOn = true;
  }
}

void stopTextInput() {
  auto& i = in();
  if (!i.textOn) return;
  if (detail::state().sdlUp) SDL_StopTextInput();
  i.textOn = false;
  // Drops an unfinished composition, which would otherwise still be shown to the next field.
  i.comp.clear();
  i.compCursor = 0;
}

std::pair<int, int> cursorPosition() { return {in().cx, in().cy}; }
bool isMouseButtonPressed(MouseButton b) { return validButton(b) && in().btnDur[int(b)] > 0; }
bool isMouseButtonJustPressed(MouseButton b) { return validButton(b) && in().btnDur[int(b)] == 1; }
bool isMouseButtonJustReleased(MouseButton b) { return validButton(b) && in().btnUp[int(b)]; }
std::pair<double, double> wheel() { return {in().wx, in().wy}; }

// The ids come in ascending order, as the map sorts them, not in the order the fingers went down.
std::vector<int64_t> touchIDs() {
  std::vector<int64_t> out;
  for (const auto& [id, t] : in().touches) out.push_back(id);
  return out;
}

std::vector<int64_t> justPressedTouchIDs() {
  std::vector<int64_t> out;
  for (const auto& [id, t] : in().touches) {
    if (t.justDown) out.push_back(id);
  }
  return out;
}

std::pair<int, int> touchPosition(int64_t id) {
  auto it = in().touches.find(id);
  // An unknown id gives the same answer as a touch in the top-left corner; touchIDs tells them
  // apart.
  if (it == in().touches.end()) return {0, 0};
  return {it->second.x, it->second.y};
}

// Takes screen pixels already, so toScreen is not applied; simulateTouch does the same.
void simulateMouseMove(int x, int y) { push(InEvent{InEvent::move, 0, double(x), double(y)}); }

void simulateMouseButton(MouseButton b, bool down) {
  if (!validButton(b)) return;
  push(InEvent{down ? InEvent::buttonDown : InEvent::buttonUp, int(b), NAN, NAN});
}

void simulateWheel(double dx, double dy) { push(InEvent{InEvent::wheelTurn, 0, dx, dy}); }

void simulateKey(Key k, bool down) {
  if (validKey(k)) push(InEvent{down ? InEvent::keyDown : InEvent::keyUp, int(k)});
}

void simulateText(const std::string& utf8) { push(InEvent{InEvent::text, 0, 0, 0, 0, utf8}); }

void simulateDrop(const std::string& path) { push(InEvent{InEvent::drop, 0, 0, 0, 0, path}); }

void simulateTouch(int64_t id, int x, int y, bool down) {
  InEvent::Kind k = InEvent::touchUp;
  if (down) {
    // A touch already down (or going down in the queue) moves.
    bool known = in().touches.contains(id);
    // Replays the queue over the current state, so the last queued event of this id decides. Two
    // calls with down before a tick queue touchDown, then touchMove; after a queued touchUp the
    // next one is a touchDown again.
    for (const auto& e : in().queue) {
      if (e.id == id && (e.kind == InEvent::touchDown || e.kind == InEvent::touchMove)) known = true;
      if (e.id == id && e.kind == InEvent::touchUp) known = false;
    }
    k = known ? InEvent::touchMove : InEvent::touchDown;
  }
  push(InEvent{k, 0, double(x), double(y), id});
}

// Forgets presses without reporting a release, since the durations are zeroed too. A key
// physically held through the reset reads as up until it is pressed anew, because its repeats are
// dropped. The pointer position, the screen mapping and the text input state are kept.
void resetInput() {
  auto& i = in();
  i.queue.clear();
  i.keyRaw.fill(false);
  i.keyDur.fill(0);
  i.keyUp.fill(false);
  i.btnRaw.fill(false);
  i.btnDur.fill(0);
  i.btnUp.fill(false);
  i.wx = i.wy = 0;
  i.typed.clear();
  i.dropped.clear();
  i.comp.clear();
  i.compCursor = 0;
  i.touches.clear();
}

}  // namespace qm::engine
