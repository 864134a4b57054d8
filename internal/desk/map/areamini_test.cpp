/*
 * Checks the minimap in two ways: the geometry functions on plain numbers, and the asking, drawing
 * and clicking on a whole scene. The scene tests follow one cycle: miniRefresh or a draw puts an
 * order in sent, answerLast completes it, and later moves the clock on to the next case. An order
 * has to be completed before another can be expected, because busy holds back further ones. State
 * carries over from step to step within a test, so the order of the cases matters there.
 */
#include "internal/desk/map/areamini.h"

#include <gtest/gtest.h>

#include <limits>

#include "internal/desk/map/overview_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The expected rectangles share a bottom edge at 664 and, without the details panel, a right edge
// at 1268. A chat box ending at 1000 leaves 268 up to that edge, 10 of it a gap, hence 258 wide
// and, isometric, 129 high. In the 150 wide window the 160 square would start at -22, so x is held
// at 0.
TEST(areaMiniPlace, SizeRoomAndPlacement) {
  const rect none{};
  struct Case {
    const char* what;
    double w;
    bool iso, details, left, big;
    rect chat, want;
  };
  for (const Case& c : {
           Case{"flat, no chat", 1280, false, false, false, false, none, {1068, 464, 200, 200}},
           Case{"isometric", 1280, true, false, false, false, none, {988, 524, 280, 140}},
           Case{"chat leaves 258", 1280, true, false, false, false, {0, 0, 1000, 250}, {1010, 535, 258, 129}},
           Case{"room 100 still 160", 1280, false, false, false, false, {0, 0, 1158, 250}, {1108, 504, 160, 160}},
           Case{"research open: full size", 1280, true, false, false, true, {0, 0, 1158, 250}, {988, 524, 280, 140}},
           Case{"details on the right", 1280, false, true, false, false, none, {758, 464, 200, 200}},
           Case{"details on the left: kept on screen", 1280, false, true, true, false, none, {1068, 464, 200, 200}},
           Case{"narrow window", 150, false, false, false, false, none, {0, 504, 160, 160}},
       }) {
    SCOPED_TRACE(c.what);
    testing::expectRect(areaMiniRectFor(c.w, 720, c.iso, c.details, c.left, c.big, c.chat), c.want);
  }
}

