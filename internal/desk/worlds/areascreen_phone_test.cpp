// The castle-area screen on a 720 × 1280 phone: the view and its cells,
// the pan limits, zooming about a point, taps, drags and pinches from the
// touch layer, the buttons, and grids whose size or cells are off; then the
// local peer's own grids as its join answers carry them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/worlds/worlds_testing.h"
#include "core/game/areas.h"
#include "internal/lang/lang.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// A size × size zone, all free but for a taken column 0 and a Ruined area at (1, 0).
game::ZoneAreas zone(int64_t size) {
  game::ZoneAreas z;
  z.Name = "North";
  z.Size = size;
  z.Cells.assign(size_t(std::max<int64_t>(size, 0) * std::max<int64_t>(size, 0)), '.');
  for (int64_t r = 0; r < size; ++r) z.Cells[size_t(r * size)] = 'x';
  if (size > 1) z.Cells[1] = 'r';
  z.Total = size * size;
  z.Free = z.Total - size;
  return z;
}

class areaPhone : public testing::kitTest {
 protected:
  Game g;
  std::shared_ptr<areaScreen> a;
  Image img = Image();
  int backs = 0;
  void SetUp() override {
    kitTest::SetUp();
    g.w = 720, g.h = 1280;
    g.cfg.Mobile = true;
    open(zone(20));
  }
  void TearDown() override {
    touchMode = false;
    touchGrabFn = nullptr;
    touch = {};
    a.reset();
    kitTest::TearDown();
  }
  void open(game::ZoneAreas z) {
    a = newAreaScreen("Choose your castle area", false, nullptr, nullptr, [this] { ++backs; }, std::move(z));
  }
  void frame(std::optional<std::pair<int, int>> click = std::nullopt) {
    if (click) mouse = *click;
    testing::tick([&] {
      if (click) clickAt(click->first, click->second);
      img = canvas(g.w, g.h);
      a->draw(g, img);
      endFrame();
    });
  }
  // One frame with the fingers at the points (none: lifted).
  void touchFrame(std::vector<std::pair<int, int>> at, inputClock::time_point when) {
    std::vector<int64_t> ids;
    for (size_t i = 0; i < at.size(); ++i) ids.push_back(int64_t(i) + 1);
    testing::tick([&] {
      stepTouch(ids, [&](int64_t id) { return at[size_t(id - 1)]; }, when);
      captureClick();
      img = canvas(g.w, g.h);
      a->draw(g, img);
      endFrame();
    });
  }
  void useTouch() {
    touchMode = true;
    cursorPos = scaledCursor;
    rawCursor = inCursorPosition;
  }
  // The centre of an area on the grid at zoom 1 of a 20-area zone.
  std::pair<int, int> at20(int col, int row) const {
    const double c = a->areaCell(a->areaPhoneView(g).base);
    return {int(28 + a->panX + col * c + c / 2), int(124 + a->panY + (19 - row) * c + c / 2)};
  }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "worlds/" + name); }
};

TEST_F(areaPhone, ViewCellsAndPanLimits) {
  struct sizeCase {
    int64_t size;
    double base, maxZoom, panX, panY;
  };
  // 20: the 680-px grid centred in the 688 × 1036 view; 9: 76-px cells, no zoom.
  for (const sizeCase& c : {sizeCase{20, 34, 70.0 / 34, 4, 178}, {10, 68, 70.0 / 68, 4, 178},
                            {9, 76, 1, (688 - 684) / 2.0, (1036 - 684) / 2.0}, {0, 688, 1, 0, 174},
                            {-3, 688, 1, 0, 174}}) {
    open(zone(c.size));
    const areaView v = a->areaPhoneView(g);
    testing::expectRect(v.view, {28, 124, 688, 1036});
    EXPECT_DOUBLE_EQ(v.base, c.base) << c.size;
    a->zoom = 5;
    EXPECT_DOUBLE_EQ(a->areaCell(v.base), std::max(1.0, 70 / c.base) * c.base) << "the largest cell";
    a->zoom = 0.2;
    EXPECT_DOUBLE_EQ(a->areaCell(v.base), c.base);
    EXPECT_DOUBLE_EQ(a->zoom, 1) << "a zoom below 1 is stored as 1";
    a->panX = a->panY = -99;
    a->clampPan(c.size, v.view, a->areaCell(v.base));
    EXPECT_DOUBLE_EQ(a->panX, c.panX) << c.size;
    EXPECT_DOUBLE_EQ(a->panY, c.panY) << c.size;
    frame();  // a size below 1 draws one taken area, and nothing outside the cells is read
  }
  // A zone too large for the width: 4-px cells, wider than the view, panned within it.
  open(zone(400));
  const areaView v = a->areaPhoneView(g);
  EXPECT_DOUBLE_EQ(v.base, 4);
  a->panX = 50, a->panY = -5000;
  a->clampPan(400, v.view, 4);
  EXPECT_DOUBLE_EQ(a->panX, 0);
  EXPECT_DOUBLE_EQ(a->panY, 1036 - 1600);
  frame();
  shot(img, "area-phone-large");
}

