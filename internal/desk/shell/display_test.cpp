/*
 * These tests compare the display code's choices with worked sizes and scales. The fixture swaps
 * winAPI's setters for functions that write each call into a list, so a test can check which
 * changes were asked for and in what order, and the monitor is whatever a test puts in mw and mh.
 * Settings go through a real folder: a test saves preferences before it makes a Game, or loads
 * them again after an action to see what was kept.
 */
#include "internal/desk/shell/display.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "internal/desk/shell/game.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/sound.h"

namespace qm::desk {
namespace {

// The choice is first rounded to a quarter step, then held to what the window allows: 1.4 becomes
// 1.5, and 2 in a 1920 x 1080 window also ends at 1.5. The tighter side decides, so a width of
// 1499 or a height of 749 is enough to bring the scale down to 1.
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
  // A side of 0 still gives 1, so a caller can divide by the scale before the window's size is
  // known.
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
  // winAPI is a global, and these functions hold a pointer to the fixture, so TearDown has to put
  // the old ones back before the fixture goes. monitorSize reads mw and mh when it is called,
  // which lets a test change the monitor between cases. windowSize is left as it was.
  void SetUp() override {
    saved = winAPI;
    winAPI.setFullscreen = [this](bool on) { calls.push_back(on ? "fullscreen on" : "fullscreen off"); };
    winAPI.setDecorated = [this](bool on) { calls.push_back(on ? "frame on" : "frame off"); };
    winAPI.setSize = [this](int w, int h) { calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); };
    winAPI.setPosition = [this](int x, int y) { calls.push_back("at " + std::to_string(x) + "," + std::to_string(y)); };
    winAPI.monitorSize = [this] { return std::tuple<int, int, bool>{mw, mh, mw > 0 && mh > 0}; };
  }
  void TearDown() override {
    winAPI = saved;
    std::filesystem::remove_all(dir);
  }
  // A Game whose settings live in a fresh folder of its own.
  std::string dir = [] {
    // The process number keeps test programs that run side by side out of each other's folder.
    auto d = std::filesystem::temp_directory_path() / ("qm-display-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    return d.string();
  }();
  // The folder is not emptied here: preferences saved earlier in the same test are what the new
  // Game finds.
  Game fresh() {
    Game g;
    g.cfg.StateDir = dir;
    return g;
  }
  windowAPI saved;
  std::vector<std::string> calls;
  int mw = 0, mh = 0;
};

TEST_F(StartDisplay, AFirstStartFitsTheMonitor) {
  struct tc {
    int mw, mh;
    std::vector<std::string> want;
  } cases[] = {
      // The window was made smaller and centred for that size: filling the
      // monitor, it moves to the monitor's corner instead of hanging off it.
      {1920, 1080, {"fullscreen off", "frame on", "size 1920x1080", "at 0,0"}},
      {1600, 900, {"fullscreen off", "frame on", "size 1600x900", "at 0,0"}},
      {2560, 1440, {"fullscreen off", "frame on", "size 1920x1080", "at 320,180"}},
      {1920, 1200, {"fullscreen off", "frame on", "size 1920x1080", "at 0,60"}},
      // Larger than the monitor (the smallest window is 1600 x 900): its top-left corner stays on it.
      {1366, 768, {"fullscreen off", "frame on", "size 1600x900", "at 0,0"}},
      {0, 0, {"fullscreen off", "frame on", "size 1600x900"}},  // an unknown monitor: not moved
  };
  // The cases share one folder, so this also shows that startDisplay stores no size: otherwise the
  // 2560 x 1440 case would start with the 1600 x 900 of the case before it. There the window is
  // centred at (2560 - 1920) / 2 = 320 and (1440 - 1080) / 2 = 180.
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.mw << "x" << t.mh);
    calls.clear();
    mw = t.mw;
    mh = t.mh;
    Game g = fresh();
    startDisplay(g);
    EXPECT_EQ(calls, t.want);
    EXPECT_EQ(g.disp.mode, "windowed");
    EXPECT_EQ(g.disp.mw, t.mw);
  }
}

