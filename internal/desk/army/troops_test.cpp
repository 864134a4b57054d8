// The troops window: rows from the world model, the list view with zones,
// sorting, filters and folds, the narrow layout, exposure, the deaths view
// and its removals.
#include "internal/desk/army/troops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/desk/army/army_testing.h"
#include "internal/desk/army/troopsort.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::armyT0;

class troopsWindow : public testing::armyTest {
 protected:
  void SetUp() override {
    armyTest::SetUp();
    s->nav.troopMenu = true;
  }
  // Units in three zones (35-cell spans), one of them exposed, one warned,
  // one with full experience on the move.
  void army() {
    json e = json::array();
    e.push_back(unitAt(7001, 76, 10, 10));
    e.push_back(unitAt(7002, 78, 12, 11));
    e.back()["expose_at"] = armyT0 - 1000, e.back()["expose_warn"] = armyT0 - 5000;
    e.push_back(unitAt(7003, 80, 40, 5));
    e.back()["expose_at"] = armyT0 + 600000, e.back()["expose_warn"] = armyT0 - 1000;
    e.push_back(unitAt(7004, 77, 41, 6));
    e.back()["xp"] = 100, e.back()["xp_max"] = 100, e.back()["promote_to"] = 80;
    e.back()["move"] = json{{"to_x", 50}, {"to_y", 6}, {"arrives_at", armyT0 + 60000}};
    e.push_back(unitAt(7005, 81, 80, 80));
    e.back()["xp"] = 40, e.back()["xp_max"] = 100;
    e.push_back(unitAt(7006, 90, 81, 80));
    e.back()["lab_max"] = 5, e.back()["level"] = 3, e.back()["xp"] = 100, e.back()["xp_max"] = 100;
    e.push_back(unitAt(9001, 76, 11, 11, 1002));  // someone else's
    snapshot(e);
  }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    frame(x, y, click, [&] { drawTroopMenu(*s, g, img); });
    drain();
  }
  rect win() { return troopRect(*s, g); }
  // How far right the text on the first list line reaches: the last column
  // of the line's band, inside the window, with a pixel as light as the dim
  // text's core (the window's ground is dark, whatever its grain).
  double firstLineEnd() {
    const rect w = win();
    const int top = int(w.y + troopTop(*s) + 26 + 8), x0 = int(w.x + 12), x1 = int(w.x + w.w - 20);
    const std::vector<uint8_t> px = img.readPixels();
    const int W = img.width();
    auto at = [&](int x, int y) {
      const uint8_t* p = &px[(size_t(y) * W + x) * 4];
      return RGBA{p[0], p[1], p[2], p[3]};
    };
    int last = -1;
    for (int x = x0; x < x1; ++x)
      for (int y = top; y < top + 18; ++y)
        if (const RGBA c = at(x, y); c.r + c.g + c.b > 3 * 100) last = x;
    return last < 0 ? 0 : last - x0 + 1;
  }
  // The tips shown while the pointer rests on each line of the list, top to bottom.
  std::vector<std::string> tipsDown() {
    std::vector<std::string> tips;
    sceneNoticeTip = [&tips](playScene&, std::string_view tip, int, int) {
      if (tips.empty() || tips.back() != tip) tips.emplace_back(tip);
    };
    const rect w = win();
    for (double y = w.y + troopTop(*s) + 26; y < w.y + w.h; y += 4) draw(int(w.x + 30), int(y));
    sceneNoticeTip = nullptr;
    return tips;
  }
};

TEST_F(troopsWindow, RowsOfOwnUnitsOnlyWithNamesLevelsAndExposure) {
  army();
  const std::vector<troopRow> rows = troopRows(*s, me.get());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, "Bowman");
  EXPECT_EQ(rows[1].name, "Golem (level 3)");
  EXPECT_EQ(rows[0].zone, 1);
  EXPECT_EQ(rows[0].typ, 2);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const troopRow& r) { return r.zone == 7 && r.typ == 4; }));
  EXPECT_EQ(exposureCounts(*s), (std::pair<int, int>{1, 1}));
  // Counted at most once a second.
  json gone = unitAt(7002, 78, 12, 11);
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "update"}, {"entity", gone}}.dump()));
  EXPECT_EQ(exposureCounts(*s).first, 1);
  clock += std::chrono::milliseconds(1000);
  EXPECT_EQ(exposureCounts(*s).first, 0);
}

TEST_F(troopsWindow, NamesOver22CodePointsAreCutTo21AndMarksDropped) {
  EXPECT_EQ(troopNameCut("abcdefghijklmnopqrstuv"), "abcdefghijklmnopqrstuv");
  EXPECT_EQ(troopNameCut("abcdefghijklmnopqrstuvw"), "abcdefghijklmnopqrstu");
  EXPECT_EQ(troopNameCut("äääääääääääääääääääääää"), "äääääääääääääääääääää");
  EXPECT_EQ(plainName("a\xEE\x80\x80res:gold\xEE\x80\x81 b"), "ares:gold b");
  // Bytes either side of a dropped mark that would make a new one go too.
  EXPECT_EQ(plainName("x\xEE\xEE\x80\x81\x80\x81y"), "xy");
  EXPECT_EQ(plainName("\xEE\xEE\xEE\x80\x80\x80\x81\x80\x80"), "");
  EXPECT_EQ(plainName("\xEE\x80"), "\xEE\x80");
}

