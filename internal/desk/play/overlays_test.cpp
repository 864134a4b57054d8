// Map overlays: the colour rule, the names of the current colour, the stored
// choices in the settings file, the "UI" page and the hover outline in the
// player's colour.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/overlays.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class overlayPage : public testing::playTest {
 protected:
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    ovl = overlayCache{};
    g.w = 1280, g.h = 720;
  }
  void TearDown() override {
    ovl = overlayCache{};
    resetPlayHooks();
    deskFrames = false;
    playTest::TearDown();
  }
  const std::string& dir() { return g.cfg.StateDir; }
  // The settings file as JSON (null when there is none).
  json settingsFile() {
    std::ifstream in(prefsPath(dir()));
    return in ? json::parse(in, nullptr, false) : json();
  }
  // The "UI" page in a neutral pane of w × h.
  Image page(int w, int h) {
    Image im = canvas(w, h);
    pane p = beginPane(im, "opts.ui", {0, 0, double(w), double(h)});
    p.kind = "neutral";
    s->drawWorldUI(p);
    resetBtn = p.lastBtn;
    p.end();
    pendingClick = {};
    return im;
  }
  // The frame's click, as a new frame would have it.
  void click(double x, double y) {
    clickAt(int(x), int(y));
    kit.consumed = false;
  }
  rect resetBtn;  // the page's last button: back to the game's own settings
};

TEST_F(overlayPage, ColourRuleKeepsTheDefaultsAlphaAndIgnoresBadText) {
  overlaysLoad(dir());
  EXPECT_EQ(overlayDefs().size(), 19u);
  EXPECT_EQ(overlayPalette().size(), 14u);
  setOverlayColour(dir(), "own_area", "#e04a4a");
  setOverlayColour(dir(), "reach_shade", "4A8AE8");  // no number sign
  setOverlayColour(dir(), "hover", "#12345");          // five digits: kept, never used
  struct colourCase {
    const char* id;
    RGBA def, want;
  } cases[] = {
      {"own_area", {124, 194, 106, 160}, {224, 74, 74, 160}},
      {"own_area", {124, 194, 106, 40}, {224, 74, 74, 40}},  // a fill shade keeps its own alpha
      {"reach_shade", {0, 0, 0, 70}, {74, 138, 232, 70}},
      {"hover", colHoverFree, colHoverFree},
      {"selection", colGold, colGold},  // no choice
  };
  for (const auto& c : cases) EXPECT_EQ(overlayColour(c.id, c.def), c.want) << c.id;
  EXPECT_EQ(ovl.pref["hover"].Colour, "#12345");
  EXPECT_EQ(relationDefault("member"), (RGBA{61, 224, 74, 224}));
  EXPECT_EQ(relationDefault("neutral"), (RGBA{0, 0, 0, 0}));
}

TEST_F(overlayPage, CurrentColourNames) {
  overlaysLoad(dir());
  struct nameCase {
    const char* id;
    const char* colour;  // stored; empty: none
    const char* want;
  } cases[] = {
      {"own_area", "", "The game's own colour"},
      {"empire_areas", "", "By what it stands for"},
      {"own_area", "#E04A4A", "Red"},
      {"own_area", "#ABCDEF", "#abcdef"},
      {"own_area", "nonsense", "nonsense"},
  };
  for (const auto& c : cases) {
    setOverlayColour(dir(), c.id, c.colour);
    EXPECT_EQ(currentColourName(*overlayDefOf(c.id)), c.want) << c.id << " " << c.colour;
  }
}

TEST_F(overlayPage, ChoicesSurviveARestartAndResetRemovesTheEntry) {
  // Another entry of the file is kept through every write.
  prefs p0;
  p0.Language = "de";
  p0.save(dir());
  setOverlayOff(dir(), "move_ring", true);
  setOverlayColour(dir(), "move_ring", "#4caf50");
  setOverlayColour(dir(), "hover", "#ffffff");
  setOverlayColour(dir(), "hover", "");  // back to the default: no entry
  json f = settingsFile();
  EXPECT_EQ(f["overlays"], (json{{"move_ring", {{"off", true}, {"colour", "#4caf50"}}}}));
  EXPECT_EQ(f["language"], "de");

  ovl = overlayCache{};  // a new run of the program
  overlaysLoad(dir());
  EXPECT_TRUE(overlayIsOff("move_ring"));
  EXPECT_EQ(overlayColour("move_ring", colRing), (RGBA{76, 175, 80, 255}));
  setOverlayOff(dir(), "move_ring", false);  // the colour stays
  EXPECT_EQ(settingsFile()["overlays"], (json{{"move_ring", {{"colour", "#4caf50"}}}}));

  // The page's button.
  page(720, 3000);
  click(resetBtn.x + 5, resetBtn.y + 5);
  page(720, 3000);
  EXPECT_TRUE(ovl.pref.empty());
  f = settingsFile();
  EXPECT_FALSE(f.contains("overlays"));
  EXPECT_EQ(f["language"], "de");
}

