#include "internal/desk/kit/slider.h"

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class sliderTest : public kitTest {
 protected:
  Image screen = Image();
  std::pair<int, int> at{0, 0};
  bool down = false;
  void SetUp() override {
    kitTest::SetUp();
    screen = canvas(700, 300);
    sliderDrag.clear();
    sliderCursor = [this] { return at; };
    sliderDown = [this] { return down; };
  }
  void TearDown() override {
    sliderCursor = nullptr;
    sliderDown = nullptr;
    sliderDrag.clear();
    kitTest::TearDown();
  }
  // One frame of a percentage slider in a pane of width pw; a press starts
  // with a pending click at the pointer.
  sliderResult pct(const std::string& id, double pw, int value, bool press) {
    if (press) clickAt(at.first, at.second);
    pane p = beginPane(screen, "opts", {0, 0, pw, 300});
    sliderResult r = p.slider(id, "Music volume", value);
    p.end();
    endFrame();
    return r;
  }
};

TEST_F(sliderTest, WideSliderMapsTheTrackToZeroToHundredAndClampsPastItsEnds) {
  // Content width 664: label 200, track 300 from x 214, its top at 23.
  down = true;
  at = {364, 27};
  sliderResult r = pct("vol", 700, 10, true);
  EXPECT_EQ(r.value, 50);  // the exact middle
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(sliderDrag, "vol");
  struct tc {
    int x;
    int want;
  } cases[] = {{214, 0}, {100, 0}, {-50, 0}, {515, 100}, {690, 100}, {215, 0}, {216, 1}, {366, 51}};
  for (const tc& c : cases) {
    at = {c.x, 200};  // far below the track: the drag goes on
    EXPECT_EQ(pct("vol", 700, 50, false).value, c.want) << c.x;
  }
  down = false;
  EXPECT_EQ(pct("vol", 700, 50, false).value, 50);
  EXPECT_TRUE(sliderDrag.empty());
  testing::saveShot(screen, "kit_slider_wide");
}

TEST_F(sliderTest, NarrowSliderStandsUnderItsLabel) {
  // Content width 264: the track is 184 long from x 14, its top at 12 + 34.
  down = true;
  at = {14 + 92, 50};
  EXPECT_EQ(pct("n", 300, 0, true).value, 50);
  at = {14 + 92, 30};  // the label row is outside the hit area
  sliderDrag.clear();
  EXPECT_EQ(pct("n2", 300, 7, true).value, 7);
  EXPECT_TRUE(sliderDrag.empty());
}

TEST_F(sliderTest, OnlyOneSliderDragsAtATime) {
  down = true;
  at = {300, 27};
  pct("a", 700, 0, true);
  ASSERT_EQ(sliderDrag, "a");
  // "b" is pressed while "a" is still held, even though "a" is not drawn.
  sliderResult b = pct("b", 700, 20, true);
  EXPECT_EQ(b.value, 20);
  EXPECT_FALSE(b.changed);
  EXPECT_EQ(sliderDrag, "a");
}

TEST_F(sliderTest, NoDragStartsUnderAModalOrAHold) {
  down = true;
  at = {364, 27};
  kit.hold = true;
  EXPECT_EQ(pct("h", 700, 10, true).value, 10);
  kit.hold = false;
  kit.modal = std::make_unique<modalState>();
  EXPECT_EQ(pct("h", 700, 10, true).value, 10);
  EXPECT_TRUE(sliderDrag.empty());
}

