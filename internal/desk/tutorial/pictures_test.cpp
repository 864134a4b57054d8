// The tutorial's veil and window over the whole play scene, for the eye, with
// a few pixel checks: the veil's darkness, lit holes, the window's place.
#include <gtest/gtest.h>

#include "internal/desk/buildings/state.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/install.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/install.h"
#include "internal/desk/quests/install.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/tutorial/tutorial_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Each picture test runs over the whole play scene, so the fixture installs every room's hooks on
// top of the base fixture and starts from a small known map. The assertions then read pixels and
// run state directly.
class tutPictures : public testing::tutorialTest {
 protected:
  void SetUp() override {
    tutorialTest::SetUp();
    installPlay();
    installMapDrawing();
    installOrders();
    installEconomy();
    installBuildings();
    installQuests();
    installTutorial();
    deskFrames = phoneStyle = true;
    setRailFit(g.h);
    s->w.ID = "w1";
    me->Race = 3;
    world();
  }
  void TearDown() override {
    // These two flags are globals that SetUp turned on, so they must go back to false or later
    // tests would run with phone frames.
    deskFrames = phoneStyle = false;
    tutorialTest::TearDown();
  }
  json base() {
    json e = json::array({ent(500, 99, "building", 1001, 6, 6)});
    // The id is 600 + 10x + y, so these four become 693, 703, 704 and 629. Extra entities passed
    // to world must avoid those ids and 500.
    for (auto [x, y] : {std::pair{9, 3}, {10, 3}, {10, 4}, {2, 9}}) e.push_back(ent(600 + x * 10 + y, 1, "nature", 0, x, y));
    return e;
  }
  void world(json extra = json::array()) {
    json e = base();
    for (auto& x : extra) e.push_back(x);
    snapshot(e);
  }
  // Two updates and draws (the first frame's marks are read in the second), then the picture.
  void look(const std::string& name, int frames = 2) {
    for (int i = 0; i < frames; ++i) {
      tutTick(*s);
      frame(-1000, -1000, false, [&] { s->draw(g, img); });
    }
    shot(img, name);
  }
  bool dark(int x, int y) {
    const auto c = img.at(x, y);
    // All three channels must be under 40, so a strong colour in a single channel already counts
    // as lit.
    return c.r < 40 && c.g < 40 && c.b < 40;
  }
};

TEST_F(tutPictures, TheSettlingSteps) {
  start(view(0, true, true, true));
  look("hello");
  const rect w = t().winR;
  EXPECT_GT(w.w, 600);
  EXPECT_TRUE(dark(300, 200)) << "the veil covers the map";

  jump("sawmill.menu");
  look("menu", 3);
  EXPECT_EQ(key(), "sawmill.menu");

  s->iso = true;
  jump("sawmill.spot");
  tutTick(*s);
  // Entering the spot step sends this request. The answer below matches the map: the nature
  // entities at 9,3, 10,3 and 10,4 all touch tile 9,4, giving three nodes.
  ASSERT_TRUE(sentOp("tutorial_spot", "sawmill"));
  answer(out.back().id, json{{"spot", {{"x", 9}, {"y", 4}, {"nodes", 3}, {"bonus_pct", 20}}}});
  look("spot-tile");
  const rect tile = tutCell(*s, 9, 4);
  EXPECT_FALSE(dark(int(tile.x + tile.w / 2), int(tile.y + tile.h / 2))) << "the tile's diamond is lit";
  EXPECT_TRUE(dark(int(tile.x + 2), int(tile.y + 2))) << "its box's corner stays dim";

  // Entity 501 stands on the suggested tile, and its id is selected again for the assign step
  // further down.
  world(json::array({ent(501, int(byRole["sawmill"]), "building", 1001, 9, 4)}));
  jump("sawmill.select");
  look("occupied");

  // Two neighbouring tiles to click: both diamonds bright.
  t().steps[size_t(t().idx)].click = [](playScene& sc) {
    return std::vector<rect>{tutCell(sc, 8, 8), tutCell(sc, 9, 8)};
  };
  look("two-tiles");
  s->iso = false;

  questsOf(*s).list = json::array({{{"id", "q_sawmill"}, {"name", "Your first sawmill"}, {"state", "complete"},
                                    {"crits", json::array({{{"have", 1}, {"need", 1}, {"text", "Build a sawmill"}}})},
                                    {"reward", {{"wood", 100}}}}});
  jump("sawmill.claim");
  look("claim", 3);

  jump("sawmill.assign");
  // The assign step describes the side panel of a selected building, so the sawmill has to be
  // selected before the picture.
  s->sel = 501;
  look("assign", 3);

  // The window dragged away stays there in the next steps.
  jump("bar");
  look("bar");
  t().box.ox = -300, t().box.oy = -350;
  look("window-moved");
  EXPECT_LT(t().winR.y, 200);

  tutAskSkip(*s);
  look("skip", 1);
  // The skip question is a dialog held by the scene; it is dropped here so that it does not lie
  // over the next picture.
  s->dlg.reset();

  jump("goodbye");
  look("goodbye");
  // This is the same pixel that had to be dark in the greeting, now read in a step whose free flag
  // is set.
  EXPECT_FALSE(dark(300, 200)) << "a free step has no veil";
}

TEST_F(tutPictures, TheFight) {
  start(view(0, false, true, true));
  s->iso = true;
  world(json::array({ent(700, int(byRole["barracks"]), "building", 1001, 8, 7), ent(801, 70, "unit", 1001, 9, 8),
                     ent(901, 300, "unit", 4294967294, 13, 8)}));
  // The run's state is written by hand, as if the unit were trained and the foe already looked up,
  // so the test can jump straight to the move step.
  t().unitID = 801, t().trained = true, t().foeAsked = true;
  t().foe = tutFoe{13, 8, 11, 8, 2};
  jump("mil.move");
  look("fight-move");
  ASSERT_EQ(t().orders.size(), 1u);
  const rect stand = tutCell(*s, 11, 8);
  EXPECT_FALSE(dark(int(stand.x + stand.w / 2), int(stand.y + stand.h / 2)));

  t().foeFailed = true;
  jump("mil.warn");
  look("warn");
}

}  // namespace
}  // namespace qm::desk