// At 48 pixels a cell, 1280 holds 26.7 cells; 1.56 times that is 41.6, which steps up to 44. The
// limits 34 and 240 cut the result afterwards, as 34 is no multiple of 4. A cell size of 0 has to
// give the upper limit too.
TEST(areaMiniPlace, SideBlockAndDiamondCover) {
  struct Case {
    double w, h, cell;
    bool iso;
    int side;
  };
  for (Case c : {Case{1280, 720, 48, false, 44}, Case{1280, 720, 2, false, 240}, Case{1280, 720, 0, false, 240},
                 Case{1280, 720, 140, false, 34}, Case{1280, 720, 48, true, 60}})
    EXPECT_EQ(miniSideFor({0, 0, c.w, c.h}, c.cell, c.iso), c.side) << c.cell << (c.iso ? " iso" : "");
  for (auto [s, b] : {std::pair{44, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {240, 3}}) EXPECT_EQ(miniBlock(s), b) << s;

  // The centre is (240, 170) and the half sizes are 140 and 70. A point is inside while its
  // distances, each divided by its half size, sum to no more than 1: (240, 101) gives 69/70, the
  // corner (101, 101) nearly 2.
  const rect r{100, 100, 280, 140};
  EXPECT_TRUE(inMiniShape(r, true, 240, 170));   // the centre
  EXPECT_TRUE(inMiniShape(r, true, 240, 101));   // near the top corner
  EXPECT_FALSE(inMiniShape(r, true, 101, 101));  // the rectangle's corner
  EXPECT_TRUE(inMiniShape(r, false, 101, 101));
  EXPECT_FALSE(inMiniShape(r, false, 380, 170));  // the right edge lies outside
}

class areaMiniScene : public testing::overviewTest {
 protected:
  void draw() { drawAreaMini(*s, g, img); }
  // A click takes two frames, button down and then up, so that the next one starts from a released
  // button.
  void frameAt(int x, int y, bool click) {
    step(x, y, click, [&] { draw(); });
    if (click) step(x, y, false, [&] { draw(); });
  }
  // Builds an answer covering exactly the square that the order f asked for, n cells either side
  // of x and half_h either side of y.
  std::string detailFor(const json& f) {
    const int x = f["x"], y = f["y"], n = f["n"], hh = f["half_h"];
    return testing::overviewAnswer(64, 4, 4, {x - n, y - hh, x + n, y + hh}, f["block"], 120, 85);
  }
};

TEST_F(areaMiniScene, AsksAtMostEvery3sAndOnlyWhenTheViewChanged) {
  s->cx = 120.7, s->cy = 85.2, s->cell = 48;
  miniRefresh(*s, g);
  ASSERT_EQ(sent.size(), 1u);
  // The camera's 120.7, 85.2 is cut to whole cells, and n is half of the 44-cell side.
  EXPECT_EQ(sent[0].second, (json{{"detail", true}, {"x", 120}, {"y", 85}, {"n", 22}, {"half_h", 22}, {"block", 1}}));
  miniRefresh(*s, g);  // busy
  answerLast(true, detailFor(sent[0].second));
  ASSERT_TRUE(miniOf(*s).detail);
  EXPECT_EQ(miniOf(*s).box, (std::array<int, 4>{98, 63, 142, 107}));

  struct Step {
    double after, cx, cell;
    bool asks;
    const char* why;
  };
  // The waits add up, and each row starts from the camera and answer the rows before it left. A
  // quarter of 44 is 11 cells, so 10 off stays quiet and 12 off asks. The last two rows wait 30
  // and then 31 s, 61 s after the latest request.
  for (const Step& st : {
           Step{1, 140, 48, false, "within 3 s, however far"},
           Step{3, 130, 48, false, "10 cells off a 44-cell square"},
           Step{0, 132, 48, true, "12 cells off"},
           Step{3.5, 132, 24, true, "the square's size changed"},
           Step{30, 132, 24, false, "still at the centre"},
           Step{31, 132, 24, true, "a minute old"},
       }) {
    SCOPED_TRACE(st.why);
    later(st.after);
    s->cx = st.cx;
    s->cell = st.cell;
    const size_t before = sent.size();
    miniRefresh(*s, g);
    ASSERT_EQ(sent.size(), before + (st.asks ? 1 : 0));
    // Left unanswered, the order would keep busy set and silence the rows after it.
    if (st.asks) answerLast(true, detailFor(sent.back().second));
  }
  // At 24 pixels a cell the side is 84: half is 42, and above 64 the block is 2.
  EXPECT_EQ(sent.back().second["n"], 42);
  EXPECT_EQ(sent.back().second["block"], 2);
}

TEST_F(areaMiniScene, FailuresOnlyClearBusyAndTheNextAskFollows) {
  s->cx = 120, s->cy = 85, s->cell = 48;
  miniRefresh(*s, g);
  answerLast(true, detailFor(sent.back().second));
  const auto held = miniOf(*s).detail;
  struct Fail {
    const char* why;
    bool ok;
    std::string data, code;
  };
  const json last = sent.back().second;
  int n = 0;
  for (const Fail& f : {Fail{"refused", false, "", "rate_limited"}, Fail{"unreadable", true, "[1,2]", ""},
                        Fail{"no tiles", true, testing::overviewAnswer(64, 4, 4, {}, 1, 120, 85, false), ""}}) {
    SCOPED_TRACE(f.why);
    // Past the minute an order is due by age alone, with the camera still.
    later(61);
    miniRefresh(*s, g);
    ASSERT_EQ(sent.size(), size_t(2 + n++));
    answerLast(f.ok, f.data, f.code);
    EXPECT_FALSE(miniOf(*s).busy);
    // The pointers are compared: the earlier answer itself must stay in place, not an equal copy.
    EXPECT_EQ(miniOf(*s).detail, held);
  }
  // A send that fails completes through the order path and frees the next.
  s->sendFn = [this](int64_t id, std::string_view, const json&) {
    sent.emplace_back(id, json());
    s->pending->fail(id, game::CodeNotSent, game::MsgNotSent);
  };
  later(61);
  // The order fails while it is being sent; the loop after this call runs what was queued in
  // g.events before busy is checked.
  miniRefresh(*s, g);
  while (auto f = g.events->take()) f();
  EXPECT_FALSE(miniOf(*s).busy);
  // The camera is now 30 cells from the held square's centre, so just the 3 s gap holds the order
  // back: none at 2.9 s, one at 3.1 s.
  s->cx = 150;
  later(2.9);
  miniRefresh(*s, g);
  EXPECT_EQ(sent.size(), 5u);
  later(0.2);
  miniRefresh(*s, g);
  EXPECT_EQ(sent.size(), 6u);
}

TEST_F(areaMiniScene, ClicksMoveTheCameraInBothForms) {
  s->cx = 120, s->cy = 85, s->cell = 48;
  frameAt(-5, -5, false);
  testing::mapShot(img, "minimap-reading");
  EXPECT_EQ(img.at(1387 + 40, 521 + 60), (RGBA{20, 19, 15, 255}));  // the inner square, empty
  answerLast(true, detailFor(sent.back().second));

  // Flat: the inner square (1387, 521, 182, 182) shows the 45 cells from 98, 63.
  const double scale = 182.0 / 45;
  // The box 98 to 142 counts both ends, hence 45 cells. World y grows upwards, so rows are
  // measured from the square's bottom edge; the half cell aims at a cell's middle, which keeps the
  // cut to whole pixels within cell (130, 90).
  frameAt(int(1387 + (130 - 98 + 0.5) * scale), int(521 + 182 - (90 - 63 + 0.5) * scale), true);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(130.0, 90.0));
  frameAt(1380, 515, true);  // the iron frame
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(130.0, 90.0));

  // Isometric: the diamond in (1298, 572, 280, 140) over the same box.
  s->iso = true;
  // Moved off the last target so that a click which does nothing can be told apart. An order this
  // makes due stays unanswered, so the box remains as it was.
  s->cx = 100, s->cy = 70;
  frameAt(1299, 573, true);  // the rectangle's corner, off the diamond
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(100.0, 70.0));
  frameAt(1438, 642, true);  // the centre: the middle of the box
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(120.0, 85.0));
  // Three pixels below the top corner, where both x and y reach their greatest values.
  frameAt(1438, 575, true);  // near the top corner: the box's far corner
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(142.0, 107.0));
  EXPECT_TRUE(areaMiniCovers(*s, g, 1438, 642));
  EXPECT_FALSE(areaMiniCovers(*s, g, 1299, 573));
}

class areaMiniDraw : public testing::kitTest {};

TEST_F(areaMiniDraw, FillDiamondRows) {
  Image img = Image::create(40, 20);
  fillDiamond(img, {0, 0, 40, 20}, {255, 255, 255, 255});
  EXPECT_EQ(img.at(20, 0).a, 255);   // the top row's middle
  EXPECT_EQ(img.at(2, 0).a, 0);      // the top row is 4 px wide
  EXPECT_EQ(img.at(2, 10).a, 255);   // the middle rows are 38 px wide
  EXPECT_EQ(img.at(0, 10).a, 0);
  EXPECT_EQ(img.at(20, 19).a, 255);
  EXPECT_EQ(img.at(37, 19).a, 0);
}

}  // namespace
}  // namespace qm::desk
