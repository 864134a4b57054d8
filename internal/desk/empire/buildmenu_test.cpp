// The empire's build menu and its placement: the shortage sentence, the
// build time, the columns, the cell rule, the menu's groups and height, and
// the pictures of the menu, the tip, the ghost and the confirmation.
#include "internal/desk/empire/empire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Checks how an empire building is chosen from the menu and placed on the map, in a small world
// with one headquarters and one obstacle. SetUp puts a buildings reply straight into the panel,
// and held replaces it when a test needs another pool, menu or build time. The drawing helpers
// take a cursor position, and the rectangles that drawing notes in kit.noted tell later steps
// where to hover and click. The placement itself lives in the empire's state, so a test can start
// it from the menu or set it directly. Pictures are saved along the way, but nothing here compares
// them.
class empireBuildTest : public testing::ordersTest {
 protected:
  void SetUp() override {
    ordersTest::SetUp();
    installEmpire();
    phoneStyle = false;
    me->Empire = "IRON";
    // With the headquarters at 6, 6, a radius of 3 reaches from 3 to 9 on both axes. The cells
    // tried below lie on and just past those edges.
    cat->Book.Castle.Radius = 3;
    // The second entity occupies 7, 7, which is inside the area, so a refusal there can only come
    // from the cell being taken.
    snapshot(json::array({{{"id", 9001}, {"type", 317}, {"class", "building"}, {"owner", 4026531847LL}, {"x", 6},
                           {"y", 6}, {"name", "[IRON] Headquarters"}, {"hp", 5000}, {"max_hp", 5000}, {"level", 1}},
                          {{"id", 9050}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", 7}, {"y", 7}}}));
    s->sel = 9001;
    // The costs are set against the pool given below: 319 costs exactly the 100 food there is,
    // while 320 lacks both food and wood. 999 belongs to no group and so gets no square.
    menu = json::parse(R"([
      {"type": 319, "name": "Empire Barn", "desc": "Holds more of the empire's pool.", "cost": {"food": 100}},
      {"type": 320, "name": "Empire House", "desc": "Houses workers.", "cost": {"food": 600, "wood": 50}},
      {"type": 321, "name": "Empire Gold Mine", "cost": {"gold": 10}},
      {"type": 322, "name": "Empire Iron Mine", "cost": {"gold": 10}},
      {"type": 323, "name": "Empire Sawmill", "cost": {"gold": 10}},
      {"type": 324, "name": "Empire Windmill", "cost": {"gold": 10}},
      {"type": 331, "name": "Empire Gate", "cost": {"gold": 10}},
      {"type": 325, "name": "Empire Armory", "cost": {"gold": 10}},
      {"type": 999, "name": "Statue", "cost": {"food": 1}}])");
    held(menu, {{"food", 100}, {"iron", 0}, {"gold", 35}, {"wood", 0}});
  }
  json menu;
  // The panel keeps the reply as text, so it is dumped here. The whole reply is replaced, which
  // also brings back can_build and the standing headquarters after a test has changed them.
  void held(const json& m, const json& pool, int64_t seconds = 5400) {
    panelOf(*s).soc.emp.bld = json{{"enabled", true}, {"can_build", true}, {"menu", m}, {"pool", pool},
                                   {"build_seconds", seconds},
                                   {"structures", json::array({{{"id", 9001}, {"kind", "hq"}, {"state", "standing"}}})}}
                                  .dump();
  }
  // The menu on its own, in a panel of width w.
  void menuShot(const std::string& name, int cx = -100, int cy = -100, bool click = false) {
    // The fake cursor and the frame get the same point. The default of -100, -100 lies outside the
    // picture, so nothing is hovered.
    buildOf(*s).fakeCursor = std::pair{cx, cy};
    frame(cx, cy, click, [&] {
      EXPECT_TRUE(drawEmpireBuildMenu(*s, g, img));
      // The menu only leaves its tip behind as a function. Calling it after the menu puts the tip
      // on top, and clearing it keeps it out of the next frame.
      if (s->nav.buildTip) s->nav.buildTip(img), s->nav.buildTip = nullptr;
    });
    if (!name.empty()) testing::saveShot(img.subImage({0, 0, 700, 460}), "empire/" + name);
  }
};

TEST_F(empireBuildTest, ShortagesTimesAndColumns) {
  // The four numbers are food, iron, gold and wood, the pool first and the cost second. 600
  // against 100 lacks 500 food, and a resource that suffices is left out of the sentence.
  EXPECT_EQ(empShort({100, 0, 0, 0}, {600, 0, 0, 50}), "The empire's pool lacks 500 food and 50 wood");
  EXPECT_EQ(empShort({100, 0, 0, 0}, {100, 0, 0, 0}), "");
  EXPECT_EQ(empShort({0, 0, 0, 0}, {1, 2000, 3, 0}), "The empire's pool lacks 1 food, 2,000 iron and 3 gold");
  struct time {
    int64_t s;
    std::string want;
  };
  // Zero and negative seconds both fall back to the world's time. Below an hour, whole minutes are
  // counted with a minimum of one: 30 seconds give 1 minute and 3599 give 59, not 60.
  for (const time& c : {time{0, "the world's usual time"}, time{-5, "the world's usual time"}, time{30, "1 minute"},
                        time{3599, "59 minutes"}, time{3600, "1.0 hours"}, time{5400, "1.5 hours"}, time{7200, "2 hours"},
                        time{9000, "2.5 hours"}})
    EXPECT_EQ(empBuildTimeOf(c.s), c.want) << c.s;
  struct cols {
    double w;
    bool phone;
    int want;
  };
  // The count stays between 2 and 5: a width of 40 still gives 2, and 1268 on the phone gives no
  // more than 5.
  for (const cols& c : {cols{250, false, 5}, cols{232, false, 5}, cols{220, false, 4}, cols{100, false, 2},
                        cols{40, false, 2}, cols{1268, true, 5}, cols{300, true, 3}})
    EXPECT_EQ(empMenuColumns(c.w, c.phone), c.want) << c.w;
  EXPECT_EQ(empPlayerRole(321), "gold_mine");
  // 331 is on the menu but has no player role, which is answered with an empty string.
  EXPECT_EQ(empPlayerRole(331), "");
}

TEST_F(empireBuildTest, TheCellRuleAndTheStructure) {
  const std::optional<game::Entity> st = empBuildStructure(*s);
  ASSERT_TRUE(st);
  struct cell {
    int x, y;
    bool ok;
    std::string why;
  };
  // Distance counts per axis, so the corner 9, 9 is still inside although both axes are 3 away,
  // and 10, 6 is out at 4. The cell -1, 4 is also beyond the radius, yet the map's edge is the
  // reason given.
  for (const cell& c : {cell{9, 9, true, ""}, cell{3, 6, true, ""}, cell{10, 6, false, "outside the area of this headquarters"},
                        cell{6, 2, false, "outside the area of this headquarters"}, cell{7, 7, false, "something is there"},
                        cell{-1, 4, false, "off the map"}}) {
    const auto [ok, why] = empCanBuildAt(*s, c.x, c.y, *st);
    EXPECT_EQ(ok, c.ok) << c.x << "," << c.y;
    EXPECT_EQ(why, c.why) << c.x << "," << c.y;
  }
  // Without the rules nothing may be placed yet.
  s->cat = nullptr;
  EXPECT_FALSE(empCanBuildAt(*s, 9, 9, *st).first);
  s->cat = cat;
  // Another empire's name, a reply that may not build, a structure in ruins: no menu.
  held(menu, {}, 0);
  json b = json::parse(panelOf(*s).soc.emp.bld);
  b["can_build"] = false;
  panelOf(*s).soc.emp.bld = b.dump();
  EXPECT_FALSE(empBuildStructure(*s));
  b["can_build"] = true;
  b["structures"][0]["state"] = "ruins";
  panelOf(*s).soc.emp.bld = b.dump();
  EXPECT_FALSE(empBuildStructure(*s));
  me->Empire = "iron";
  // Everything else is valid again after this call, so the lower-case tag is the one thing left
  // that can refuse: the headquarters is named [IRON].
  held(menu, {});
  EXPECT_FALSE(empBuildStructure(*s)) << "tags compare byte for byte";
}

// Without a buildings reply the menu asks for one, though it is asked
// several times a frame: one request at a time, and after a failure a
// pause of empireRetryPause before the next.
TEST_F(empireBuildTest, AMissingReplyIsAskedOnceAndNotAgainRightAfterAFailure) {
  panelOf(*s).soc.emp.bld.clear();
  auto now = std::chrono::steady_clock::now();
  // The pause is measured on a clock that the test moves by hand, so nothing waits for real and
  // the last millisecond can be hit exactly.
  panelOf(*s).now = [&now] { return now; };
  // Atomic because the request function may run on another thread than the test.
  std::atomic<int> asked{0};
  s->restFn = [&](const game::Ctx&, std::string_view method, std::string_view path, const json*,
                  json*) -> std::expected<void, game::Failure> {
    if (method == "GET" && path == "/api/empire/buildings") ++asked;
    return std::unexpected(game::Failure(game::ErrNetwork, "down"));
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) EXPECT_FALSE(empBuildStructure(*s));
  };
  auto answered = [&] {
    // Sleeps 2 ms between tries and gives up after 2000 of them, about four seconds, so a request
    // that never ends fails the test instead of hanging it.
    for (int i = 0; i < 2000 && empireOf(*s).bld.busy; ++i) {
      drain();
      if (empireOf(*s).bld.busy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !empireOf(*s).bld.busy;
  };
  frames(5);
  ASSERT_TRUE(answered());
  EXPECT_EQ(asked.load(), 1) << "asked meanwhile, nothing follows the failure at once";
  frames(5);
  // One millisecond short of the pause, nothing may start. The later step adds that millisecond
  // and lands exactly on the pause, which already counts as over.
  now += empireRetryPause - std::chrono::milliseconds(1);
  frames(5);
  // Checked beside the count, because a request that had just started might not have reached the
  // counter yet.
  EXPECT_FALSE(empireOf(*s).bld.busy);
  EXPECT_EQ(asked.load(), 1) << "within the pause after a failure";
  now += std::chrono::milliseconds(1);
  frames(5);
  ASSERT_TRUE(answered());
  EXPECT_EQ(asked.load(), 2) << "the pause over: one more";
  // The clock function refers to the local now, so it has to go before that variable does.
  panelOf(*s).now = nullptr;
}

TEST_F(empireBuildTest, TheMenuGroupsChoosingAndItsPictures) {
  // The title takes 14; each group takes 18 for its heading, 46 for each row of squares and 4
  // below. The first group needs two rows, so the sum is 14 + 114 + 68 + 68 = 264.
  EXPECT_DOUBLE_EQ(empBuildContentH(*s, g), 14 + (18 + 2 * 46 + 4) + (18 + 46 + 4) + (18 + 46 + 4));
  menuShot("menu-250");
  ASSERT_TRUE(kit.noted.contains("empire build 319"));
  EXPECT_FALSE(kit.noted.contains("empire build 999")) << "in no group";
  const rect barn = kit.noted["empire build 319"], house = kit.noted["empire build 320"];
  // The house is short: the tip says why and a click only tells it.
  menuShot("menu-short", int(house.x + 5), int(house.y + 5));
  menuShot("tip", int(barn.x + 5), int(barn.y + 5));
  menuShot("", int(house.x + 5), int(house.y + 5), true);
  EXPECT_FALSE(empireOf(*s).build);
  EXPECT_EQ(s->toast.text, "The empire cannot build a Empire House yet. The empire's pool lacks 500 food and 50 wood.");
  menuShot("", int(barn.x + 5), int(barn.y + 5), true);
  ASSERT_TRUE(empireOf(*s).build);
  EXPECT_EQ(empireOf(*s).build->typ, 319);
  EXPECT_TRUE(slot(playHook.empirePlacing, *s));

  // Narrower panels keep at least two columns; the phone's squares are larger.
  for (auto [w, name] : {std::pair{220.0, "menu-220"}, std::pair{100.0, "menu-100"}}) {
    // This variant takes the rectangle to draw in, so other widths can be tried without changing
    // the panel itself.
    frame(-100, -100, false, [&] { EXPECT_TRUE(drawEmpireBuildMenuIn(*s, g, img, rect{10, 58, w, 400})); });
    testing::saveShot(img.subImage({0, 0, int(w) + 20, 470}), std::string("empire/") + name);
  }
  g.cfg.Mobile = true;
  frame(-100, -100, false, [&] { EXPECT_TRUE(drawEmpireBuildMenuIn(*s, g, img, rect{6, 300, double(g.w) - 12, 400})); });
  testing::saveShot(img, "empire/menu-phone");
  g.cfg.Mobile = false;
  // A menu of types in no group: the title alone.
  held(json::array({{{"type", 999}, {"name", "Statue"}}}), {});
  EXPECT_DOUBLE_EQ(empBuildContentH(*s, g), 14);
  // Choosing the same option again leaves the placement.
  held(menu, {{"food", 100}, {"wood", 5}});
  chooseEmpireBuilding(*s, *empireOf(*s).build, true);
  EXPECT_FALSE(empireOf(*s).build);
}

// The social window drawn over the menu takes the hover: no tip through it.
TEST_F(empireBuildTest, NoTipThroughAWindowOverTheMenu) {
  // Drawn once without a picture, only to learn where the barn's square is.
  menuShot("");
  const rect barn = kit.noted["empire build 319"];
  const int x = int(barn.x + 5), y = int(barn.y + 5);
  // Tells whether one drawing left a tip. The tip is dropped undrawn, so that a later call cannot
  // see an old one.
  auto tipped = [&] {
    buildOf(*s).fakeCursor = std::pair{x, y};
    bool t = false;
    frame(x, y, false, [&] {
      drawEmpireBuildMenu(*s, g, img);
      t = s->nav.buildTip != nullptr;
      s->nav.buildTip = nullptr;
    });
    return t;
  };
  EXPECT_TRUE(tipped());
  // The hooks are shared beyond this test, so the former functions are kept and put back.
  const auto keepOpen = playHook.socialOpen;
  const auto keepRect = playHook.socialRect;
  playHook.socialOpen = [](playScene&) { return true; };
  // The window starts 20 pixels left of and above the cursor, so it covers the hovered point.
  playHook.socialRect = [x, y](playScene&) { return rect{x - 20.0, y - 20.0, 740, 500}; };
  EXPECT_FALSE(tipped());
  playHook.socialOpen = keepOpen;
  playHook.socialRect = keepRect;
  // With the hooks restored the tip returns, which shows that the window alone held it back.
  EXPECT_TRUE(tipped());
}

TEST_F(empireBuildTest, PlacingAsksFirstAndEscapeOrCancel) {
  held(menu, {{"food", 100}, {"wood", 5}});
  empireOf(*s).build = empOptions(*s)[319];
  const rect M = mapRect(g);
  auto at = [&](int x, int y) { return s->screenOf(x, y, M); };
  auto ghost = [&](const std::string& name, int x, int y) {
    const pt p = at(x, y);
    buildOf(*s).fakeCursor = std::pair{int(p.x), int(p.y)};
    frame(int(p.x), int(p.y), false, [&] { drawEmpireGhost(*s, g, img, M); });
    testing::saveShot(img, "empire/" + name);
  };
  ghost("ghost-ok-2d", 9, 9);
  const pt ok = at(9, 9);
  // Looks at five pixels around the middle of the cell's left side, half a cell from its centre,
  // and accepts a colour within 40 of the wanted one.
  auto edge = [&](pt p, RGBA c) {
    for (int dx = -2; dx <= 2; ++dx)
      if (testing::near(img.at(int(p.x - s->cell / 2) + dx, int(p.y)), c, 40)) return true;
    return false;
  };
  EXPECT_TRUE(edge(ok, colGood)) << "a green outline inside";
  ghost("ghost-bad-2d", 10, 9);
  const pt bad = at(10, 9);
  EXPECT_TRUE(edge(bad, colBad)) << "red at r + 1";
  // The slanted view is only pictured. The flat view has to be back before the clicks below, since
  // they reuse a point computed in it.
  s->iso = true;
  ghost("ghost-ok-iso", 9, 9);
  ghost("ghost-bad-iso", 10, 9);
  s->iso = false;

  // A cell outside: a toast, the mode stays.
  const pt far = at(10, 9);
  // True although nothing is placed: the click is used up by the placement mode even when the cell
  // is refused.
  EXPECT_TRUE(tryEmpirePlace(*s, int(far.x), int(far.y), M));
  EXPECT_EQ(s->toast.text, "A Empire Barn cannot go there: outside the area of this headquarters.");
  EXPECT_FALSE(s->dlg);
  // A good cell asks; Cancel keeps the mode.
  EXPECT_TRUE(tryEmpirePlace(*s, int(ok.x), int(ok.y), M));
  // An ASSERT, because the checks after it read through the dialog pointer.
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Build for the empire?");
  EXPECT_EQ(s->dlg->lines[0], "Build a Empire Barn at 9, 9?");
  EXPECT_EQ(s->dlg->lines[2], "Time: 1.5 hours");
  frame(-100, -100, false, [&] { s->drawDialog(g, img); });
  testing::saveShot(img, "empire/place-confirm");
  s->dlg.reset();
  EXPECT_TRUE(empireOf(*s).build) << "Cancel keeps the mode";
  // Escape leaves it.
  engine::simulateKey(engine::Key::Escape, true);
  // The key is down for this one tick and released after it, so it does not carry over into the
  // next steps.
  testing::tick([&] { EXPECT_TRUE(updateEmpireBuildMode(*s, true)); });
  engine::simulateKey(engine::Key::Escape, false);
  EXPECT_FALSE(empireOf(*s).build);
  // Selecting something else drops a placement at the menu's next drawing.
  empireOf(*s).build = empOptions(*s)[319];
  s->sel = 9050;
  frame(-100, -100, false, [&] { EXPECT_FALSE(drawEmpireBuildMenu(*s, g, img)); });
  EXPECT_FALSE(empireOf(*s).build);
}

}  // namespace
}  // namespace qm::desk
