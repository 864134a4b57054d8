#include "internal/desk/shell/options_screen.h"

#include <tuple>

#include "internal/desk/shell/display.h"
#include "internal/desk/shell/options_audio.h"
#include "internal/desk/shell/options_testing.h"
#include "internal/desk/shell/sound.h"

namespace qm::desk {
namespace {

using testing::optionsTest;

// A monitor and a window that the blocks see through winAPI, with the
// window changes they make recorded.
class screenTest : public optionsTest {
 protected:
  void SetUp() override {
    optionsTest::SetUp();
    saved_ = winAPI;
    winAPI.monitorSize = [this] { return std::tuple<int, int, bool>{mw, mh, mw > 0 && mh > 0}; };
    winAPI.windowSize = [this] { return std::pair<int, int>{ww, wh}; };
    winAPI.setFullscreen = [this](bool on) { fullscreen = on; };
    winAPI.setDecorated = [](bool) {};
    winAPI.setSize = [this](int w, int h) {
      ww = w;
      wh = h;
    };
    winAPI.setPosition = [](int, int) {};
    g.disp.mode = "windowed";
  }
  void TearDown() override {
    winAPI = saved_;
    uk = 1;
    uInset = 0;
    optionsTest::TearDown();
  }
  std::function<void(pane&)> screenBlock() {
    return [this](pane& p) { drawScreen(g, p); };
  }

  int mw = 1920, mh = 1080, ww = 1700, wh = 950;
  bool fullscreen = false;
  windowAPI saved_;
};

// A hand-sized window shows as the custom entry; picking Fullscreen applies
// it and keeps the last windowed size with it.
TEST_F(screenTest, ScreenShowsTheWindowAndKeepsAPick) {
  auto draw = screenBlock();
  g.nw = 1700;
  g.nh = 950;
  g.disp.keptW = 1700;  // as the resize watch kept it
  g.disp.keptH = 950;
  frame(draw);
  ASSERT_EQ(widgets.size(), 2u);  // the screen and interface size drop-downs
  EXPECT_EQ(kit.sel["opt.res"], "w:1700x950");
  EXPECT_EQ(g.disp.mw, 1920);  // refreshed from the monitor
  testing::saveShot(screen, "options_screen");

  // 1600 x 900, 1920 x 1080, Custom (1700 x 950), Fullscreen, Borderless window.
  pick(draw, widgets[0], 3);
  EXPECT_TRUE(fullscreen);
  prefs p = stored();
  EXPECT_EQ(p.DisplayMode, "fullscreen");
  EXPECT_EQ(p.WinW, 1700);
  EXPECT_EQ(p.WinH, 950);
  frame(draw);
  EXPECT_EQ(kit.sel["opt.res"], "fullscreen");

  // Back to a listed size: 1920 x 1080 is row 1 (no custom entry now).
  pick(draw, widgets[0], 1);
  EXPECT_FALSE(fullscreen);
  EXPECT_EQ(std::make_pair(ww, wh), std::make_pair(1920, 1080));
  p = stored();
  EXPECT_EQ(p.DisplayMode, "windowed");
  EXPECT_EQ(p.WinW, 1920);
}

TEST_F(screenTest, WebBuildShowsNotesInsteadOfSizes) {
  g.nw = 1920;
  g.nh = 1080;
  g.cfg.Web = true;
  frame(screenBlock());
  EXPECT_EQ(widgets.size(), 1u);  // the interface size only
  EXPECT_FALSE(kit.sel.contains("opt.res"));
  EXPECT_TRUE(kit.sel.contains("options.uiscale"));
  kit = kitState();
  g.cfg.Mobile = true;
  frame(screenBlock());
  EXPECT_TRUE(widgets.empty());
  EXPECT_TRUE(kit.sel.empty());
}

// The interface size offers the window's choices, shows the scale in effect
// (not the stored one) and stores the chosen one.
TEST_F(screenTest, InterfaceSizeChoicesAndPick) {
  auto draw = [this](pane& p) { drawInterfaceSize(g, p); };
  struct Case {
    int w, h;
    double k;
    const char* shown;  // empty: no drop-down
  } cases[] = {
      {1920, 1080, 1.5, "ui1.50"},   // a stored 2 in this window
      {1600, 900, 1.25, "ui1.25"},
      {1920, 1080, 0.5, "ui1.00"},   // never below 1
      {1440, 900, 1, ""},            // no room
  };
  for (const auto& c : cases) {
    kit = kitState();
    g.nw = c.w;
    g.nh = c.h;
    g.k = c.k;
    frame(draw);
    if (*c.shown) {
      EXPECT_EQ(kit.sel["options.uiscale"], c.shown) << c.w << "x" << c.h;
    } else {
      EXPECT_FALSE(kit.sel.contains("options.uiscale")) << c.w << "x" << c.h;
      EXPECT_TRUE(widgets.empty());
    }
  }

  // Without a layout size the canvas size decides.
  kit = kitState();
  g.nw = 0;
  g.w = 2560;
  g.h = 1440;
  g.k = 1;
  frame(draw);
  EXPECT_EQ(kit.sel["options.uiscale"], "ui1.00");

  // 1920 x 1080 offers 1, 1.25 and 1.5: pick 1.25.
  g.nw = 1920;
  g.nh = 1080;
  frame(draw);
  ASSERT_EQ(widgets.size(), 1u);
  pick(draw, widgets[0], 1);
  EXPECT_DOUBLE_EQ(g.uiPref, 1.25);
  EXPECT_DOUBLE_EQ(g.k, 1.25);
  EXPECT_DOUBLE_EQ(uk, 1.25);
  EXPECT_DOUBLE_EQ(stored().UIScale, 1.25);
  frame(draw);
  EXPECT_EQ(kit.sel["options.uiscale"], "ui1.25");
  testing::saveShot(screen, "options_interface_size");
}

class audioTest : public optionsTest {
 protected:
  void SetUp() override {
    optionsTest::SetUp();
    loadAudioVolumes({});
    sliderCursor = [this] { return ptr; };
    sliderDown = [this] { return down; };
  }
  void TearDown() override {
    loadAudioVolumes({});
    optionsTest::TearDown();
  }
  // One frame with the pointer at (x, y), the button held or not, and a
  // fresh press when press.
  void at(int x, int y, bool held, bool press = false) {
    ptr = {x, y};
    down = held;
    frame([this](pane& p) { drawAudio(g, p, dirty); }, press ? x : -1, y);
  }
  // The vertical middle of the track of slider id, found by pressing down
  // the left part of the block (nothing else in it takes a click).
  int trackY(const std::string& id) {
    for (int y = 0; y < H; y += 2) {
      at(trackX(0), y, true, true);
      bool found = sliderDrag == id;
      at(trackX(0), y, false);
      if (found) return y;
    }
    return -1;
  }
  // A wide pane's tracks are 300 long and start 200 right of the pane's text edge (14).
  static int trackX(int pct) { return 214 + 3 * pct; }

