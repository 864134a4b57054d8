/*
 * Feeds the input state with queued events, runs the engine tick by tick on a small counting game,
 * and reads the input queries after each tick. A simulated event takes effect only when the next
 * tick starts, so a check on it needs a step() in between. Held keys, buttons and touches carry
 * over from tick to tick, while typed text, wheel and drops last for one. Later tests push raw SDL
 * events, let the full loop run until it ends, and call the window functions.
 */
#include "engine/input.h"

#include <functional>

#include <SDL2/SDL.h>

#include "engine/test_support.h"

namespace qm::engine {
namespace {

// A game that counts its calls and lets a test look at the input in update.
struct Probe : Game {
  int layouts = 0, updates = 0, draws = 0;
  int w = 320, h = 200;
  // May stay empty: update() tests it first, because calling an empty std::function throws.
  std::function<void()> onUpdate;
  // Default-constructed, this holds a value and so means success. Once a test assigns an error,
  // each later update() returns it.
  std::expected<void, std::string> result;
  std::pair<int, int> layout(int, int) override {
    layouts++;
    return {w, h};
  }
  std::expected<void, std::string> update() override {
    updates++;
    if (onUpdate) onUpdate();
    return result;
  }
  void draw(Image& screen) override {
    draws++;
    screen.fill(Color{10, 20, 30, 255});
  }
};

class InputTest : public test::Headless {
 protected:
  Probe g;
  // A failed ASSERT returns from step() only, so the calling test carries on with its own checks.
  void step() { ASSERT_TRUE(stepFrame(g).has_value()); }
};

TEST_F(InputTest, StepFrameRunsLayoutUpdateAndDrawOnce) {
  step();
  EXPECT_EQ(g.layouts, 1);
  EXPECT_EQ(g.updates, 1);
  EXPECT_EQ(g.draws, 1);
  Image s = lastScreen();
  ASSERT_TRUE(s);
  EXPECT_EQ(s.width(), 320);
  EXPECT_EQ(s.height(), 200);
  EXPECT_EQ(s.at(5, 5), (Color{10, 20, 30, 255}));
  // The layout is asked for again on the next tick, so a new width shows in the screen image
  // without any resize call.
  g.w = 100;
  step();
  EXPECT_EQ(lastScreen().width(), 100);
  g.result = std::unexpected(std::string("boom"));
  auto r = stepFrame(g);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "boom");
}

TEST_F(InputTest, KeyIsJustPressedForExactlyOneTick) {
  simulateKey(Key::A, true);
  EXPECT_FALSE(isKeyPressed(Key::A)) << "queued input waits for the next tick";
  step();
  EXPECT_TRUE(isKeyJustPressed(Key::A));
  EXPECT_TRUE(isKeyPressed(Key::A));
  EXPECT_EQ(keyPressDuration(Key::A), 1);
  step();
  EXPECT_FALSE(isKeyJustPressed(Key::A));
  EXPECT_TRUE(isKeyPressed(Key::A));
  EXPECT_EQ(keyPressDuration(Key::A), 2);
  step();
  EXPECT_EQ(keyPressDuration(Key::A), 3);
  simulateKey(Key::A, false);
  step();
  EXPECT_FALSE(isKeyPressed(Key::A));
  EXPECT_TRUE(isKeyJustReleased(Key::A));
  EXPECT_EQ(keyPressDuration(Key::A), 0);
  step();
  EXPECT_FALSE(isKeyJustReleased(Key::A));
}

TEST_F(InputTest, APressAndReleaseInOneTickStillShowsThePress) {
  simulateKey(Key::Enter, true);
  // Both events are queued before the same tick. The first tick shows the press and the second the
  // release, so a quick tap is not lost.
  simulateKey(Key::Enter, false);
  step();
  EXPECT_TRUE(isKeyJustPressed(Key::Enter));
  step();
  EXPECT_FALSE(isKeyPressed(Key::Enter));
  EXPECT_TRUE(isKeyJustReleased(Key::Enter));
}

// Typing that outruns the ticks keeps its order: a tick ends at the first
// text after a key that moves the focus or edits, and at a second such key;
// what is left waits for the next ticks. Letters and modifiers do not cut.
TEST_F(InputTest, TypingFasterThanTheTicksKeepsItsOrderAroundEditingKeys) {
  // Traced: tick 1 takes "le" and Tab and ends before "Pw", which is text after an editing key.
  // Tick 2 takes "Pw" and Backspace and ends at Left, a second such key. Tick 3 has Left alone,
  // and "x" arrives in tick 4.
  simulateKey(Key::L, true);
  simulateText("le");
  simulateKey(Key::L, false);
  simulateKey(Key::Tab, true);
  simulateKey(Key::Tab, false);
  simulateKey(Key::ShiftLeft, true);
  simulateText("Pw");
  simulateKey(Key::Backspace, true);
  simulateKey(Key::Backspace, false);
  simulateKey(Key::Left, true);
  simulateText("x");
  struct seen {
    std::string typed;
    bool tab, back, left;
    // Lets whole vectors of ticks be compared member by member in one EXPECT_EQ.
    bool operator==(const seen&) const = default;
  };
  std::vector<seen> ticks;
  // Four ticks carry input; the two extra ones show that nothing is repeated or left over.
  for (int i = 0; i < 6; ++i) {
    step();
    ticks.push_back({typedText(), isKeyJustPressed(Key::Tab), isKeyJustPressed(Key::Backspace),
                     isKeyJustPressed(Key::Left)});
  }
  const std::vector<seen> want{{"le", true, false, false},
                               {"Pw", false, true, false},
                               {"", false, false, true},
                               {"x", false, false, false},
                               {"", false, false, false},
                               {"", false, false, false}};
  EXPECT_EQ(ticks, want);
  // Shift went down between the cuts and was never released, so it is still held after all the
  // ticks.
  EXPECT_TRUE(shiftHeld());
}

// A release and a new press in one tick (the release of a press that had
// to wait) count as a press in that tick, for keys and buttons alike.
TEST_F(InputTest, AReleaseAndANewPressInOneTickIsAPress) {
  simulateKey(Key::Tab, true);
  simulateMouseButton(MouseButton::left, true);
  step();
  // Tab and the button are down both before and after this tick, so comparing the held state alone
  // would miss the new press.
  simulateKey(Key::Tab, false);
  simulateKey(Key::Tab, true);
  simulateMouseButton(MouseButton::left, false);
  simulateMouseButton(MouseButton::left, true);
  step();
  EXPECT_TRUE(isKeyJustPressed(Key::Tab));
  EXPECT_TRUE(isMouseButtonJustPressed(MouseButton::left));
  step();
  EXPECT_FALSE(isKeyJustPressed(Key::Tab));
  // The second press restarts the count: 1 in its own tick, 2 in this one. A hold counted from the
  // first press would give 3.
  EXPECT_EQ(keyPressDuration(Key::Tab), 2);
}

TEST_F(InputTest, InputIsReadableInsideUpdate) {
  bool seen = false;
  g.onUpdate = [&] { seen = seen || isKeyJustPressed(Key::Escape); };
  simulateKey(Key::Escape, true);
  step();
  EXPECT_TRUE(seen);
}

TEST_F(InputTest, ModifiersMouseWheelAndText) {
  simulateKey(Key::ShiftRight, true);
  simulateKey(Key::ControlLeft, true);
  simulateMouseMove(40, 30);
  simulateMouseButton(MouseButton::left, true);
  simulateWheel(0, 1.5);
  // Two text events in one tick are joined in order, giving "hé!".
  simulateText("hé");
  simulateText("!");
  simulateDrop("/tmp/a.png");
  simulateDrop("/tmp/b c.jpg");
  step();
  EXPECT_EQ(droppedFiles(), (std::vector<std::string>{"/tmp/a.png", "/tmp/b c.jpg"})) << "this tick's, in order";
  EXPECT_TRUE(shiftHeld());
  EXPECT_TRUE(ctrlHeld());
  EXPECT_FALSE(altHeld());
  EXPECT_EQ(cursorPosition(), (std::pair<int, int>{40, 30}));
  EXPECT_TRUE(isMouseButtonJustPressed(MouseButton::left));
  EXPECT_FALSE(isMouseButtonPressed(MouseButton::right));
  EXPECT_EQ(wheel(), (std::pair<double, double>{0, 1.5}));
  EXPECT_EQ(typedText(), "hé!");
  // No new events here: the button stays held but is no longer just pressed, and the wheel, text
  // and drops are empty again.
  step();
  EXPECT_TRUE(isMouseButtonPressed(MouseButton::left));
  EXPECT_FALSE(isMouseButtonJustPressed(MouseButton::left));
  EXPECT_EQ(wheel(), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(typedText(), "");
  EXPECT_TRUE(droppedFiles().empty());
  simulateMouseButton(MouseButton::left, false);
  step();
  EXPECT_TRUE(isMouseButtonJustReleased(MouseButton::left));
  // Takes effect at once, without a step; the right shift was still down until this call.
  resetInput();
  EXPECT_FALSE(shiftHeld());
}

TEST_F(InputTest, Touches) {
  simulateTouch(7, 10, 20, true);
  step();
  EXPECT_EQ(touchIDs(), std::vector<int64_t>{7});
  EXPECT_EQ(justPressedTouchIDs(), std::vector<int64_t>{7});
  EXPECT_EQ(touchPosition(7), (std::pair<int, int>{10, 20}));
  // Another "down" for an id already present is a move: the position changes, but the touch does
  // not count as just pressed again.
  simulateTouch(7, 15, 25, true);
  step();
  EXPECT_TRUE(justPressedTouchIDs().empty());
  EXPECT_EQ(touchPosition(7), (std::pair<int, int>{15, 25}));
  simulateTouch(7, 15, 25, false);
  step();
  EXPECT_TRUE(touchIDs().empty());
}

TEST_F(InputTest, RealSDLEventsReachTheInputState) {
  step();  // maps window coordinates to the 320×200 screen
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.scancode = SDL_SCANCODE_F5;
  // SDL copies the event into its queue, so a local variable is enough.
  SDL_PushEvent(&ev);
  SDL_Event wh{};
  wh.type = SDL_MOUSEWHEEL;
  // Both wheel fields hold the same amount, so the expected -2 does not depend on which one is
  // read.
  wh.wheel.preciseY = -2;
  wh.wheel.y = -2;
  SDL_PushEvent(&wh);
  step();
  EXPECT_TRUE(isKeyJustPressed(Key::F5));
  EXPECT_EQ(wheel().second, -2);
}

// Ends the loop from inside the game. Its update() replaces the one in Probe, so onUpdate and
// result have no effect here. With quitAfter at 3, updates 1 and 2 succeed and the third returns
// the error.
struct Quitter : Probe {
  int quitAfter = 3;
  // run() turns this value into success; any other text, as in the second case below, comes back
  // as the error.
  std::string error = errQuit;
  std::expected<void, std::string> update() override {
    if (++updates >= quitAfter) return std::unexpected(error);
    return {};
  }
};

TEST_F(InputTest, RunEndsWithSuccessOnQuitAndWithOtherErrors) {
  Quitter q;
  EXPECT_TRUE(run(q).has_value());
  EXPECT_EQ(q.updates, 3);
  EXPECT_GE(q.draws, 1);
  Quitter bad;
  bad.error = "engine test: failure";
  auto r = run(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "engine test: failure");
  // A window close is a normal end too.
  Probe forever;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // Queued before run() starts. The game's own update() never fails, so this event is what ends
  // the loop.
  SDL_PushEvent(&quit);
  EXPECT_TRUE(run(forever).has_value());
}

TEST_F(InputTest, WindowControlsAnswerHeadless) {
  setWindowTitle("Quellmarch test");
  setWindowSize(800, 600);
  EXPECT_EQ(windowSize(), (std::pair<int, int>{800, 600}));
  setWindowSizeLimits(640, 480, -1, -1);
  setWindowResizable(true);
  setWindowPosition(10, 20);
  EXPECT_EQ(windowMode(), WindowMode::windowed);
  EXPECT_GE(deviceScaleFactor(), 1.0);
  EXPECT_EQ(ticksPerSecond(), 60);
  // 16 by 16 pixels at four bytes each, 1024 bytes in all, each set to 200.
  std::vector<uint8_t> icon(16 * 16 * 4, 200);
  // From here on no result is checked; the test only needs these calls to return without a real
  // window.
  setWindowIcons({Image::fromRGBA(16, 16, icon)});
  setWindowFloating(true);
  raiseWindow();
  flashWindow();
  startTextInput(10, 10, 100, 20);
  stopTextInput();
}

}  // namespace
}  // namespace qm::engine
