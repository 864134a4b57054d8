/*
 * Checks the build menu against a small prepared world: what it offers, what things cost, how big
 * its panel is, what a click does, and when it hides or gives up the hover. The fixture sets up
 * the village, and the tests then change the scene, player, window and hooks directly. Some tests
 * ask the menu's functions for values; others draw a frame and find a tile through the rectangle
 * it noted under a name such as "build:house". A tile therefore has to be drawn once before it can
 * be clicked. Tests put back the shared settings and hooks they change.
 */
#include "internal/desk/buildings/buildmenu.h"

#include <gtest/gtest.h>

#include "core/game/map.h"
#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using testing::buildingsTest;

// The village of these tests is one entity of type 99 with two houses beside it, all of village
// 1001. It has none of the buildings allowed only once, so the menu starts with its full offer.
class menuTest : public buildingsTest {
 protected:
  void SetUp() override {
    buildingsTest::SetUp();
    deskFrames = true;
    snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(5002, int(byRole.at("house")), "building", 1001, 7, 7),
              ent(5003, int(byRole.at("house")), "building", 1001, 8, 7)});
  }
  void TearDown() override {
    deskFrames = false;
    buildingsTest::TearDown();
  }
  // Asks for the offer anew on each call, so a test can change the world and compare the roles
  // again. The group is an index from 0 to 2.
  std::vector<std::string> roles(size_t group) {
    std::vector<std::string> out;
    const auto items = buildItems(*s, me.get());
    for (const game::CatObject* o : items[group]) out.push_back(o->Role);
    return out;
  }
  // Runs one frame with the pointer at x, y. The layout has to come first, as the menu is placed
  // by it.
  void draw(int x = 0, int y = 0, bool click = false) {
    applyLayout(g, &*s);
    frame(x, y, click, [&] {
      img.fill(colGrassA);
      drawBuildMenu(*s, g, img);
      // The menu does not paint its tip itself but leaves a function for it. It is taken out and
      // cleared before the call, so the tip lands on top of the finished menu and is not left over
      // for the next frame.
      if (s->nav.buildTip) {
        auto tip = std::move(s->nav.buildTip);
        s->nav.buildTip = nullptr;
        tip(img);
      }
    });
  }
};

double bottomOf(rect r) { return r.y + r.h; }

TEST_F(menuTest, OffersTheVillagesKindsInGroupOrder) {
  EXPECT_EQ(roles(0), (std::vector<std::string>{"house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine", "hotel"}));
  EXPECT_EQ(roles(2), (std::vector<std::string>{"market", "armory", "scout_tower", "bunker", "gate", "adventure_center"}));
  // Scout tower and adventure center drop out of the group once the village has one, while the
  // bunker is still offered although one stands there.
  snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(5002, int(byRole.at("scout_tower")), "building", 1001, 7, 7),
            ent(5003, int(byRole.at("adventure_center")), "building", 1001, 8, 7),
            ent(5004, int(byRole.at("bunker")), "building", 1001, 9, 7)});
  s->vg.bv = {};
  EXPECT_EQ(roles(2), (std::vector<std::string>{"market", "armory", "bunker", "gate"}));
  // Away from her villages nothing is offered.
  s->cx = 40;
  // The entities stand at x 6 to 9, far from a view centre at x 40.
  EXPECT_TRUE(roles(0).empty());
}

TEST_F(menuTest, PricesAndTimes) {
  // The house is free as long as the player's FreeBuilds lacks the tag "free_house"; once the tag
  // is there, the price is the usual 100 wood.
  cat->Book.Buildings.FreeFirstBuild = {{"house", "free_house"}};
  me->NextScoutTower = {1500, 0, 0, 0};
  // An entry here replaces the build time of its role: the barn shows 20s, while the house,
  // without an entry, shows its usual minute.
  me->QuickBuilds = {{"barn", 20}};
  auto [p, free] = buildPrice(*s, kind("house"), *me);
  EXPECT_TRUE(free);
  EXPECT_EQ(buildTime(*s, "house", me.get(), free), "instant (the first of its kind is free)");
  me->FreeBuilds = "free_house";
  std::tie(p, free) = buildPrice(*s, kind("house"), *me);
  EXPECT_FALSE(free);
  EXPECT_EQ(p.Wood, 100);
  std::tie(p, free) = buildPrice(*s, kind("scout_tower"), *me);
  EXPECT_EQ(p.Food, 1500) << "the scout tower costs the player's next price, not its catalog cost";
  EXPECT_EQ(buildTime(*s, "barn", me.get(), false), "20s");
  EXPECT_EQ(buildTime(*s, "house", me.get(), false), "1m 00s");
}

TEST_F(menuTest, BenefitLinesOfTheTip) {
  auto lines = buildBenefitsFor(*s, kind("house"), true);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().l, "Water within reach");
  EXPECT_EQ(lines.back().r, "+25% room");
  lines = buildBenefitsFor(*s, kind("barracks"), true);
  // The plain line stands alone: even with the site asked for, the barracks get no line about
  // water.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].l, "Trains soldiers");
}