// Width and height are fitted separately: 1000 x 1200 on a 1920 x 1080 monitor has its width
// raised to 1600 and its height cut to 1080. The smallest window wins over a smaller monitor, and
// an unknown mode falls back to windowed.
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

TEST_F(StartDisplay, KeptSettingsAreRestored) {
  prefs p;
  p.DisplayMode = "fullscreen";
  p.WinW = 1700;
  p.WinH = 950;
  p.UIScale = 1.5;
  p.save(dir);
  mw = 1920;
  mh = 1080;
  Game g = fresh();
  startDisplay(g);
  // The windowed size is set before fullscreen is entered, and no position is asked for.
  EXPECT_EQ(calls, (std::vector<std::string>{"frame on", "size 1700x950", "fullscreen on"}));
  EXPECT_DOUBLE_EQ(g.uiPref, 1.5);
}

TEST_F(StartDisplay, AHandResizeIsKeptOnceItSettles) {
  mw = 1920;
  mh = 1080;
  Game g = fresh();
  startDisplay(g);
  // Writing the Game's own window size stands for the player's drag; the call at 1000 ms is the
  // first to see it and starts the wait.
  g.nw = 1700;
  g.nh = 950;
  watchWindow(g, 1000);
  watchWindow(g, 1500);
  EXPECT_EQ(loadPrefs(dir).WinW, 0) << "not yet: it changed 0.5 s ago";
  // Now 701 ms have passed with the size unchanged, just over the 700 needed.
  watchWindow(g, 1701);
  prefs p = loadPrefs(dir);
  EXPECT_EQ(p.DisplayMode, "windowed");
  EXPECT_EQ(p.WinW, 1700);
  EXPECT_EQ(p.WinH, 950);
  // Two standard sizes fit this monitor, and 1700 x 950 matches neither, so the custom entry comes
  // between them and the two modes.
  auto opts = resOptions(1920, 1080, 1700, 950, "windowed");
  ASSERT_EQ(opts.size(), 5u);
  EXPECT_EQ(opts[1].t, "1920 x 1080 (recommended)");
  EXPECT_EQ(opts[2].v, "w:1700x950");
  EXPECT_EQ(opts[2].t, "Custom (1700 x 950)");
  EXPECT_EQ(opts[3].v, "fullscreen");
  EXPECT_EQ(opts[4].v, "borderless");

  // Fullscreen keeps the last windowed size.
  chooseDisplay(g, "fullscreen");
  p = loadPrefs(dir);
  EXPECT_EQ(p.DisplayMode, "fullscreen");
  EXPECT_EQ(p.WinW, 1700);
  EXPECT_EQ(p.WinH, 950);
  // A size larger than the monitor is fitted to it.
  chooseDisplay(g, "w:2560x1440");
  p = loadPrefs(dir);
  EXPECT_EQ(p.DisplayMode, "windowed");
  EXPECT_EQ(p.WinW, 1920);
  EXPECT_EQ(p.WinH, 1080);
  calls.clear();
  // A width of 0 makes the id invalid, so not even the frame or the mode is touched.
  chooseDisplay(g, "w:0x900");
  EXPECT_TRUE(calls.empty());
}

// The whole id must match: a missing height, a minus sign or a trailing "x" rejects it. The word
// "windowed" is a mode in the result but not an id, since a windowed choice must carry its size.
TEST(ResChoice, ParsesOnlyTheOfferedForms) {
  struct tc {
    const char* id;
    bool ok;
    const char* mode;
    int w, h;
  } cases[] = {
      {"fullscreen", true, "fullscreen", 0, 0}, {"borderless", true, "borderless", 0, 0},
      {"w:1920x1080", true, "windowed", 1920, 1080}, {"w:0x1080", false, "", 0, 0},
      {"w:1920x", false, "", 0, 0}, {"w:-5x900", false, "", 0, 0}, {"w:19x20x", false, "", 0, 0},
      {"windowed", false, "", 0, 0},
  };
  for (const auto& t : cases) {
    auto c = parseResChoice(t.id);
    ASSERT_EQ(c.has_value(), t.ok) << t.id;
    if (c) {
      EXPECT_EQ(c->mode, t.mode);
      EXPECT_EQ(c->w, t.w);
      EXPECT_EQ(c->h, t.h);
    }
  }
  // An unknown monitor offers only the smallest size and the two modes.
  auto opts = resOptions(0, 0, 1600, 900, "windowed");
  ASSERT_EQ(opts.size(), 3u);
  EXPECT_EQ(opts[0].v, "w:1600x900");
}

