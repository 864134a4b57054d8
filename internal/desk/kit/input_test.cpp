/*
 * Plays scripted finger positions and times through stepTouch and checks the gestures that appear
 * in the shared touch record and the input queries. Time is passed in as a value, so nothing has
 * to wait. The last two tests leave touch mode and feed the wheel instead, through the engine and
 * through wheelPending. State carries over from step to step, so the order of steps within a test
 * matters.
 */
#include "internal/desk/kit/input.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// Plays a script of ticks: every tick lists the fingers down and where they are.
class gestureTest : public ::testing::Test {
 protected:
  // The input state is global, so whatever an earlier test left behind would leak into the next
  // gesture without this reset.
  void SetUp() override {
    touch = {};
    touchGrabFn = nullptr;
    rowAccs.clear();
    touchMode = true;
    uk = 1;
  }
  void TearDown() override {
    touchMode = false;
    touchGrabFn = nullptr;
    touch = {};
    uk = 1;
  }
  inputClock::time_point t0{};
  // An empty map is the tick on which the last finger has lifted. The map hands the ids over in
  // ascending order.
  void step(std::map<int64_t, std::pair<int, int>> fingers, std::chrono::milliseconds at) {
    std::vector<int64_t> ids;
    for (auto& [id, p] : fingers) ids.push_back(id);
    stepTouch(ids, [&](int64_t id) { return fingers.at(id); }, t0 + at);
  }
};

TEST_F(gestureTest, TapPressesAtTheStartOnRelease) {
  step({{1, {100, 100}}}, 0ms);
  EXPECT_FALSE(touch.just);
  // The distance is exactly 10, from offsets 6 and 8; the press must still land on the start
  // point, not here.
  step({{1, {106, 108}}}, 400ms);  // 10 px away, 400 ms later
  EXPECT_FALSE(touch.just);
  EXPECT_FALSE(inMouseDown(0));
  step({}, 410ms);
  EXPECT_TRUE(touch.just);
  EXPECT_TRUE(inMouseJustPressed(0));
  EXPECT_EQ(inCursorPosition(), (std::pair{100, 100}));
  step({}, 420ms);
  EXPECT_FALSE(touch.just);
  EXPECT_FALSE(inMouseDown(0));
}

TEST_F(gestureTest, LongPressIsASecondaryPressAndNoTap) {
  step({{1, {50, 50}}}, 0ms);
  step({{1, {52, 50}}}, 549ms);
  EXPECT_FALSE(touch.right);
  // One millisecond decides: 549 ms is still a possible tap, 550 ms is a long press, reported for
  // a single tick.
  step({{1, {52, 50}}}, 550ms);
  EXPECT_TRUE(touch.right);
  EXPECT_TRUE(inMouseJustPressed(2));
  step({{1, {52, 50}}}, 600ms);
  EXPECT_FALSE(touch.right);
  step({}, 700ms);
  EXPECT_FALSE(touch.just);
}

TEST_F(gestureTest, DragScrollsInNotchesOf28Pixels) {
  step({{1, {100, 100}}}, 0ms);
  // 100 px hold three notches of 28 (84 px); the other 16 px stay in wheelRest for the next tick.
  step({{1, {100, 200}}}, 16ms);
  EXPECT_EQ(touch.mode, 2);
  EXPECT_DOUBLE_EQ(touch.scrollPx, 100);
  EXPECT_DOUBLE_EQ(touch.wheel, 3);
  EXPECT_NEAR(touch.wheelRest, 16.0 / 28, 1e-12);
  step({{1, {100, 212}}}, 32ms);  // 16/28 + 12/28 = one more notch
  EXPECT_DOUBLE_EQ(touch.wheel, 1);
  EXPECT_NEAR(touch.wheelRest, 0, 1e-12);
  step({}, 48ms);
  EXPECT_FALSE(touch.just);  // a drag is no tap
}