TEST_F(menuTest, PanelWidths) {
  g.w = 1280;
  EXPECT_EQ(buildSizesFor(g).width, 300);
  deskFrames = false;
  EXPECT_EQ(buildSizesFor(g).width, 250);
  g.cfg.Mobile = true;
  g.w = 400;
  // The phone's menu follows the window's width: 400 less 12 gives 388.
  EXPECT_EQ(buildSizesFor(g).width, 388);
  g.cfg.Mobile = false;
}

// On the phone the open menu stands on the map's foot, or on the chat's
// ticker while the chat is folded to it.
TEST_F(menuTest, PhonePanelStandsAboveTheTickerOnlyWhileTheChatIsFolded) {
  g.cfg.Mobile = true;
  bool folded = true;
  // The hook reads the local variable by reference, so flipping folded below changes its answer.
  // It must be unset before the test ends and the variable goes.
  playHook.chatCollapsed = [&](playScene&) { return folded; };
  playHook.phoneTickerRect = [](playScene&, Game& gm) { return rect{12, double(gm.h) - 120, double(gm.w) - 24, 28}; };
  const rect M = mapRect(g);
  // The ticker's top is at the window's height less 120, and the panel keeps a gap of 8 above it,
  // hence 128.
  EXPECT_DOUBLE_EQ(bottomOf(buildPanelRect(*s, g)), g.h - 128.0) << "on the ticker";
  folded = false;
  EXPECT_DOUBLE_EQ(bottomOf(buildPanelRect(*s, g)), M.y + M.h - 8) << "the open chat leaves no ticker";
  playHook.chatCollapsed = nullptr;
  playHook.phoneTickerRect = nullptr;
  g.cfg.Mobile = false;
}

// The panel a world's first frame is expected to show: a new village's,
// which a village with its one-of-a-kind buildings does not change; none
// minimised, on the phone or before the player is known.
TEST_F(menuTest, PanelAheadIsANewVillagesPanel) {
  g.w = 1600, g.h = 900;
  applyLayout(g, &*s);
  auto same = [](rect a, rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
  const rect fresh = buildPanelRect(*s, g);
  EXPECT_TRUE(same(buildPanelAhead(*s, g), fresh));
  // With two buildings that are allowed only once, the last group shrinks from six tiles to four.
  // The real panel gets lower, and the one predicted ahead must not follow it.
  snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(5002, int(byRole.at("scout_tower")), "building", 1001, 7, 7),
            ent(5003, int(byRole.at("adventure_center")), "building", 1001, 8, 7)});
  s->vg.bv = {};
  EXPECT_LT(buildPanelRect(*s, g).h, fresh.h) << "a row fewer";
  EXPECT_TRUE(same(buildPanelAhead(*s, g), fresh));
  // Each condition is undone before the next is set, so each empty rectangle has a single cause.
  s->buildMin = true;
  EXPECT_EQ(buildPanelAhead(*s, g).h, 0);
  s->buildMin = false;
  g.cfg.Mobile = true;
  EXPECT_EQ(buildPanelAhead(*s, g).h, 0);
  g.cfg.Mobile = false;
  s->me = nullptr;
  EXPECT_EQ(buildPanelAhead(*s, g).h, 0);
}

TEST_F(menuTest, ChoosingAndShortage) {
  draw();
  ASSERT_TRUE(kit.noted.contains("build:house"));
  // The rectangle is copied, as the later draws note the tiles again.
  const rect t = kit.noted.at("build:house");
  draw(int(t.x + 10), int(t.y + 10), true);
  ASSERT_TRUE(buildOf(*s).buildSel);
  EXPECT_EQ(buildOf(*s).buildSel->Role, "house");
  draw(int(t.x + 10), int(t.y + 10), true);
  EXPECT_FALSE(buildOf(*s).buildSel) << "the same entry again leaves build mode";
  // Build mode is already off here, so the refused click must leave it off and open the dialog
  // instead.
  me->Wood = 0;
  draw(int(t.x + 10), int(t.y + 10), true);
  EXPECT_FALSE(buildOf(*s).buildSel);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Not enough resources");
}

TEST_F(menuTest, MinimisedKeepsTheHeaderAndIsSaved) {
  // A chosen kind must not make the minimised panel any taller than its header.
  buildOf(*s).buildSel = kind("house");
  setBuildMin(*s, true);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).BuildHidden);
  const rect P = buildPanelRect(*s, g);
  EXPECT_EQ(P.h, buildSizesFor(g).head);
  draw();
  shot(img, "menu-minimised");
  setBuildMin(*s, false);
  EXPECT_FALSE(loadPrefs(g.cfg.StateDir).BuildHidden);
}

