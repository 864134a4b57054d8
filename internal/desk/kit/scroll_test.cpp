#include "internal/desk/kit/scroll.h"

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

// A view 200 high showing 200 of 1000: the thumb is 40 high and travels 160.
constexpr rect kView{0, 0, 300, 200};

class scrollBarTest : public kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    sbars.clear();
  }
};

TEST_F(scrollBarTest, PressBesideTheThumbCentresItOnThePointerAndKeepsDragging) {
  sbarState st;
  // Thumb at 0..40; a press at y 100 puts its middle there: (100 − 20) / 160.
  double off = st.step({295, 100, true, true, false}, kView, 0, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 80.0 / 160 * 800);
  EXPECT_TRUE(st.drag);
  off = st.step({295, 140, true, false, false}, kView, off, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 120.0 / 160 * 800);
  off = st.step({295, 500, true, false, false}, kView, off, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 800);  // clamped at the end
  st.step({295, 500, false, false, false}, kView, off, 1000, 200, false, true);
  EXPECT_FALSE(st.drag);
}

TEST_F(scrollBarTest, PressOnTheThumbKeepsTheGrabPointUnderThePointer) {
  sbarState st;
  // Offset 400: the thumb's top at 80. Grabbed 10 below its top.
  double off = st.step({295, 90, true, true, false}, kView, 400, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 400);
  off = st.step({295, 106, true, false, false}, kView, off, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 96.0 / 160 * 800);
}

TEST_F(scrollBarTest, MiddleDragMovesTheContentWithThePointer) {
  sbarState st;
  double off = st.step({100, 50, false, false, true}, kView, 600, 1000, 200, false, true);  // starts the pan
  EXPECT_DOUBLE_EQ(off, 600);
  off = st.step({100, 150, false, false, true}, kView, off, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 500);  // half a view down: back by half the visible amount
  off = st.step({100, 250, false, false, true}, kView, off, 1000, 200, false, true);
  EXPECT_DOUBLE_EQ(off, 400);  // a whole view height in all: one visible amount
  // A pan cannot start outside the view.
  sbarState other;
  other.step({100, 250, false, false, true}, kView, 600, 1000, 200, false, true);
  EXPECT_FALSE(other.mid);
}

TEST_F(scrollBarTest, IntegralFormKeepsThePreciseOffsetWhileReturningWholeRows) {
  sbarState st;
  // 100 rows, 10 visible, a 200-high view: the thumb is 30 high, travel 170.
  double off = st.step({295, 15, true, true, false}, kView, 0, 100, 10, true, true);
  EXPECT_DOUBLE_EQ(off, 0);
  off = st.step({295, 15 + 17, true, false, false}, kView, off, 100, 10, true, true);
  EXPECT_DOUBLE_EQ(off, 9);  // 17 / 170 × 90 = 9
  off = st.step({295, 15 + 18, true, false, false}, kView, off, 100, 10, true, true);
  EXPECT_DOUBLE_EQ(off, 10);  // 9.53 rounds up
  EXPECT_NEAR(st.f, 18.0 / 170 * 90, 1e-9);
}

TEST_F(scrollBarTest, NothingToScrollOrNoHeightGivesOffsetZero) {
  sbarState st;
  EXPECT_DOUBLE_EQ(st.step({295, 50, true, true, false}, kView, 30, 200, 200, false, true), 0);
  EXPECT_FALSE(st.drag);
  EXPECT_DOUBLE_EQ(st.step({295, 50, true, true, false}, {0, 0, 300, 0}, 30, 1000, 200, false, true), 0);
}

TEST_F(scrollBarTest, InputTakesAStripClickOnlyWhenThereIsSomethingToScroll) {
  rect v{100, 100, 300, 200};
  clickAt(390, 200);  // inside the 16-pixel strip, beside the 7.5-pixel bar
  double off = scrollBarInput("fits", v, 0, 150, 200, false);
  EXPECT_DOUBLE_EQ(off, 0);
  EXPECT_TRUE(pendingClick.ok);  // left for whatever lies there

  off = scrollBarInput("long", v, 0, 1000, 200, false);
  EXPECT_DOUBLE_EQ(off, 80.0 / 160 * 800);
  EXPECT_FALSE(pendingClick.ok);  // the drag took it

  clickAt(300, 200);  // inside the view, left of the strip
  EXPECT_DOUBLE_EQ(scrollBarInput("long2", v, 0, 1000, 200, false), 0);
  EXPECT_TRUE(pendingClick.ok);
}

TEST_F(scrollBarTest, UnderAModalTheBarReturnsTheCallersOffset) {
  rect v{0, 0, 300, 200};
  kit.modal = std::make_unique<modalState>();
  clickAt(295, 150);
  EXPECT_DOUBLE_EQ(scrollBarInput("m", v, 123, 1000, 200, false), 123);
  EXPECT_TRUE(pendingClick.ok);
  kit.modal.reset();
  kit.hold = true;
  EXPECT_DOUBLE_EQ(scrollBarInput("m", v, 124, 1000, 200, false), 124);
}

TEST_F(scrollBarTest, PaneScrollBarDragScrollsThePane) {
  Image screen = canvas(400, 300);
  auto frame = [&] {
    pane p = beginPane(screen, "long", {0, 0, 400, 300});
    for (int i = 0; i < 60; ++i) p.body("Line " + std::to_string(i));
    p.end();
    kit.endFrame();
    endFrame();
  };
  frame();  // measures the content
  double contentH = kit.scroll("long").h;
  ASSERT_GT(contentH, 600);
  clickAt(395, 299);  // the strip's bottom: the thumb's middle goes there
  mouse = {395, 299};
  frame();
  EXPECT_DOUBLE_EQ(kit.scroll("long").y, contentH - 300);
  testing::saveShot(screen, "kit_scroll_pane_end");
}

TEST_F(scrollBarTest, BarDrawsTrackAndThumbAtTheRightEdge) {
  Image img = canvas(300, 200);
  drawScrollBar(img, kView, 400, 1000, 200);
  EXPECT_EQ(img.at(296, 100), colLine);    // the thumb, 80..120
  EXPECT_EQ(img.at(296, 10), colPanel2);   // the track
  EXPECT_EQ(img.at(290, 100), colBG);      // 7.5 pixels wide only
  Image none = canvas(300, 200);
  drawScrollBar(none, kView, 0, 200, 200);
  EXPECT_EQ(none.at(296, 100), colBG);
}

}  // namespace
}  // namespace qm::desk