TEST_F(troopsWindow, BannerAndPulseFollowTheCounts) {
  EXPECT_EQ(exposureBanner(0, 0).first, "");
  EXPECT_EQ(exposureBanner(1, 0),
            (std::pair<std::string, bool>{"1 troop can be attacked where it stands: anyone may, whatever the tiers.", true}));
  EXPECT_EQ(exposureBanner(0, 2).first, "2 troops become attackable within the hour.");
  EXPECT_FALSE(exposurePulseColour(0, 0, 1));
  EXPECT_EQ(*exposurePulseColour(1, 3, 1), (RGBA{255, 48, 48, 255}));
  EXPECT_EQ(*exposurePulseColour(0, 3, 0), (RGBA{255, 176, 48, 70}));
  // Around the Army button: red while a unit is exposed, amber while one is
  // warned; at the pulse's peak (0.6 s into its 2.4 s) fully opaque.
  armyWallMs = [] { return int64_t(600); };
  army();
  frame(-1000, -1000, false, [&] { drawExposurePulse(*s, img, {20, 20, 56, 56}); });
  EXPECT_EQ(img.at(19, 40).r, 255);
  shot(img, "pulse-red");
  ASSERT_TRUE(s->m->Apply(
      "change", json{{"type", "change"}, {"kind", "update"}, {"entity", unitAt(7002, 78, 12, 11)}}.dump()));
  clock += std::chrono::seconds(2);
  frame(-1000, -1000, false, [&] { drawExposurePulse(*s, img, {20, 20, 56, 56}); });
  EXPECT_EQ(img.at(19, 40).g, 176);
  shot(img, "pulse-amber");
}

TEST_F(troopsWindow, TheListAsksDeathsAndPoolOncePerOpening) {
  army();
  draw();
  draw();
  EXPECT_EQ(count("deaths"), 1);
  EXPECT_EQ(count("pool_state"), 1);
  resetTroopMenu(*s);
  draw();
  EXPECT_EQ(count("deaths"), 2);
  EXPECT_EQ(count("pool_state"), 2);
  shot(img, "troops-zones");
  EXPECT_TRUE(shown("Zone 1  (2)"));
  EXPECT_TRUE(shown("Zone 2  (2)"));
  EXPECT_TRUE(shown("Zone 7  (2)"));
}

TEST_F(troopsWindow, SortFilterFoldAndTheEmptyTexts) {
  army();
  draw();
  rect hp = kit.noted.at("HP");
  draw(int(hp.x + 6), int(hp.y + 6), true);
  draw(int(hp.x + 6), int(hp.y + 6), true);
  rect tier = kit.noted.at("Tier");
  draw(int(tier.x + 6), int(tier.y + 6), true);
  EXPECT_EQ(armyOf(*s).troopSort, (std::vector<troopSortKey>{{0, false}, {4, true}}));
  draw();
  shot(img, "troops-sorted");
  // The tier filter's list open over the rows.
  const rect w = win();
  const double boxX = w.x + 12 + textWidth("Filter by tier", 13) + 8;
  const double boxY = w.y + troopTop(*s) - 30 + 3;
  draw(int(boxX + 20), int(boxY + 10), true);
  shot(img, "troops-filter-open");
  armyOf(*s).troopTierF = 6;  // siege only
  draw();
  EXPECT_TRUE(shown("Zone 7  (1)"));
  EXPECT_FALSE(shown("Zone 1  (2)"));
  armyOf(*s).troopTierF = 5;
  draw();
  shot(img, "troops-none-match");
  armyOf(*s).troopTierF = 0;
  // Folding a zone flips it on the player's record and sends "set_fold".
  draw();
  const rect z1 = kit.noted.at("Zone 1  (2)");
  draw(int(z1.x + 40), int(z1.y + 5), true);
  EXPECT_TRUE(folded(*s, "troops.zone.1"));
  ASSERT_TRUE(last("set_fold"));
  draw();
  shot(img, "troops-folded");
}

// Without a troop the list says so, not that the filters hide them: the
// line is as wide as its own sentence.
TEST_F(troopsWindow, NoTroopsAtAll) {
  snapshot(json::array());
  draw();
  shot(img, "troops-empty");
  EXPECT_EQ(troopRows(*s, me.get()).size(), 0u);
  const double own = textWidth("You have no troops.", 14), filtered = textWidth("No troops match the filters.", 14);
  ASSERT_GT(filtered - own, 20);
  EXPECT_NEAR(firstLineEnd(), own, 6);
  army();
  armyOf(*s).troopTierF = 5;
  draw();
  EXPECT_NEAR(firstLineEnd(), filtered, 6) << "the other sentence where troops exist";
}

