/*
 * Drives the click functions with simulated presses and checks hits, shield rectangles, the click
 * hook and the focus rule at the end of a frame. The tests set the kit's shared state directly,
 * such as pendingClick, shieldCur and dropList, and then read it back after the call. Table rows
 * cover the size limits of the shield and the cases in which focus is kept or dropped.
 */
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class clickTest : public kitTest {};

TEST_F(clickTest, ClickedTestsEdgesAndKeepsTheClick) {
  clickAt(10, 20);
  EXPECT_TRUE(clicked({10, 20, 5, 5}));   // left and top edges inside
  EXPECT_FALSE(clicked({5, 15, 5, 5}));   // right and bottom edges outside
  EXPECT_TRUE(clicked({0, 0, 100, 100})); // not consumed: overlapping widgets all see it
  pendingClick.ok = false;
  EXPECT_FALSE(clicked({0, 0, 100, 100}));
}

TEST_F(clickTest, ShieldLeavesOutFullScreenAndEmptyRectangles) {
  // The rows cross each limit alone and then both together: only exceeding width and height at
  // once leaves a rectangle out. Zero and negative sizes are never filed.
  struct row {
    rect r;
    bool filed;
  } rows[] = {
      {{0, 0, 2400, 1300}, false}, {{0, 0, 2400, 1000}, true}, {{0, 0, 2100, 1300}, false},
      {{0, 0, 2100, 1000}, true},  {{0, 0, 0, 10}, false},     {{0, 0, 10, -1}, false},
  };
  for (const row& r : rows) {
    // Both clicked and shield append to shieldCur, so it is emptied before each call to count one
    // rectangle at most.
    shieldCur.clear();
    clicked(r.r);
    EXPECT_EQ(shieldCur.size(), r.filed ? 1u : 0u) << r.r.w << "x" << r.r.h;
    shieldCur.clear();
    shield(r.r);
    EXPECT_EQ(shieldCur.size(), r.filed ? 1u : 0u) << r.r.w << "x" << r.r.h;
  }
}

TEST_F(clickTest, ShieldCoversOnlyForTheOwnerThatDrewIt) {
  int a = 0, b = 0;  // two owners (games)
  shield({10, 10, 20, 20});
  endShieldFrame(&a);
  EXPECT_TRUE(shieldCovers(&a, 15, 15));
  // The rectangle spans x 10 to 30, and its right edge is already outside.
  EXPECT_FALSE(shieldCovers(&a, 30, 15));
  EXPECT_FALSE(shieldCovers(&b, 15, 15));
  EXPECT_TRUE(shieldCur.empty());
}

TEST_F(clickTest, ClickedInShieldsTheVisiblePartOnly) {
  clickAt(5, 5);
  // The click at x 5 is inside the rectangle but left of the clip, so it misses, yet the visible
  // part from x 10 to 20 is still filed.
  EXPECT_FALSE(clickedIn({0, 0, 20, 20}, {10, 0, 50, 50}));
  ASSERT_EQ(shieldCur.size(), 1u);
  EXPECT_EQ(shieldCur[0].x, 10);
  EXPECT_EQ(shieldCur[0].w, 10);
  clickAt(15, 5);
  EXPECT_TRUE(clickedIn({0, 0, 20, 20}, {10, 0, 50, 50}));
}

TEST_F(clickTest, OpenDropDownListSwallowsClicks) {
  dropID = "lang";
  kit.open["lang"] = true;
  dropList = {0, 0, 100, 100};
  clickAt(50, 50);
  Image img = canvas(120, 120);
  EXPECT_FALSE(clicked({40, 40, 30, 30}));
  EXPECT_FALSE(button(img, {40, 40, 30, 30}, "OK", true));
  // Closing the list is enough for the same click to count again, because being swallowed did not
  // consume it.
  kit.open["lang"] = false;
  EXPECT_TRUE(clicked({40, 40, 30, 30}));
}

TEST_F(clickTest, ClickHookHearsEveryHitWidget) {
  std::vector<double> heard;
  clickHook = [&](rect r) { heard.push_back(r.x); };
  clickAt(5, 5);
  clicked({0, 0, 10, 10});
  clicked({50, 0, 10, 10});
  clicked({1, 1, 10, 10});
  EXPECT_EQ(heard, (std::vector<double>{0, 1}));
}

TEST_F(clickTest, CaptureClickTakesBothPositions) {
  mouse = {30, 40};
  rawCursor = [] { return std::pair{60, 80}; };
  engine::simulateMouseButton(engine::MouseButton::left, true);
  testing::tick([] { captureClick(); });
  EXPECT_TRUE(pendingClick.ok);
  EXPECT_EQ(pendingClick.x, 30);
  EXPECT_EQ(pendingClickRaw.y, 80);
  engine::simulateMouseButton(engine::MouseButton::left, false);
  mouse = {1, 1};
  testing::tick([] { captureClick(); });  // a tick without a press changes nothing
  EXPECT_EQ(pendingClick.x, 30);
  endFrame();
  EXPECT_FALSE(pendingClick.ok);
}

// The application's frame end drops the focus on a click outside the focused
// box, unless a dialog is open or the screen kept the focus this frame.
TEST_F(clickTest, FrameEndFocusRule) {
  // The noted field spans 10 to 30 on both axes, so 15 is inside and 50 outside. In the last row
  // no rectangle was noted this frame, and the focus goes although the click is at 15.
  struct row {
    const char* name;
    int x, y;
    bool keep, modal, noted;
    bool focused;
  } rows[] = {
      {"inside", 15, 15, false, false, true, true},
      {"outside", 50, 50, false, false, true, false},
      {"kept", 50, 50, true, false, true, true},
      {"modal", 50, 50, false, true, true, true},
      {"not drawn", 15, 15, false, false, false, false},
  };
  for (const row& r : rows) {
    // A fresh state per row keeps the focus, keepFocus and modal of one row from reaching the
    // next.
    kit = kitState();
    kit.field("f", "", 0);
    kit.focus = "f";
    if (r.noted) kit.noteFocus("f", {10, 10, 20, 20});
    kit.keepFocus = r.keep;
    if (r.modal) kit.modal = std::make_unique<modalState>();
    clickAt(r.x, r.y);
    endFrame();
    EXPECT_EQ(kit.focus == "f", r.focused) << r.name;
    EXPECT_FALSE(pendingClick.ok);
    EXPECT_FALSE(kit.keepFocus);
    EXPECT_TRUE(kit.focusRects.empty());
  }
}

}  // namespace
}  // namespace qm::desk