TEST_F(overlayPage, TheUIPageSwitchesRowsAndPicksColours) {
  overlaysLoad(dir());
  Image im = page(720, 3000);
  testing::saveShot(im, "overlays/ui-page");
  // Only "own_area" keeps its swatches: every other row switched off.
  for (const auto& d : overlayDefs())
    if (d.ID != "own_area") setOverlayOff(dir(), d.ID, true);
  kit.recording = true;
  page(720, 3000);
  kit.recording = false;
  ASSERT_TRUE(kit.noted.contains("Red"));
  const rect red = kit.noted["Red"];
  click(int(red.x + 10), int(red.y + 10));
  page(720, 3000);
  EXPECT_EQ(ovl.pref["own_area"].Colour, "#e04a4a");
  EXPECT_EQ(overlayColour("own_area", {124, 194, 106, 160}), (RGBA{224, 74, 74, 160}));
  im = page(720, 3000);
  // The Red swatch is in use (a gold frame), its square red.
  EXPECT_EQ(im.at(int(red.x + 1), int(red.y + 10)), colGold);
  EXPECT_EQ(im.at(int(red.x + 14), int(red.y + 14)), (RGBA{224, 74, 74, 255}));

  // Every row on again; the colour text in upper case.
  for (const auto& grp : overlayGroups()) setGroupOff(dir(), grp, false);
  setOverlayColour(dir(), "own_area", "#E04A4A");  // upper case still names and marks Red
  im = page(720, 3000);
  testing::saveShot(im, "overlays/ui-page-red");
  EXPECT_EQ(currentColourName(*overlayDefOf("own_area")), "Red");
}

TEST_F(overlayPage, GroupSwitchShowsHalfAndSwitchesTheWholeGroup) {
  overlaysLoad(dir());
  setOverlayOff(dir(), "attack_range", true);
  Image im = canvas(200, 200);
  auto port = [&] {
    im = canvas(200, 200);
    pane p = beginPane(im, "ui.port", {0, 0, 200, 200});
    p.port = {40, 40, 22, 22};
    s->drawGroupPort(p, "move");
    pendingClick = {};
  };
  port();
  // Half: the left 5 columns of the mark are gold, the right ones are not.
  EXPECT_EQ(im.at(40 + 8, 40 + 10), colGold);
  EXPECT_EQ(im.at(40 + 14, 40 + 10), (RGBA{42, 35, 24, 255}));
  EXPECT_EQ(im.at(40 + 3, 40 + 3), colGold);  // the frame
  testing::saveShot(im, "overlays/ui-group-half");
  click(50, 50);
  port();
  for (const auto& d : overlayDefs())
    if (d.Group == "move") {
      EXPECT_FALSE(overlayIsOff(d.ID)) << d.ID;
    }
  EXPECT_EQ(im.at(40 + 14, 40 + 10), (RGBA{42, 35, 24, 255}));  // drawn before the click's change
  port();
  EXPECT_EQ(im.at(40 + 14, 40 + 10), colGold);  // all on: the full mark
  click(50, 50);
  port();
  for (const auto& d : overlayDefs())
    if (d.Group == "move") {
      EXPECT_TRUE(overlayIsOff(d.ID)) << d.ID;
    }
  // A pane without a title square draws no switch.
  im = canvas(200, 200);
  pane p = beginPane(im, "ui.port", {0, 0, 200, 200});
  s->drawGroupPort(p, "move");
  EXPECT_EQ(im.at(10, 10), colBG);
}

TEST_F(overlayPage, EmpireAreasShowsThreeStripesAndHiddenRowsNoSwatches) {
  overlaysLoad(dir());
  Image im = canvas(100, 60);
  pane p = beginPane(im, "ui.sw", {0, 0, 100, 60});
  const overlayDef& row = *overlayDefOf("empire_areas");
  drawSwatch(p, row.Colour, row.Auto, true, {10, 10, 32, 32}, 26);
  EXPECT_EQ(im.at(13 + 4, 20), (RGBA{61, 224, 74, 255}));
  EXPECT_EQ(im.at(13 + 13, 20), (RGBA{240, 72, 60, 255}));
  EXPECT_EQ(im.at(13 + 22, 20), (RGBA{74, 138, 232, 255}));
  EXPECT_EQ(im.at(11, 20), colGold);
  EXPECT_EQ(currentColourName(row), "By what it stands for");

  // All rows off: no swatch anywhere on the page.
  for (const auto& d : overlayDefs()) setOverlayOff(dir(), d.ID, true);
  kit.recording = true;
  page(720, 3000);
  kit.recording = false;
  EXPECT_FALSE(kit.noted.contains("Red"));
  EXPECT_FALSE(kit.noted.contains("The game's own colour"));
}

TEST_F(overlayPage, TheHoverOutlineTakesThePlayersColour) {
  auto a = LoadAssets();
  ASSERT_TRUE(a) << a.error();
  g.assets = *a;
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", json::array()}}.dump()));
  ASSERT_TRUE(s->m->Apply("vision", json{{"type", "vision"}, {"rect", {0, 0, 255, 255}}, {"visible", {{0, 0, 30, 30}}}}.dump()));
  auto me = std::make_shared<game::Player>();
  me->ID = 1001;
  s->me = me;
  s->sendFn = [](int64_t, std::string_view, const json&) {};
  s->iso = false;
  s->cx = 11, s->cy = 10, s->cell = 40;
  deskFrames = true;
  setOverlayColour(dir(), "hover", "#e04a4a");
  const rect r = mapRectN(g);
  const pt p = s->screenOf(12, 11, r);
  mouse = {int(p.x), int(p.y)};
  testing::tick([&] {
    captureClick();
    img = canvas(g.w, g.h);
    s->draw(g, img);
    endFrame();
  });
  testing::saveShot(img, "overlays/map-2d-hover-red");
  EXPECT_EQ(img.at(int(p.x - 19), int(p.y - 19)), (RGBA{224, 74, 74, 255}));
}

}  // namespace
}  // namespace qm::desk
