// The side panel's body over each kind of selection, and the plain look's
// column and footer, drawn headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class sidePanel : public testing::playTest {
 protected:
  double actionsY = -1, welcomeY = -1;
  int markers = 0;
  std::string title;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    // Types of this test alone, so that the rows and lines are known.
    const std::string six = "one\ntwo\nthree\nfour\nfive\nsix";
    g.assets->objs[9901] = Object{9901, "Test Hall", "", six, 3, "Human", "building", "hall"};
    g.assets->objs[9902] = Object{9902, "Test Pike", "", "", 3, "Human", "unit", "soldier"};
    g.assets->objs[9903] = Object{9903, "Test Shrub", "", "", 0, "", "nature", "tree"};
    g.assets->objs[9904] = Object{9904, "Test Works", "", "", 3, "Human", "building", "works"};
    auto p = std::make_shared<game::Player>();
    p->ID = 1001;
    s->me = p;
    s->owners[1003] = "mira";
    s->sendFn = [](int64_t, std::string_view, const json&) {};
    playHook.drawActions = [this](playScene&, Game&, Image&, double, double y) { actionsY = y; };
    playHook.welcomeButton = [this](playScene&, Game&, Image&, double, double y) { welcomeY = y; };
    playHook.drawMarkerPanel = [this](playScene&, Game&, Image&, double, double, const game::Entity&) { ++markers; };
  }
  void TearDown() override {
    resetPlayHooks();
    deskFrames = false;
    playTest::TearDown();
  }
  void select(const json& e) {
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", {e}}}.dump()));
    s->sel = e["id"];
    s->selCell = {};
  }
  void body() {
    actionsY = welcomeY = -1;
    step(-5, -5, std::nullopt, [&] { drawSideBody(*s, g, img, g.w - sidePanelW); });
  }
};

TEST_F(sidePanel, RowsByKindOfSelection) {
  // The body starts 16 below the top bar; an entity's rows 96 further, 22
  // apart; the action panel 6 below the kept description lines (18 each).
  const double rows0 = 48 + 16 + 96;
  struct sideCase {
    const char* what;
    json e;
    double actions;
  };
  const json hall = {{"id", 1}, {"type", 9901}, {"class", "building"}, {"owner", 1001}, {"x", 5}, {"y", 6},
                     {"hp", 100}, {"max_hp", 100}, {"level", 1}, {"zone", 2}};
  json foreignHall = hall;
  foreignHall["owner"] = 1003;
  json works = {{"id", 2}, {"type", 9904}, {"class", "building"}, {"owner", 1001}, {"x", 5}, {"y", 6},
                {"hp", 100}, {"max_hp", 100}, {"level", 1}, {"upkeep", 1.5}, {"workers", 2},
                {"max_energy", 10}, {"energy", 4}};
  json foreignWorks = works;
  foreignWorks["owner"] = 1003;
  const std::vector<sideCase> cases = {
      // Owner, Position, Level, Zone, Hit points; 4 of 6 lines on one's own building.
      {"own hall", hall, rows0 + 5 * 22 + 4 * 18 + 6},
      {"foreign hall", foreignHall, rows0 + 5 * 22 + 6 * 18 + 6},
      // Owner, Position, Level, Hit points, Upkeep, Energy, Workers.
      {"own works", works, rows0 + 7 * 22 + 6},
      {"foreign works", foreignWorks, rows0 + 5 * 22 + 6},
      // A hurt unit of level 3 without a lab: Owner, Position and the health bar.
      {"unit", {{"id", 3}, {"type", 9902}, {"class", "unit"}, {"owner", 1001}, {"x", 1}, {"y", 1},
                {"hp", 5}, {"max_hp", 10}, {"level", 3}, {"upkeep", 2}, {"workers", 1}},
       rows0 + 2 * 22 + 26 + 6},
      // Nature: no hit points row and never a health bar.
      {"nature", {{"id", 4}, {"type", 9903}, {"class", "nature"}, {"owner", 0}, {"x", 1}, {"y", 1},
                  {"hp", 5}, {"max_hp", 10}},
       rows0 + 2 * 22 + 6},
  };
  for (const sideCase& c : cases) {
    select(c.e);
    body();
    EXPECT_EQ(actionsY, c.actions) << c.what;
  }
  // For the eye: ada's hurt castle with its picture, rows and health bar.
  s->owners[1001] = "ada";
  select({{"id", 8}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 120}, {"y", 85}, {"hp", 1500},
          {"max_hp", 2000}, {"level", 2}, {"zone", 1}, {"upkeep", 2.5}, {"workers", 3}, {"name", "Aldermoor Keep"}});
  body();
  testing::saveShot(img.subImage({int(g.w - sidePanelW), 0, g.w, g.h}), "chrome/details");

  select({{"id", 5}, {"type", 9902}, {"class", "reservation"}, {"owner", 1001}, {"x", 1}, {"y", 1}});
  body();
  EXPECT_EQ(markers, 1);
  EXPECT_EQ(actionsY, -1);

  s->sel = 0;
  s->selCell = {7, 8, true};
  body();
  EXPECT_EQ(actionsY, 48 + 16 + 58);
  s->selCell = {};
  body();
  EXPECT_EQ(welcomeY, 48 + 16 + 186);
}

