// Keyboard, mouse, wheel, touch and text input, sampled once per tick by the
// loop. "Just pressed" means pressed during the current tick.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm::engine {

enum class Key : int {
  unknown = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Enter, KPEnter, Escape, Tab, Backspace, Delete, Insert, Space,
  Left, Right, Up, Down, Home, End, PageUp, PageDown,
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, MetaLeft, MetaRight,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Comma, Period, Slash, Backquote,
  KP0, KP1, KP2, KP3, KP4, KP5, KP6, KP7, KP8, KP9, KPAdd, KPSubtract, KPMultiply, KPDivide, KPDecimal,
  count_
};

enum class MouseButton : int { left = 0, middle = 1, right = 2 };

bool isKeyPressed(Key k);
bool isKeyJustPressed(Key k);
bool isKeyJustReleased(Key k);
// Ticks the key has been held, counting the tick it went down as 1; 0 when up.
int keyPressDuration(Key k);
// Either shift, control, alt key held.
bool shiftHeld();
bool ctrlHeld();
bool altHeld();

// Characters typed during this tick (after the input method), as UTF-8.
const std::string& typedText();
// The input method's composition in progress (empty when none) and its caret.
const std::string& compositionText();
int compositionCursor();
// Turns text input (and the input method) on or off; rect is where the text is, in pixels
// of the screen image (the engine maps it to the window for the input method's popup).
// Text input is off until the first call, so no input method shows outside text fields.
// Cheap to call every frame: SDL only hears of changes.
void startTextInput(int x, int y, int w, int h);
void stopTextInput();

// The files dropped on the window during this tick, as the paths the system
// gave, in the order they came (empty when none).
const std::vector<std::string>& droppedFiles();

// The pointer in pixels of the screen image.
std::pair<int, int> cursorPosition();
bool isMouseButtonPressed(MouseButton b);
bool isMouseButtonJustPressed(MouseButton b);
bool isMouseButtonJustReleased(MouseButton b);
// Wheel notches of this tick; y > 0 when turned away from the user.
std::pair<double, double> wheel();

// Touches on the screen: ids present now, ids that went down this tick, and a position.
std::vector<int64_t> touchIDs();
std::vector<int64_t> justPressedTouchIDs();
std::pair<int, int> touchPosition(int64_t id);

// ---- synthetic input, for tests and the screenshot tour ----
// Each call queues an event; it takes effect at the start of the next tick.
void simulateMouseMove(int x, int y);
void simulateMouseButton(MouseButton b, bool down);
void simulateWheel(double dx, double dy);
void simulateKey(Key k, bool down);
void simulateText(const std::string& utf8);
void simulateTouch(int64_t id, int x, int y, bool down);
void simulateDrop(const std::string& path);
// Forgets every held key, button and touch (tests start each case clean).
void resetInput();

}  // namespace qm::engine
