/*
 * Tests the picker directly through dtPicker's methods and through its drawn widgets. The fixture
 * replaces utcNow with a moment the test sets, so the expected dates and waits are exact. The
 * widget tests draw a frame with recording on, click the middle of a rectangle noted under a name
 * and draw again, because a click takes effect only while a later frame is drawn.
 */
#include "internal/desk/console/frame/picker.h"

#include <gtest/gtest.h>

#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono;

utcTime at(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
  return utcTime{sys_days{year{y} / month{m} / day{d}}} + hours(h) + minutes(mi);
}

class pickerTest : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    // utcNow is shared by the whole process, and the lambda set here holds this; TearDown must put
    // the old clock back before the fixture is gone.
    saved_ = utcNow;
    utcNow = [this] { return now_; };
  }
  void TearDown() override {
    utcNow = saved_;
    kitTest::TearDown();
  }
  Image frame(dtPicker& d, int h = 640) {
    Image dst = canvas(700, h);
    pane p = beginPane(dst, "dt", {0, 0, 700, double(h)});
    drawDT(p, d, "Open date", "When the world opens (UTC).", "");
    p.end();
    endFrame();
    return dst;
  }
  // Needs an earlier frame drawn with recording on that noted the label. A failed ASSERT_GT leaves
  // only this helper, not the calling test.
  void click(const std::string& label) {
    rect r = kit.noted[label];
    ASSERT_GT(r.w, 0) << label;
    clickAt(int(r.x + r.w / 2), int(r.y + r.h / 2));
  }
  utcTime now_ = at(2026, 1, 31, 10, 37);
  std::function<utcTime()> saved_;
};

TEST_F(pickerTest, StartChoosesTomorrowsNextWholeHourAndItsMonth) {
  dtPicker d;
  d.start();
  EXPECT_TRUE(d.set && d.open);
  // 31 January 10:37 plus 24 hours crosses into February, so the view must follow t into the new
  // month. The wait below is 24 h 23 min, from 10:37 to 11:00 a day later.
  EXPECT_EQ(d.t, at(2026, 2, 1, 11));
  EXPECT_EQ(d.view, at(2026, 2, 1));
  EXPECT_EQ(d.summary(now_), "Opens Sun 1 Feb 2026, 11:00 UTC (in 1d 00h 23m).");
  // A chosen moment stays on a second start.
  d.t = at(2026, 3, 3, 14);
  d.start();
  EXPECT_EQ(d.t, at(2026, 3, 3, 14));
  EXPECT_EQ(d.view, at(2026, 3, 1));
}

// Minutes move by 5 without snapping to a multiple of 5: 58 + 5 = 63 wraps to 3, and 3 - 5 = -2
// wraps to 58. The hour and the date stay as they were.
TEST_F(pickerTest, StepsWrapOnTheSameDayAndKeepTheMinutesRemainder) {
  struct Case {
    utcTime from;
    bool hour;
    int delta;
    utcTime want;
  };
  for (const auto& c : {Case{at(2026, 3, 3, 0, 20), true, -1, at(2026, 3, 3, 23, 20)},
                        Case{at(2026, 3, 3, 23, 20), true, 1, at(2026, 3, 3, 0, 20)},
                        Case{at(2026, 3, 3, 14, 58), false, 5, at(2026, 3, 3, 14, 3)},
                        Case{at(2026, 3, 3, 14, 3), false, 5, at(2026, 3, 3, 14, 8)},
                        Case{at(2026, 3, 3, 14, 3), false, -5, at(2026, 3, 3, 14, 58)}}) {
    dtPicker d{.set = true, .t = c.from};
    c.hour ? d.stepHour(c.delta) : d.stepMinute(c.delta);
    EXPECT_EQ(d.t, c.want) << dtText(c.from) << (c.hour ? " hour " : " minute ") << c.delta;
  }
}

TEST_F(pickerTest, MonthGridsBeginOnMonday) {
  // March 2026 begins on a Sunday; February 2027 on a Monday (28 days, 4 rows).
  EXPECT_EQ(monthLead(at(2026, 3, 1)), 6);
  EXPECT_EQ(monthLead(at(2027, 2, 1)), 0);
  // 1 January 2026 is a Thursday, so Monday to Wednesday are empty.
  EXPECT_EQ(monthLead(at(2026, 1, 1)), 3);
  dtPicker d{.set = true, .open = true, .t = at(2027, 2, 10, 9), .view = at(2027, 2, 1)};
  kit.recording = true;
  frame(d);
  // With no empty cells and 28 days the grid is exactly four rows of 7: days 1 to 7 share the
  // first, 22 to 28 the last, three rows of 28 pixels below.
  EXPECT_EQ(kit.noted["day 1"].y, kit.noted["day 7"].y);
  EXPECT_EQ(kit.noted["day 22"].y, kit.noted["day 28"].y);
  EXPECT_EQ(kit.noted["day 28"].y - kit.noted["day 1"].y, 3 * 28);
  // Today is never past, yesterday is.
  EXPECT_FALSE(dayPast(at(2026, 1, 31), at(2026, 1, 31, 23, 59) + seconds(59)));
  EXPECT_TRUE(dayPast(at(2026, 1, 30), now_));
}