TEST_F(sidePanel, EmpireOwnerLinksToItsPageAndANewSelectionResets) {
  select({{"id", 6}, {"type", 9901}, {"class", "building"}, {"owner", 4026531900LL}, {"x", 5}, {"y", 6},
          {"name", "[IRN] Bastion"}});
  std::vector<std::string> shown;
  std::string empire;
  playHook.nameLinkMark = [&](Image&, rect, rect) { return true; };
  playHook.rankEmpire = [&](playScene&, const std::string& tag) { empire = tag; };
  playHook.drawPanelTitle = [&](playScene&, Image&, const std::string& t, double, double, const game::Entity&) {
    shown.push_back(t);
  };
  body();
  EXPECT_EQ(empire, "IRN");
  select({{"id", 7}, {"type", 9901}, {"class", "building"}, {"owner", 1003}, {"x", 5}, {"y", 6},
          {"name", "Aldermoor Keep"}});
  body();
  // A building's own name is its title when the name rules allow it.
  EXPECT_EQ(shown, (std::vector<std::string>{"Test Hall", "Aldermoor Keep"}));
  s->sel = 6;
  body();

  panelState& ps = panelOf(*s);
  s->actScroll = 40;
  ps.descMore = true;
  body();
  EXPECT_EQ(s->actScroll, 40);  // the same selection keeps both
  s->sel = 0;
  body();
  EXPECT_EQ(s->actScroll, 0);
  EXPECT_FALSE(ps.descMore);
}

TEST_F(sidePanel, PlainColumnAndFooter) {
  deskFrames = false;
  step(-5, -5, std::nullopt, [&] { drawSide(*s, g, img); });
  const int x = int(g.w - sidePanelW);
  EXPECT_EQ(img.at(x, 300), colLine);  // the inner rule of a panel on the right
  EXPECT_EQ(img.at(x + 5, 300), colPanel);
  EXPECT_EQ(img.at(x + 150, int(g.h - panelFooterH)), colLine);  // the footer's top rule
  testing::saveShot(img.subImage({x, 0, g.w, g.h}), "chrome/plain-column");
  testing::saveShot(img.subImage({x, int(g.h - panelFooterH) - 4, g.w, g.h}), "chrome/plain-footer");
  const auto [left, span] = footerTextSpan(*s, g);
  EXPECT_EQ(left, x + 54);
  EXPECT_EQ(span, sidePanelW - 54 - 8);

  // The side switch moves the panel to the left and keeps that.
  step(x + 20, int(g.h - panelFooterH + 15), true, [&] { drawSide(*s, g, img); });
  step(x + 20, int(g.h - panelFooterH + 15), false, [&] { drawSide(*s, g, img); });
  EXPECT_TRUE(s->panelLeft);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).PanelLeft);
  step(-5, -5, std::nullopt, [&] { drawSide(*s, g, img); });
  EXPECT_EQ(img.at(int(sidePanelW) - 1, 300), colLine);
}

}  // namespace
}  // namespace qm::desk