  std::pair<int, int> ptr{-100, -100};
  bool down = false;
  bool dirty = false;
};

// A drag moves the volume at once and writes the settings once, on release.
TEST_F(audioTest, DragChangesVolumeAndStoresOnRelease) {
  at(0, 0, false);
  testing::saveShot(screen, "options_volume");
  const int y = trackY("vol.effects");
  ASSERT_GE(y, 0);
  // Finding the slider set the volume to 0 and stored it; start afresh.
  loadAudioVolumes({});
  std::filesystem::remove(prefsPath(g.cfg.StateDir));

  at(trackX(50), y, true, true);
  EXPECT_EQ(audioPercent("effects"), 50);
  EXPECT_TRUE(dirty);
  at(trackX(40), y + 30, true);  // held: it follows the pointer wherever it goes
  EXPECT_EQ(audioPercent("effects"), 40);
  EXPECT_FALSE(std::filesystem::exists(prefsPath(g.cfg.StateDir)));
  at(trackX(40), y + 30, false);
  EXPECT_FALSE(dirty);
  std::map<std::string, int> want{{"master", 100}, {"music", 20}, {"alerts", 100}, {"effects", 40}};
  EXPECT_EQ(stored().Audio, want);
  EXPECT_EQ(audioPercent("master"), 100);

  // A press that moves nothing writes nothing.
  std::filesystem::remove(prefsPath(g.cfg.StateDir));
  at(trackX(40), y, true, true);
  at(trackX(40), y, false);
  EXPECT_FALSE(std::filesystem::exists(prefsPath(g.cfg.StateDir)));

  // Each row drives its own channel.
  const int master = trackY("vol.master");
  ASSERT_GE(master, 0);
  EXPECT_LT(master, y);
  at(trackX(100), master, true, true);
  at(trackX(100), master, false);
  EXPECT_EQ(audioPercent("master"), 100);
  EXPECT_EQ(audioPercent("effects"), 40);
}

}  // namespace
}  // namespace qm::desk