TEST_F(pickerTest, OpenCloseAndPickThroughTheWidgets) {
  dtPicker d;
  kit.recording = true;
  frame(d);
  click("dt.start");
  frame(d);
  ASSERT_TRUE(d.open);
  // Another month: the chosen hour and minute stay.
  d.stepMinute(5);
  // The frame that handled "dt.start" still drew the closed form; this is the first to note the
  // calendar's buttons.
  frame(d);
  click("month >");
  frame(d);
  EXPECT_EQ(d.view, at(2026, 3, 1));
  frame(d);
  click("day 17");
  frame(d);
  // The day comes from the click, March from the moved view, 11:00 from start and the 5 minutes
  // from stepMinute.
  EXPECT_EQ(d.t, at(2026, 3, 17, 11, 5));
  click("hour +");
  frame(d);
  EXPECT_EQ(d.t, at(2026, 3, 17, 12, 5));
  {
    // Another frame is needed for the picture: the one that handled "hour +" drew the hour as it
    // was before the click, 11.
    Image shot = frame(d);
    testing::saveShot(shot, "console/frame/picker-open");
    // The steppers: the value in its cell and the name beside "+", small and dim.
    const rect plus = kit.noted["hour +"];
    ASSERT_GT(plus.w, 0);
    const rect row{plus.x - 140, plus.y - 4, 260, plus.h + 8};
    EXPECT_TRUE(testing::textShown(shot, "12", 17, colText, row));
    EXPECT_TRUE(testing::textShown(shot, "hour", 13, colDim, row));
    // The same word at size 14 must not match, which shows that the check above really tells the
    // sizes apart.
    EXPECT_FALSE(testing::textShown(shot, "hour", 14, colDim, row));
  }
  click("Done");
  frame(d);
  EXPECT_FALSE(d.open);
  EXPECT_TRUE(d.set);
  frame(d);  // the closed form's buttons
  click("Clear the date");
  frame(d);
  EXPECT_FALSE(d.set);
  EXPECT_EQ(d.summary(now_), "No open date: the world stays paused until a SuperAdmin opens it.");
  // Notes of earlier frames would still hold "dt.start"; without them only the next frame can
  // supply it.
  kit.noted.clear();
  frame(d);
  EXPECT_GT(kit.noted["dt.start"].w, 0);
}

// The chosen 09:00 lies before now (10:37) on the same day, so the moment has passed while its day
// can still be picked.
TEST_F(pickerTest, APastMomentTurnsTheSentenceRedButTodayStaysOpen) {
  dtPicker d{.set = true, .open = true, .t = at(2026, 1, 31, 9), .view = at(2026, 1, 1)};
  EXPECT_EQ(d.summary(now_), "The date Sat 31 Jan 2026, 09:00 UTC has passed: choose a later one.");
  kit.recording = true;
  Image shot = frame(d);
  testing::saveShot(shot, "console/frame/picker-past");
  // The sentence is drawn in the bad colour.
  bool red = false;
  for (int y = 40; y < 110 && !red; ++y)
    for (int x = 14; x < 500 && !red; ++x) red = testing::near(shot.at(x, y), colBad, 40);
  EXPECT_TRUE(red);
  // Yesterday cannot be chosen; today can.
  click("day 30");
  frame(d);
  EXPECT_EQ(d.t, at(2026, 1, 31, 9));
  // Moves t off the 31st first, so that the click on day 31 has an effect to see.
  d.t = at(2026, 1, 20, 9);
  click("day 31");
  frame(d);
  EXPECT_EQ(d.t, at(2026, 1, 31, 9));
  // With the clock set back to 08:00 the same moment is an hour ahead again.
  now_ = at(2026, 1, 31, 8);
  EXPECT_EQ(d.summary(now_), "Opens Sat 31 Jan 2026, 09:00 UTC (in 1h 00m).");
}

}  // namespace
}  // namespace qm::desk
