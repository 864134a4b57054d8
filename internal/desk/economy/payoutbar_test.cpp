// The payout bar: its countdown text, when it is left out, how it fills
// towards the payment and starts again after it, and its hover text.
#include <chrono>

#include <gtest/gtest.h>

#include "core/game/player.h"
#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/payoutbar.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/restartbanner.h"
#include "internal/desk/play/staffmenu.h"

namespace qm::desk {
namespace {

using namespace std::chrono;
using testing::econTest;

constexpr engine::Color fillColour{90, 72, 28, 255};

class payoutTest : public econTest {
 protected:
  system_clock::time_point t0 = system_clock::time_point{} + hours(500000);
  system_clock::time_point at = t0;
  game::Player p;

  void SetUp() override {
    econTest::SetUp();
    payoutNow = [this] { return at; };
    // Paid every hour, the next payment 30 s after the record arrived.
    p.PayoutEveryS = 3600, p.PayoutNowMS = 1'000'000, p.PayoutNextMS = 1'030'000;
    p.Received = t0;
  }
  void TearDown() override {
    payoutNow = [] { return system_clock::now(); };
    econTest::TearDown();
  }
  static constexpr double barX = 600;
  double barY() const { return topBarH - 28; }
  // Draws the bar at barX with the pointer at (mx, my).
  void draw(int mx = -100, int my = -100) {
    frame(mx, my, false, [&] { drawPayoutBar(*s, g, img, p, barX); });
  }
  // Pixels of the bar's fill colour along its middle row.
  int filled() {
    int n = 0;
    for (int x = int(barX); x < int(barX + payoutBarW); ++x) n += img.at(x, int(barY()) + 2) == fillColour;
    return n;
  }
};

TEST(payout, CountdownTexts) {
  struct row {
    milliseconds d;
    const char* want;
  } rows[] = {{milliseconds(0), "0:00"},       {seconds(125), "2:05"},      {milliseconds(124500), "2:05"},
              {seconds(3599), "59:59"},        {seconds(3600), "1:00:00"},  {seconds(3725), "1:02:05"},
              {hours(30), "30:00:00"}};
  for (const row& r : rows) EXPECT_EQ(payoutText(r.d), r.want) << r.d.count();
}

TEST_F(payoutTest, NoBarWithoutPayoutsARecordOrRoom) {
  auto blank = [&] {
    for (int x = 0; x < g.w; x += 2)
      for (int y = 0; y < int(topBarH); ++y)
        if (!(img.at(x, y) == engine::Color(colBG))) return false;
    return true;
  };
  draw();
  EXPECT_FALSE(blank()) << "the bar itself";
  game::Player off = p;
  off.PayoutEveryS = 0;
  std::swap(off, p);
  draw();
  EXPECT_TRUE(blank()) << "a world without payouts";
  std::swap(off, p);
  p.Received = {};
  draw();
  EXPECT_TRUE(blank()) << "before the first record";
  p.Received = t0;
  // The bar must end 12 px short of the leftmost top-bar button.
  const double limit = topRect(*s, 0).x;
  frame(-100, -100, false, [&] { drawPayoutBar(*s, g, img, p, limit - 12 - payoutBarW + 1); });
  EXPECT_TRUE(blank()) << "too narrow";
  frame(-100, -100, false, [&] { drawPayoutBar(*s, g, img, p, limit - 12 - payoutBarW); });
  EXPECT_FALSE(blank()) << "just room";
}

TEST_F(payoutTest, TheBarFillsTowardsThePaymentAndEmptiesAfterIt) {
  // 30 s before the payment of an hour's period the bar is almost full.
  draw();
  EXPECT_GT(filled(), 110);
  shot(img, "payout-bar");
  at = t0 + seconds(30) + milliseconds(1);  // just paid
  draw();
  EXPECT_EQ(filled(), 0);
  at = t0 + seconds(30) + minutes(30);
  draw();
  EXPECT_NEAR(filled(), 58, 2);
  // The first countdown of an hour's period, then one second later.
  p.PayoutNextMS = p.PayoutNowMS + 3600 * 1000;
  at = t0;
  EXPECT_EQ(payoutText(p.PayoutLeft(payoutNow())->Left), "1:00:00");
  at = t0 + seconds(1);
  EXPECT_EQ(payoutText(p.PayoutLeft(payoutNow())->Left), "59:59");
}

// The tip is drawn with the tips, over the boxes drawn after the bar in the
// frame (the coordinate box and the home button stand under the bar).
TEST_F(payoutTest, TheTipTellsThePeriodInWholeMinutesOverTheChromeAfterTheBar) {
  EXPECT_EQ(payoutTip(90), "Your next resource payment (every 1 minute)");
  EXPECT_EQ(payoutTip(3600), "Your next resource payment (every 60 minutes)");
  // Shown while the pointer is inside the bar, edges included.
  const int ty = int(barY() + 28) + 12;
  const RGBA box{200, 40, 40, 255};
  auto drawn = [&](int mx, int my) {
    frame(mx, my, false, [&] {
      drawPayoutBar(*s, g, img, p, barX);
      fillRect(img, barX - 10, barY() + 26, 300, 30, box);  // a box of the chrome drawn after the bar
      drawPayoutTip(*s, img);
    });
  };
  drawn(int(barX + payoutBarW), int(barY() + payoutBarH));
  EXPECT_EQ(img.at(int(barX) + 4, ty), engine::Color(colPanel));
  shot(img, "payout-tip");
  drawn(int(barX + payoutBarW) + 1, int(barY()));
  EXPECT_EQ(img.at(int(barX) + 4, ty), engine::Color(box));
  // Taken when drawn: a frame whose bar was not hovered draws none.
  frame(-100, -100, false, [&] { drawPayoutTip(*s, img); });
  EXPECT_EQ(img.at(int(barX) + 4, ty), engine::Color(colBG));
}

}  // namespace
}  // namespace qm::desk