TEST_F(sliderTest, RangeSliderRoundsHalvesUpAndHandlesDegenerateLimits) {
  // The track runs from 20 over 200 pixels.
  rect rt{14, 100, 212, 20};
  struct tc {
    int val, lo, hi, x, want;
  } cases[] = {
      {0, 0, 10, 120, 5},   // the middle
      {0, 0, 10, 30, 1},    // 0.5 rounds up
      {0, 0, 10, 29, 0},
      {3, 0, 10, 400, 10},  // past the end
      {99, 0, 10, 20, 0},
      {5, 5, 5, 120, 5},    // no range: lo
      {1, 8, 3, 120, 8},    // lo above hi: lo
  };
  for (const tc& c : cases) {
    sliderDrag.clear();
    down = true;
    at = {c.x, 110};
    if (c.x >= rt.x && c.x < rt.x + rt.w) {
      clickAt(c.x, 110);
    } else {
      clickAt(120, 110);  // press inside, then the pointer moves out
      pane p = beginPane(screen, "r", {0, 0, 400, 300});
      at = {120, 110};
      p.sliderIn("r", rt, c.val, c.lo, c.hi);
      endFrame();
      at = {c.x, 110};
    }
    pane p = beginPane(screen, "r", {0, 0, 400, 300});
    sliderResult r = p.sliderIn("r", rt, c.val, c.lo, c.hi);
    EXPECT_EQ(r.value, c.want) << c.val << " " << c.lo << " " << c.hi << " " << c.x;
    endFrame();
  }
}

TEST_F(sliderTest, RangeSliderConsumesItsPressAndReportsTheClampedValueAtRest) {
  rect rt{14, 100, 212, 20};
  down = true;
  at = {120, 110};
  clickAt(120, 110);
  pane p = beginPane(screen, "r", {0, 0, 400, 300});
  p.sliderIn("c", rt, 0, 0, 10);
  EXPECT_TRUE(kit.consumed);
  endFrame();
  down = false;
  pane q = beginPane(screen, "r", {0, 0, 400, 300});
  sliderResult r = q.sliderIn("c", rt, 42, 0, 10);
  EXPECT_EQ(r.value, 10);
  EXPECT_FALSE(r.changed);
  EXPECT_TRUE(sliderDrag.empty());
}

class pageTabsTest : public kitTest {};

TEST_F(pageTabsTest, TabsWrapToRowsFortyApartAndTheHeightCountsEveryRow) {
  Image img = canvas(600, 200);
  std::vector<pageTabDef> tabs{{"a", "Overview"}, {"b", "Members"}, {"c", "Diplomacy"}, {"d", "Log"}};
  double w0 = 30 + textWidth("Overview", 15), w1 = 30 + textWidth("Members", 15);
  double w = w0 + 6 + w1 + 1;  // the third tab starts a new row
  // Click where the third tab must stand: the second row, at x.
  clickAt(12, 10 + 40 + 10);
  pageTabsResult r = drawPageTabs(img, 10, 10, w, tabs, "a");
  EXPECT_EQ(r.pressed, "c");
  EXPECT_TRUE(kit.consumed);
  double w2 = 30 + textWidth("Diplomacy", 15), w3 = 30 + textWidth("Log", 15);
  double rows = (w2 + 6 + w3 <= w) ? 2 : 3;
  EXPECT_DOUBLE_EQ(r.h, 40 * (rows - 1) + 34 + 6);
  testing::saveShot(img, "kit_page_tabs");

  // One tab wider than the width stays on the first row.
  pageTabsResult one = drawPageTabs(img, 10, 10, 20, {{"x", "Wide tab"}}, "");
  EXPECT_DOUBLE_EQ(one.h, 40);
}

TEST_F(pageTabsTest, ClickOnTheSelectedTabReturnsNothing) {
  Image img = canvas(600, 100);
  std::vector<pageTabDef> tabs{{"a", "One"}, {"b", "Two"}};
  clickAt(15, 20);
  pageTabsResult r = drawPageTabs(img, 10, 10, 500, tabs, "a");
  EXPECT_EQ(r.pressed, "");
  EXPECT_FALSE(kit.consumed);
  // The selected tab is brown, the other the plain button colour.
  EXPECT_EQ(img.at(14, 40), (RGBA{106, 82, 32, 255}));
  double x1 = 10 + 30 + textWidth("One", 15) + 6;
  EXPECT_EQ(img.at(static_cast<int>(x1) + 4, 40), colButton);
}

}  // namespace
}  // namespace qm::desk
