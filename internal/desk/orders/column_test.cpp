// The action column: priced rows and their shortage dialog, the cost row,
// the column's rectangle and scrolling, the off-screen row, which sections
// an entity gets and the upgrade row's order.
#include <gtest/gtest.h>

#include "internal/desk/kit/frame.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class columnTest : public testing::ordersTest {
 protected:
  // A column cursor over the canvas at (20, 20), 280 wide and 600 high.
  panel at(double y) {
    panel p;
    p.s = &*s;
    p.dst = img;
    p.clip = {20, 20, 280, 600};
    p.x = 20, p.w = 280, p.y = y;
    p.me = me;
    return p;
  }
  // One frame of a single row at y 40: whether it acted.
  bool row(int mx, int my, bool click, const game::Resources& cost, bool ok, int popNeed = 0,
           std::function<void()> info = nullptr) {
    bool acted = false;
    frame(mx, my, click, [&] {
      panel p = at(40);
      p.popNeed = popNeed;
      p.info = info;
      acted = item(p, "Train", cost, "1m 00s", ok, "Needs a barracks");
    });
    return acted;
  }
};

TEST_F(columnTest, ACostRowShowsOnlyWhatItCostsAndWhatIsShortInRed) {
  me->Gold = 40;
  double end = 0;
  frame(-100, -100, false, [&] { end = drawCost(*s, img, {0, 0, 50, 0}, me.get(), 10, 10, 12); });
  EXPECT_NEAR(end, costWidth(*s, {0, 0, 50, 0}, 12) + 10, 1e-9);
  EXPECT_GT(end - 10, textWidth("50", 12)) << "the gold icon is drawn before the number";
  EXPECT_LT(end - 10, textWidth("50", 12) + 30) << "only one resource is shown";
  int red = 0;
  for (int x = 10; x < int(end); ++x)
    for (int y = 10; y < 26; ++y) {
      const engine::Color c = img.at(x, y);
      red += c.r > 150 && c.r - c.g > 70;  // the bad colour, not the text's
    }
  EXPECT_GT(red, 5) << "40 gold in stock: the 50 is red";
  shot(img, "cost-row");
  // Before the player record has come nothing is known to be short: no red.
  img.clear();
  frame(-100, -100, false, [&] { drawCost(*s, img, {0, 0, 50, 0}, nullptr, 10, 10, 12); });
  red = 0;
  for (int x = 10; x < int(end); ++x)
    for (int y = 10; y < 26; ++y) {
      const engine::Color c = img.at(x, y);
      red += c.r > 150 && c.r - c.g > 70;
    }
  EXPECT_EQ(red, 0) << "no player record: the 50 in the text colour";

  // The size shrinks in half steps until cost, tail and chip fit, and stops at 8.
  const game::Resources big{90000, 90000, 90000, 90000};
  const double wide = costRowSize(*s, big, "1h 00m", 1000, 0);
  EXPECT_EQ(wide, 12);
  const double narrow = costRowSize(*s, big, "1h 00m", 200, 3);
  EXPECT_LT(narrow, 12);
  EXPECT_GE(narrow, 8);
  EXPECT_EQ(std::fmod(narrow * 2, 1.0), 0.0);
  EXPECT_EQ(costRowSize(*s, big, "1h 00m", 20, 3), 8);
}

TEST_F(columnTest, APricedRowActsOnlyWhenItCanBePaidAndHasRoom) {
  struct Case {
    const char* what;
    game::Resources cost;
    bool ok;
    int popNeed;
    bool acts;
    const char* dialog;  // the shortage dialog's title; empty: none
  } cases[] = {
      {"paid", {10, 0, 10, 0}, true, 0, true, ""},
      {"short of gold", {0, 0, 5000, 0}, true, 0, false, "Not enough resources"},
      {"no room: 20 of 20", {0, 0, 10, 0}, true, 1, false, "Not enough room"},
      {"short of both", {0, 0, 5000, 0}, true, 1, false, "Not enough resources"},
      {"not allowed", {0, 0, 10, 0}, false, 0, false, ""},
      {"not allowed and short", {0, 0, 5000, 0}, false, 0, false, ""},
  };
  for (const Case& c : cases) {
    s->dlg.reset();
    me->Pop = c.popNeed ? 20 : 5;
    EXPECT_EQ(row(100, 60, true, c.cost, c.ok, c.popNeed), c.acts) << c.what;
    ASSERT_EQ(s->dlg != nullptr, *c.dialog != 0) << c.what;
    if (s->dlg) {
      EXPECT_EQ(s->dlg->title, c.dialog) << c.what;
    }
    if (std::string_view(c.what) == "short of both") {  // both shortages are named
      EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{"Needs 4,000 \uE000res:gold\uE001 more",
                                                         "Needs room for 1 \uE000res:pop\uE001"}));
    }
  }
  // Without a click nothing happens; a click outside the clip is not the row's.
  s->dlg.reset();
  EXPECT_FALSE(row(100, 60, false, {0, 0, 10, 0}, true));
  EXPECT_FALSE(row(100, 10, true, {0, 0, 10, 0}, true));
}