// The exposed troop's row (7002) and the warned one's (7003) carry their
// tips, the others none; the banner counts one of each.
TEST_F(troopsWindow, ExposedAndWarnedRowsAndTheirTips) {
  army();
  clock += std::chrono::seconds(5);
  draw();
  shot(img, "troops-exposed");
  EXPECT_GT(troopTop(*s), 68) << "room for the banner";
  EXPECT_EQ(exposureCounts(*s), (std::pair<int, int>{1, 1}));
  const std::vector<std::string> tips = tipsDown();
  ASSERT_EQ(tips.size(), 2u) << "one tip for each of the two rows";
  EXPECT_EQ(tips[0],
            "This troop has stayed in another player's town too long: anyone may attack it there, whatever the tiers. "
            "Move it out to be protected again.");
  EXPECT_TRUE(tips[1].starts_with("This troop will be attackable in another player's town in ")) << tips[1];
  EXPECT_TRUE(tips[1].ends_with(" unless it leaves.")) << tips[1];
}

TEST_F(troopsWindow, PromoteIsDisabledWhileMovingAndSendsWhenStill) {
  army();
  troopRow r = troopRows(*s, me.get())[0];
  r.id = 7004, r.xp = 100, r.xpMax = 100, r.promoteTo = 80, r.moving = true;
  const rect cell{300, 300, 120, 26};
  frame(320, 310, true, [&] { troopXP(*s, img, cell, r); });
  EXPECT_EQ(count("promote"), 0);
  r.moving = false;
  frame(320, 310, true, [&] { troopXP(*s, img, cell, r); });
  ASSERT_EQ(count("promote"), 1);
  EXPECT_EQ(last("promote")->fields, (json{{"entity", 7004}}));
  answer(last("promote")->id, json::object());
  EXPECT_EQ(s->toast.text, "Promoted to Knight.");
}

TEST_F(troopsWindow, NarrowAndJustBelowTheTypeColumn) {
  army();
  g.w = 760;  // a map area under 560 wide
  draw();
  EXPECT_TRUE(troopNarrow(*s, g));
  shot(img, "troops-narrow");
  g.w = 1280;
  armyOf(*s).troopWin.pref.W = 659;
  draw();
  EXPECT_FALSE(troopNarrow(*s, g));
  EXPECT_FALSE(troopCols(win()).showT);
  shot(img, "troops-width-659");
}

TEST_F(troopsWindow, DeathsReadExactlyRemovedLocallyAndReaskedOnRefusal) {
  army();
  draw();
  const json deaths = {{"deaths",
                        {{{"id", 18446744073709551000ULL}, {"name", "Militia"}, {"x", 3}, {"y", 4}, {"killer", "mira"}},
                         {{"id", 9007199254740993LL}, {"name", "Bowman"}, {"x", 5}, {"y", 6}, {"killer", "grace"}},
                         {{"id", 3}, {"name", "Knight"}, {"x", 7}, {"y", 8}, {"killer", "rook"}}}}};
  answer(last("deaths")->id, deaths);
  ASSERT_EQ(armyOf(*s).troopDeaths.size(), 3u);
  EXPECT_EQ(armyOf(*s).troopDeaths[0].id, 18446744073709551000ULL);
  EXPECT_EQ(armyOf(*s).troopDeaths[1].id, 9007199254740993ULL);
  EXPECT_EQ(s->player()->Deaths, 3);
  armyOf(*s).troopDeathsOpen = true;
  draw();
  shot(img, "deaths");
  // Removing one with the scroll at 5 brings it to 0; a refusal shows the
  // sentence and asks the list again.
  armyOf(*s).troopScroll = 5;
  removeDeath(*s, 9007199254740993ULL);
  EXPECT_EQ(armyOf(*s).troopScroll, 0);
  EXPECT_EQ(s->player()->Deaths, 2);
  EXPECT_EQ(last("death_remove")->fields["target"].get<uint64_t>(), 9007199254740993ULL);
  const int asked = count("deaths");
  answer(last("death_remove")->id, {}, "not_found");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(count("deaths"), asked + 1);
  clearDeaths(*s);
  EXPECT_FALSE(armyOf(*s).troopDeathsOpen);
  EXPECT_EQ(s->player()->Deaths, 0);
  ASSERT_TRUE(last("death_clear"));
  // A reply that does not read leaves the list.
  armyOf(*s).troopDeaths = {{1, "a", 0, 0, "b"}};
  loadDeaths(*s);
  answer(last("deaths")->id, json{{"deaths", {{{"id", "x"}}}}});
  EXPECT_EQ(armyOf(*s).troopDeaths.size(), 1u);
}

}  // namespace
}  // namespace qm::desk