TEST_F(areaPhone, ZoomAboutAPointAndTheButtons) {
  const areaView v = a->areaPhoneView(g);
  frame();
  shot(img, "area-phone-20");
  // The grid point under (400, 700) stays under it (the grid, 1360 px high, no longer fits).
  const double c0 = a->areaCell(v.base);
  const double gx = (400 - 28 - a->panX) / c0, gy = (700 - 124 - a->panY) / c0;
  a->zoomAt(20, v.view, v.base, 400, 700, 2);
  const double c1 = a->areaCell(v.base);
  EXPECT_DOUBLE_EQ(c1, 68);
  EXPECT_NEAR(28 + a->panX + gx * c1, 400, 1e-9);
  EXPECT_NEAR(124 + a->panY + gy * c1, 700, 1e-9);
  a->zoomAt(20, v.view, v.base, 400, 700, 10);
  EXPECT_DOUBLE_EQ(a->zoom, 70.0 / 34) << "clamped to the 70-px cell";
  frame();
  shot(img, "area-phone-zoomed");
  // "+" is off at the largest zoom; "Fit" gives the whole zone back.
  frame(std::pair{720 - 134 + 20, 1280 - 94 + 20});
  EXPECT_DOUBLE_EQ(a->zoom, 70.0 / 34);
  frame(std::pair{720 - 198 + 20, 1280 - 94 + 20});
  EXPECT_NEAR(a->zoom, 70.0 / 34 * 2 / 3, 1e-12) << "-";
  frame(std::pair{720 - 70 + 20, 1280 - 94 + 20});
  EXPECT_DOUBLE_EQ(a->zoom, 1) << "Fit";
  EXPECT_DOUBLE_EQ(a->panX, 4);
  EXPECT_DOUBLE_EQ(a->panY, 178);
  // A 9-area zone cannot zoom: a pinch and the three buttons change nothing.
  open(zone(9));
  for (int x : {720 - 198 + 20, 720 - 134 + 20, 720 - 70 + 20}) frame(std::pair{x, 1280 - 94 + 20});
  EXPECT_DOUBLE_EQ(a->zoom, 1);
  // Back leaves.
  frame(std::pair{40, 1280 - 80});
  EXPECT_EQ(backs, 1);
}