TEST_F(columnTest, TheDetailsTabRunsItsActionAndTakesTheRightPartOfTheRow) {
  int opened = 0;
  // The tab is max(26, 10 % of 280) = 28 wide at the row's right end.
  EXPECT_FALSE(row(20 + 280 - 10, 60, true, {0, 0, 10, 0}, true, 0, [&] { ++opened; }));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(row(20 + 280 - 40, 60, true, {0, 0, 10, 0}, true, 0, [&] { ++opened; }));
  EXPECT_EQ(opened, 1);
  ASSERT_TRUE(kit.noted.contains("Details: Train"));
  testing::expectRect(kit.noted["Details: Train"], rect{20 + 280 - 28, 40, 28, 56});
  // The row takes its population need and Details action: the next row has neither.
  frame(-100, -100, false, [&] {
    panel p = at(40);
    p.popNeed = 3;
    p.info = [] {};
    item(p, "One", {}, "", true, "");
    EXPECT_EQ(p.popNeed, 0);
    EXPECT_FALSE(p.info);
    EXPECT_EQ(p.y, 100);
  });
}

TEST(ordersText, PictureMarksFromAnswersAreStripped) {
  const std::string open = "\xEE\x80\x80", close = "\xEE\x80\x81";
  EXPECT_EQ(plainText(open + "res:gold" + close + " Mill"), "res:gold Mill");
  EXPECT_EQ(plainText("S\xC3\xA4gewerk " + close + close), "S\xC3\xA4gewerk ");
  EXPECT_EQ(plainText("\xEE\x80\x82 kept"), "\xEE\x80\x82 kept") << "other private-use characters stay";
  EXPECT_EQ(plainText(""), "");
}

TEST_F(columnTest, TheColumnScrollsNoFurtherThanItsContent) {
  // Visible height 300 under a column top of 720 - 44 - 300; content 500.
  playHook.adminPlaceButtons = [](playScene&, panel& p, int, int) { p.y += 500; };
  s->selCell = {7, 7, true};
  frame(-100, -100, false, [&] { drawActions(*s, g, img, 0, 720 - 44 - 300); });
  s->actScroll = 1000;
  frame(-100, -100, false, [&] { drawActions(*s, g, img, 0, 720 - 44 - 300); });
  EXPECT_EQ(ordersOf(*s).actContent, 500);
  EXPECT_EQ(s->actScroll, 212);
  testing::expectRect(s->actRect, rect{0, 376, 310, 300});

  // A picture of a long column scrolled part way, its bar at the right.
  playHook.adminPlaceButtons = [](playScene&, panel& p, int, int) {
    for (int i = 1; i <= 8; ++i) {
      p.heading(lang::OfF("Section %d", i));
      p.note("A line of notes under the heading, long enough to wrap onto a second line.", colDim);
    }
  };
  s->selCell = {30, 30, true};
  g.h = 480;
  frame(-100, -100, false, [&] { drawSideBody(*s, g, img, 0); });  // a new selection starts at the top
  s->actScroll = 150;
  frame(-100, -100, false, [&] { drawSideBody(*s, g, img, 0); });
  EXPECT_EQ(s->actScroll, 150);
  shot(img, "column-scrolled");
  g.h = 720;

  // A column 30 px high is not drawn at all: its rectangle stays as it was.
  s->actRect = {};
  frame(-100, -100, false, [&] { drawActions(*s, g, img, 0, 720 - 44 - 30); });
  testing::expectRect(s->actRect, rect{});
}

TEST_F(columnTest, OpenGroundOutsideTheCastleAreaOnly) {
  s->selCell = {30, 30, true};
  frame(-100, -100, false, [&] { drawSideBody(*s, g, img, 0); });
  EXPECT_TRUE(shown("Open ground"));
  shot(img, "column-open-ground");
  kit.noted.clear();
  s->selCell = {11, 1, true};  // the corner of the castle's area
  frame(-100, -100, false, [&] { drawActions(*s, g, img, 0, 100); });
  EXPECT_FALSE(shown("Open ground"));
}

TEST_F(columnTest, BeforeTheRulesOrThePlayerOnlyTheLoadingLine) {
  s->selCell = {30, 30, true};
  for (int i = 0; i < 2; ++i) {
    kit.noted.clear();
    if (i == 0) s->cat.reset(); else s->me.reset();
    frame(-100, -100, false, [&] { drawSideBody(*s, g, img, 0); });
    EXPECT_FALSE(shown("Open ground")) << i;
    if (i == 0) shot(img, "column-loading");
    s->cat = cat, s->me = me;
  }
}

TEST_F(columnTest, AnOffScreenSelectionComesFirstWithShowOnMap) {
  game::Entity far;
  far.ID = 77, far.Type = 10, far.Class = "building", far.Owner = 1001, far.X = 120, far.Y = 80, far.Level = 3;
  s->sel = 77;
  s->far.id = 77;
  s->far.e = std::make_shared<game::Entity>(far);
  frame(-100, -100, false, [&] { drawSideBody(*s, g, img, 0); });
  ASSERT_TRUE(shown("Off screen"));
  EXPECT_TRUE(shown("It is not on the screen. Its details are updated every few seconds."));
  shot(img, "column-off-screen");
  const rect b = kit.noted["Show on map"];
  frame(int(b.x + 4), int(b.y + 4), true, [&] { drawSideBody(*s, g, img, 0); });
  EXPECT_EQ(s->cx, 120);
  EXPECT_EQ(s->cy, 80);
  s->far.gone = "It is gone.";
  kit.noted.clear();
  frame(-100, -100, false, [&] { drawSideBody(*s, g, img, 0); });
  EXPECT_TRUE(shown("It is gone."));
}

}  // namespace
}  // namespace qm::desk