// The middle choice lies between 1 and the maximum: 1.5 for a maximum of 2, and 2 for a maximum of
// 3. With a maximum of 1.25 no quarter step is left between, so two remain; at 1 there is nothing
// to choose and the list is empty.
TEST(UIScale, ChoicesLabelsAndIds) {
  struct tc {
    double w, h;
    std::vector<double> want;
  } cases[] = {
      {1600, 900, {1, 1.25}}, {1920, 1080, {1, 1.25, 1.5}}, {2560, 1440, {1, 1.5, 2}},
      {3840, 2160, {1, 2, 3}}, {1440, 900, {}},
  };
  for (const auto& t : cases) EXPECT_EQ(uiScaleChoices(t.w, t.h), t.want) << t.w << "x" << t.h;
  EXPECT_EQ(uiScaleLabel(1), "Standard (1x)");
  EXPECT_EQ(uiScaleLabel(1.25), "1.25x");
  EXPECT_EQ(uiScaleLabel(1.5), "1.5x");
  EXPECT_EQ(uiScaleLabel(2), "2x");
  EXPECT_EQ(uiScaleOfID("ui1.50"), 1.5);
  EXPECT_EQ(uiScaleOfID("ui3"), 3);
  EXPECT_FALSE(uiScaleOfID("ui3.25"));
  EXPECT_FALSE(uiScaleOfID("ui0.75"));
  EXPECT_FALSE(uiScaleOfID("1.5"));
  EXPECT_FALSE(uiScaleOfID("ui1.5x"));
}

TEST_F(StartDisplay, ChosenScaleActsAtOnceAndIsKept) {
  Game g = fresh();
  g.nw = 1920;
  g.nh = 1080;
  chooseScale(g, 2);
  // The logical canvas is the window divided by the scale in effect: 1920 / 1.5 = 1280 and 1080 /
  // 1.5 = 720.
  EXPECT_DOUBLE_EQ(g.k, 1.5);
  EXPECT_EQ(g.w, 1280);
  EXPECT_EQ(g.h, 720);
  EXPECT_DOUBLE_EQ(loadPrefs(dir).UIScale, 2);  // the choice, not what the window allows

  // The volumes are shared by the whole process rather than held in the Game, so they are reset
  // before the check and again after it, or a later test would start with music at 35.
  loadAudioVolumes({});
  setAudioPercent("music", 35);
  keepAudio(g);
  EXPECT_EQ(loadPrefs(dir).Audio, (std::map<std::string, int>{{"alerts", 100}, {"effects", 100}, {"master", 100}, {"music", 35}}));
  loadAudioVolumes({});
}

// One pixel short in one direction is enough for the notice, while an unknown monitor (0 x 0) must
// not raise it. Each case needs a new Game because the check acts once per Game.
TEST_F(StartDisplay, TheSmallScreenNoticeShowsOnceBelow1600x900) {
  struct tc {
    int mw, mh;
    bool show;
  } cases[] = {{1600, 900, false}, {1600, 899, true}, {1366, 768, true}, {0, 0, false}};
  for (const auto& t : cases) {
    mw = t.mw;
    mh = t.mh;
    Game g = fresh();
    checkResolution(g);
    EXPECT_EQ(g.res.show, t.show) << t.mw << "x" << t.mh;
    if (t.show) {
      EXPECT_EQ(g.res.w, t.mw);
    }
  }
  mw = 1366;
  mh = 768;
  prefs p;
  p.ResNoticeOff = true;
  p.save(dir);
  Game g = fresh();
  checkResolution(g);
  EXPECT_FALSE(g.res.show) << "do not show again";
  // The check counts as done even when the preference keeps the notice hidden.
  EXPECT_TRUE(g.res.checked);
}

}  // namespace
}  // namespace qm::desk