TEST_F(menuTest, HiddenWhileTheAssaultRunsOrABigWindowIsOpen) {
  EXPECT_TRUE(buildShown(*s));
  const rect P = buildPanelRect(*s, g);
  EXPECT_TRUE(buildCovers(*s, g, int(P.x + 5), int(P.y + 5)));
  // The panel's rectangle is unchanged; only the assault makes the same point count as not
  // covered.
  playHook.assaultOn = [](playScene&) { return true; };
  EXPECT_FALSE(buildCovers(*s, g, int(P.x + 5), int(P.y + 5)));
  playHook.assaultOn = nullptr;
  playHook.bigWindowOpen = [](playScene&) { return true; };
  EXPECT_FALSE(buildShown(*s));
  playHook.bigWindowOpen = nullptr;
}

TEST_F(menuTest, Pictures) {
  cat->Book.Buildings.FreeFirstBuild = {{"sawmill", "free_sawmill"}};
  me->Iron = 0;  // every kind that needs iron shows greyed
  cat->Objects[byRole.at("bunker")].Cost = game::Resources{0, 400, 200, 300};
  draw();
  shot(img, "menu-game");
  const rect house = kit.noted.at("build:house");
  draw(int(house.x + 5), int(house.y + 5));
  shot(img, "tip-water");
  const rect saw = kit.noted.at("build:sawmill");
  draw(int(saw.x + 5), int(saw.y + 5));
  shot(img, "tip-free");
  const rect bar = kit.noted.at("build:barracks");
  draw(int(bar.x + 5), int(bar.y + 5));
  shot(img, "tip-plain");
  deskFrames = false;
  phoneStyle = false;
  buildOf(*s).buildSel = kind("barn");
  draw();
  shot(img, "menu-plain");
  phoneStyle = true;
  deskFrames = true;
  g.h = 420;
  // Far more than the low window can need. The check asks only that drawing does not send the list
  // back to the top.
  buildOf(*s).buildScroll = 1000;
  draw();
  EXPECT_GT(buildOf(*s).buildScroll, 0);
  shot(img, "menu-scrolled");
  g.h = 720;
  s->cx = 40;
  s->vg.bv = {};
  draw();
  shot(img, "menu-note");
}

// A window drawn over the menu (Messages over it, a pop-up, a question)
// takes the hover: no tile lights and no tip shows through it.
TEST_F(menuTest, NoTipThroughAWindowOverTheMenu) {
  draw();
  const rect house = kit.noted.at("build:house");
  const int x = int(house.x + 5), y = int(house.y + 5);
  bool tipped = false;
  // Like draw, but it only reports whether the menu left a tip. The tip is cleared unpainted, so
  // each answer belongs to its own frame.
  auto hovered = [&] {
    applyLayout(g, &*s);
    frame(x, y, false, [&] {
      drawBuildMenu(*s, g, img);
      tipped = s->nav.buildTip != nullptr;
      s->nav.buildTip = nullptr;
    });
    return tipped;
  };
  EXPECT_TRUE(hovered());
  bool social = true;
  playHook.socialOpen = [&](playScene&) { return social; };
  // The window starts 20 left of and above the pointer and so covers it; the second one starts 20
  // to its right and misses it.
  playHook.socialRect = [x, y](playScene&) { return rect{x - 20.0, y - 20.0, 740, 500}; };
  EXPECT_FALSE(hovered()) << "through the Messages window";
  shot(img, "menu-under-messages");
  playHook.socialRect = [x, y](playScene&) { return rect{x + 20.0, y - 20.0, 740, 500}; };
  EXPECT_TRUE(hovered()) << "beside the window";
  social = false;
  auto pop = std::make_shared<playPop>();
  pop->key = "info";
  s->pop = pop;
  const rect pr = s->popRect(g);
  // Where the pop-up lies depends on the layout, so the expected answer is worked out from its
  // rectangle.
  EXPECT_EQ(hovered(), !pr.has(x, y)) << "a floating pop-up covers only its rectangle";
  // The scene shares this object, so changing the key turns the open pop-up into a modal one.
  pop->key = "ranking";
  EXPECT_FALSE(hovered()) << "a modal pop-up";
  s->pop.reset();
  confirm("Leave?", "Leave", "danger", [] {});
  EXPECT_FALSE(hovered()) << "a question";
  cancelDialog();
  EXPECT_TRUE(hovered());
  playHook.socialOpen = nullptr;
  playHook.socialRect = nullptr;
}

TEST_F(menuTest, PhoneChoosingMinimisesToTheButton) {
  g.cfg.Mobile = true;
  g.w = 420, g.h = 800;
  draw();
  EXPECT_TRUE(s->buildMin) << "the phone's first layout minimises the menu";
  EXPECT_TRUE(kit.noted.contains("buildmenu.button"));
  // Opened by hand after the first layout minimised it. The next draws must leave it open, or the
  // click below would find no tile.
  s->buildMin = false;
  draw();
  shot(img, "menu-phone");
  const rect t = kit.noted.at("build:house");
  draw(int(t.x + 10), int(t.y + 10), true);
  EXPECT_TRUE(buildOf(*s).buildSel);
  EXPECT_TRUE(s->buildMin) << "the map is free for placing";
  draw();
  shot(img, "menu-phone-button");
  g.cfg.Mobile = false;
}

}  // namespace
}  // namespace qm::desk