TEST_F(areaPhone, TapsDragsAndPinchesFromTheTouchLayer) {
  useTouch();
  frame();  // installs the screen's touch grab
  ASSERT_TRUE(touchGrabFn);
  EXPECT_TRUE(touchGrabFn(360, 700));
  EXPECT_FALSE(touchGrabFn(360, 60)) << "the key is not the grid";
  auto t = inputClock::now();
  // A 10-px drag is still a tap: on a taken area it says what holds it.
  auto [tx, ty] = at20(0, 5);
  touchFrame({{tx, ty}}, t);
  touchFrame({{tx + 10, ty}}, t + 50ms);
  touchFrame({}, t + 100ms);
  EXPECT_EQ(a->notice, describeArea({0, 5}, false, a->m));
  EXPECT_FALSE(a->noticeBad);
  EXPECT_FALSE(a->sel);
  // Zoomed in, a 15-px drag pans by the whole movement and taps nothing.
  a->zoomAt(20, a->areaPhoneView(g).view, 34, 360, 700, 2);
  const double px = a->panX;
  a->notice.clear();
  t += 1s;
  touchFrame({{360, 700}}, t);
  touchFrame({{375, 700}}, t + 50ms);
  touchFrame({}, t + 100ms);
  EXPECT_DOUBLE_EQ(a->panX, px + 15);
  EXPECT_TRUE(a->notice.empty());
  // A pinch zooms out and never taps.
  const double z = a->zoom;
  t += 1s;
  touchFrame({{300, 700}, {420, 700}}, t);
  touchFrame({{330, 700}, {390, 700}}, t + 50ms);
  touchFrame({}, t + 100ms);
  EXPECT_LT(a->zoom, z);
  EXPECT_FALSE(a->sel);
  EXPECT_TRUE(a->notice.empty());
  // Fit, then a tap on a free area chooses it, opens the confirmation and freezes the grid.
  a->zoom = 1;
  a->clampPan(20, a->areaPhoneView(g).view, 34);
  t += 1s;
  auto [fx, fy] = at20(5, 5);
  touchFrame({{fx, fy}}, t);
  touchFrame({}, t + 50ms);
  ASSERT_TRUE(a->sel);
  EXPECT_EQ(a->sel->Col, 5);
  EXPECT_EQ(a->sel->Row, 5);
  EXPECT_FALSE(touchGrabFn(fx, fy)) << "the grid takes no touch under the confirmation";
  frame();
  shot(img, "area-phone-confirm");
  // The grab holds the screen only weakly.
  auto grab = touchGrabFn;
  a.reset();
  EXPECT_FALSE(grab(fx, fy));
}

TEST_F(areaPhone, ShortCellsReadAsTakenAndTheNoticeColour) {
  game::ZoneAreas z = zone(20);
  z.Cells.resize(50);  // shorter than 20 × 20
  open(z);
  frame();
  EXPECT_EQ(a->cellFill({5, 19}), (std::pair<RGBA, bool>{colAreaTaken, true}));
  EXPECT_EQ(a->cellFill({5, 0}), (std::pair<RGBA, bool>{colAreaFree, false}));
  EXPECT_EQ(a->cellFill({1, 0}), (std::pair<RGBA, bool>{colAreaRuined, true}));
  // A tap on a taken area: its description under the key in colGood.
  const auto [x, y] = at20(7, 10);
  mouse = {x, y};
  engine::simulateMouseButton(engine::MouseButton::left, true);
  frame();
  engine::simulateMouseButton(engine::MouseButton::left, false);
  frame();
  EXPECT_EQ(a->notice, describeArea({7, 10}, false, a->m));
  int good = 0;
  for (int py = 84; py < 118; ++py)
    for (int px = 12; px < 700; ++px) good += img.at(px, py) == colGood;
  EXPECT_GT(good, 20);
}


// The peer's grids of w12 (20, 10, 9 and 180 areas across) read through the
// join answer as ada sees them: their letters, the phone's view of each, and
// an answer whose "cells" the peer cuts short.
class areaPhonePeer : public testing::worldsTest {
 protected:
  std::shared_ptr<areaScreen> a;
  std::string token;
  game::World w12;
  void SetUp() override {
    worldsTest::SetUp();
    size(720, 1280);
    g.cfg.Mobile = true;
    token = signIn("ada", testing::kAdaPassword);
    w12.ID = "w12";
    w12.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w12";
  }
  void TearDown() override {
    touchGrabFn = nullptr;
    a.reset();
    worldsTest::TearDown();
  }
  game::ZoneAreas grid(int64_t zone) {
    auto z = game::JoinAreas(game::Ctx::withTimeout(std::chrono::seconds(20)), token, zone, w12);
    EXPECT_TRUE(z) << (z ? "" : z.error().text());
    return z ? *z : game::ZoneAreas{};
  }
  void draw() {
    testing::tick([&] {
      screen = canvas(g.w, g.h);
      a->draw(g, screen);
      endFrame();
    });
  }
};

