/*
 * Checks the scale arithmetic and the start-up plan against tables of worked cases. The
 * StartDisplay fixture swaps the global winAPI for recorders, so startDisplay runs its whole path
 * and the window changes it asks for can be compared. The recorders point into the fixture, so
 * TearDown has to put the saved winAPI back before the fixture is gone.
 */
#include "internal/desk/display.h"

#include <gtest/gtest.h>

#include "internal/desk/game.h"

namespace qm::desk {
namespace {

// The cap is the smaller of w / 1200 and h / 600, cut down to a quarter step. 1920 × 1080 gives
// 1.6 and so 1.5; a width of 1499 or a height of 749 falls just short of 1.25 and gives 1.
TEST(UIScale, EffectiveScaleFollowsTheWindowAndTheChoice) {
  struct tc {
    double w, h, saved, want;
  } cases[] = {
      {1920, 1080, 0, 1},    {1920, 1080, 1.3, 1.25}, {1920, 1080, 1.4, 1.5}, {1920, 1080, 2, 1.5},
      {1600, 900, 2, 1.25},  {1440, 900, 2, 1},       {3840, 2160, 3, 3},     {3840, 2160, 9, 3},
      {2560, 1440, 1.125, 1.25},  // a quarter step's half goes up
      {1499, 1080, 2, 1},    {1920, 749, 2, 1},
  };
  for (const auto& t : cases) {
    EXPECT_DOUBLE_EQ(effectiveUIScale(t.w, t.h, t.saved), t.want) << t.w << "x" << t.h << " saved " << t.saved;
  }
  EXPECT_DOUBLE_EQ(maxUIScale(0, 1080), 1);
  EXPECT_DOUBLE_EQ(maxUIScale(2560, 1440), 2);
  EXPECT_DOUBLE_EQ(adminAppScale(1200), 2);
  EXPECT_DOUBLE_EQ(adminAppScale(300), 1);
  EXPECT_DOUBLE_EQ(gameAppScale(1080), 2.25);
  EXPECT_DOUBLE_EQ(gameAppScale(5000), 3);
}

// Records every window change instead of making it.
class StartDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = winAPI;
    winAPI.setFullscreen = [this](bool on) { calls.push_back(on ? "fullscreen on" : "fullscreen off"); };
    winAPI.setDecorated = [this](bool on) { calls.push_back(on ? "frame on" : "frame off"); };
    winAPI.setSize = [this](int w, int h) { calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); };
    winAPI.setPosition = [this](int x, int y) { calls.push_back("at " + std::to_string(x) + "," + std::to_string(y)); };
    // Reads mw and mh at each call, so a case can change the monitor after SetUp.
    winAPI.monitorSize = [this] { return std::tuple<int, int, bool>{mw, mh, mw > 0 && mh > 0}; };
  }
  void TearDown() override { winAPI = saved; }
  windowAPI saved;
  std::vector<std::string> calls;
  int mw = 0, mh = 0;
};

TEST_F(StartDisplay, AFirstStartFitsTheMonitor) {
  struct tc {
    int mw, mh;
    std::vector<std::string> want;
  } cases[] = {
      {1920, 1080, {"fullscreen off", "frame on", "size 1920x1080"}},
      {2560, 1440, {"fullscreen off", "frame on", "size 1920x1080", "at 320,180"}},
      {1366, 768, {"fullscreen off", "frame on", "size 1600x900"}},  // larger than the monitor, not moved
      {0, 0, {"fullscreen off", "frame on", "size 1600x900"}},       // an unknown monitor
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.mw << "x" << t.mh);
    calls.clear();
    mw = t.mw;
    mh = t.mh;
    Game g;
    startDisplay(g);
    // The whole list is compared, so an extra, missing or reordered call fails. On 2560 × 1440 the
    // window leaves 640 × 360 free, and half of each puts it at 320,180.
    EXPECT_EQ(calls, t.want);
    EXPECT_EQ(g.disp.mode, "windowed");
    EXPECT_EQ(g.disp.mw, t.mw);
  }
}

// An unrecognised mode becomes windowed. A 1280 × 720 monitor is below the minimum on both sides,
// so the plan stays at 1600 × 900, larger than the screen.
TEST(PlanDisplay, KeptSizesAreFittedToTheMonitorAndTheSmallestWindow) {
  struct tc {
    int mw, mh;
    const char* mode;
    int kw, kh;
    std::string wantMode;
    int w, h;
  } cases[] = {
      {1920, 1080, "", 2000, 1200, "windowed", 1920, 1080},
      {1920, 1080, "", 1000, 1200, "windowed", 1600, 1080},
      {1920, 1080, "fullscreen", 1700, 950, "fullscreen", 1700, 950},
      {1920, 1080, "sideways", 0, 0, "windowed", 1920, 1080},
      {1280, 720, "borderless", 0, 0, "borderless", 1600, 900},
  };
  for (const auto& t : cases) {
    displayPlan p = planDisplay(t.mw, t.mh, t.mode, t.kw, t.kh);
    EXPECT_EQ(p.mode, t.wantMode);
    EXPECT_EQ(p.w, t.w) << t.kw;
    EXPECT_EQ(p.h, t.h) << t.kh;
  }
}

}  // namespace
}  // namespace qm::desk