TEST_F(gestureTest, RowScrollKeepsTheRestUntilTheFingersLift) {
  uk = 2;
  step({{1, {100, 100}}}, 0ms);
  step({{1, {100, 300}}}, 16ms);  // 200 device px = 100 logical = 2.5 rows of 40
  EXPECT_EQ(rowScroll("list", 40), 2);
  EXPECT_NEAR(rowAccs["list"].rest, 0.5, 1e-12);
  step({{1, {100, 300}}}, 32ms);
  EXPECT_EQ(rowScroll("list", 40), 0);
  EXPECT_NEAR(rowAccs["list"].rest, 0.5, 1e-12);  // a finger is still down
  // Lifting drops the half row, so the next drag does not start with a leftover.
  step({}, 48ms);
  EXPECT_EQ(rowScroll("list", 40), 0);
  EXPECT_DOUBLE_EQ(rowAccs["list"].rest, 0);
}

TEST_F(gestureTest, PinchOnAClaimedAreaGivesZoomNotches) {
  touchGrabFn = [](int, int) { return true; };
  double notches = 0;
  step({{1, {100, 100}}, {2, {200, 100}}}, 0ms);
  for (int i = 1; i <= 10; ++i) {
    // The halves round down, but the second finger takes the remainder, so the distance is exactly
    // 100 + 5 * i. Each tick's wheel holds its own notches, hence the sum.
    step({{1, {100 - 5 * i / 2, 100}}, {2, {200 + 5 * i - 5 * i / 2, 100}}}, std::chrono::milliseconds(16 * i));
    notches += touch.wheel;
  }
  EXPECT_DOUBLE_EQ(notches, 2);  // ln(150 / 100) / 0.1398 = 2.9
}

TEST_F(gestureTest, SecondFingerOnAClaimedTouchSkipsItsClick) {
  touchGrabFn = [](int x, int) { return x < 500; };
  step({{1, {100, 100}}}, 0ms);
  EXPECT_TRUE(touch.just);  // a claimed touch is a press at once
  EXPECT_EQ(touch.mode, 4);
  step({{1, {100, 100}}}, 16ms);
  EXPECT_TRUE(touch.down);
  EXPECT_FALSE(touch.skipClick);
  // The second finger lies outside the claimed area, yet it still ends the held press.
  step({{1, {100, 100}}, {2, {900, 100}}}, 32ms);
  EXPECT_TRUE(touch.skipClick);
  EXPECT_FALSE(touch.down);
  EXPECT_EQ(touch.mode, 3);
}

TEST_F(gestureTest, TwoFingerDragScrolls) {
  step({{1, {100, 100}}, {2, {200, 100}}}, 0ms);
  EXPECT_FALSE(touch.byFinger);
  // Both fingers move 56 px together, which is two notches of 28; the first tick had no earlier
  // position to compare with.
  step({{1, {100, 156}}, {2, {200, 156}}}, 16ms);
  EXPECT_DOUBLE_EQ(touch.scrollPx, 56);
  EXPECT_DOUBLE_EQ(touch.wheel, 2);
  EXPECT_DOUBLE_EQ(inScroll(28), 2);
}

TEST_F(gestureTest, DesktopWheelIsOneRowANotch) {
  touchMode = false;
  ASSERT_TRUE(engine::init().has_value());
  engine::resetInput();
  int rows = 0;
  engine::simulateWheel(0, 2);
  testing::tick([&] { rows = rowScroll("desk", 40); });
  EXPECT_EQ(rows, 2);
  testing::tick([&] { rows = rowScroll("desk", 40); });
  EXPECT_EQ(rows, 0);
}

// The web page keeps the wheel from the engine and hands its notches over;
// they count in the web build only, at most 3 a frame.
TEST_F(gestureTest, TheWebBuildsWheelScrollsLikeTheDesktopWheel) {
  touchMode = false;
  ASSERT_TRUE(engine::init().has_value());
  engine::resetInput();
  {
    // The lock ends with this block, before webWheelTake handles the same guarded value on this
    // thread.
    std::lock_guard lock(wheelMu);
    wheelPending = 5;
  }
  webWheelTake();
  EXPECT_DOUBLE_EQ(inWheel().second, 0) << "not in the web build";
  webBuild = true;
  EXPECT_DOUBLE_EQ(inWheel().second, 3);
  EXPECT_EQ(rowScroll("web", 40), 3);
  // The two notches above the limit of 3 were dropped, not saved for this frame.
  webWheelTake();  // nothing came since
  EXPECT_DOUBLE_EQ(inWheel().second, 0);
  // TearDown does not reset this flag, so it must be cleared here.
  webBuild = false;
}

}  // namespace
}  // namespace qm::desk