TEST_F(areaPhonePeer, ThePeersGridsAtPhoneSize) {
  struct gridCase {
    int64_t zone, size;
    double base, panX, panY;
    const char* shot;
  };
  // The pan at zoom 1 from far up and left: centred where the grid fits; the
  // 720-px grid of 4-px cells is wider than the 688-px view, so it stops at
  // 688 − 720 across and is centred down.
  for (const gridCase& c : {gridCase{1, 20, 34, 4, 178, "area-phone-peer-20"}, {2, 10, 68, 4, 178, nullptr},
                            {3, 9, 76, 2, 176, nullptr}, {4, 180, 4, -32, 158, "area-phone-peer-large"}}) {
    game::ZoneAreas z = grid(c.zone);
    ASSERT_EQ(z.Size, c.size) << c.zone;
    ASSERT_EQ(int64_t(z.Cells.size()), c.size * c.size);
    a = newAreaScreen("Choose your castle area", false, nullptr, nullptr, nullptr, z);
    const areaView v = a->areaPhoneView(g);
    EXPECT_DOUBLE_EQ(v.base, c.base) << c.zone;
    a->panX = a->panY = -99999;
    a->clampPan(c.size, v.view, a->areaCell(v.base));
    EXPECT_DOUBLE_EQ(a->panX, c.panX) << c.zone;
    EXPECT_DOUBLE_EQ(a->panY, c.panY) << c.zone;
    draw();
    if (c.shot) testing::saveShot(screen, std::string("worlds/") + c.shot);
  }
  // Greywater Reach as ada sees it: her castle, her empire mate's, the Ruined,
  // a stranger's and a village are each drawn as what they are.
  a = newAreaScreen("Choose your castle area", false, nullptr, nullptr, nullptr, grid(1));
  struct letterCase {
    game::Area at;
    RGBA fill;
    bool taken;
  };
  for (const letterCase& c : {letterCase{{3, 2}, colAreaOwn, false}, {{4, 2}, colAreaEmpire, false},
                              {{0, 0}, colAreaRuined, true}, {{7, 10}, colAreaTaken, true},
                              {{19, 19}, colAreaTaken, true}, {{5, 5}, colAreaFree, false}})
    EXPECT_EQ(a->cellFill(c.at), (std::pair<RGBA, bool>{c.fill, c.taken})) << c.at.Col << "," << c.at.Row;
  // The far corner of the large zone holds her empire mate, its last letter read from the answer.
  a = newAreaScreen("Choose your castle area", false, nullptr, nullptr, nullptr, grid(4));
  EXPECT_EQ(a->cellFill({179, 179}), (std::pair<RGBA, bool>{colAreaEmpire, false}));
  EXPECT_EQ(a->cellFill({0, 179}), (std::pair<RGBA, bool>{colAreaRuined, true}));
  EXPECT_EQ(a->cellFill({178, 179}), (std::pair<RGBA, bool>{colAreaFree, false}));

  // An answer whose "cells" stops after 50 letters: what it leaves out is
  // taken, and a tap there names it rather than choosing it.
  peer_->world()->shortenCells(50, 1);
  game::ZoneAreas cut = grid(1);
  ASSERT_EQ(cut.Size, 20);
  ASSERT_EQ(cut.Cells.size(), 50u);
  a = newAreaScreen("Choose your castle area", false, nullptr, nullptr, nullptr, cut);
  EXPECT_EQ(a->cellFill({5, 19}), (std::pair<RGBA, bool>{colAreaTaken, true}));
  EXPECT_EQ(a->cellFill({3, 2}), (std::pair<RGBA, bool>{colAreaOwn, false})) << "letter 43 is still read";
  EXPECT_EQ(a->cellFill({10, 2}), (std::pair<RGBA, bool>{colAreaTaken, true})) << "letter 50 is past the end";
  const areaView v = a->areaPhoneView(g);
  a->clampPan(20, v.view, v.base);
  a->tap(g, v.view, v.base, 28 + a->panX + 10 * 34 + 17, 124 + a->panY + (19 - 2) * 34 + 17);
  EXPECT_FALSE(a->sel);
  EXPECT_EQ(a->notice, describeArea({10, 2}, false, a->m));
  a->tap(g, v.view, v.base, 28 + a->panX + 9 * 34 + 17, 124 + a->panY + (19 - 2) * 34 + 17);
  ASSERT_TRUE(a->sel) << "letter 49 is free";
  EXPECT_EQ(a->sel->Col, 9);
  EXPECT_EQ(grid(1).Cells.size(), 400u) << "the cut was for one answer";
}

}  // namespace
}  // namespace qm::desk
