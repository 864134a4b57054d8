#include "internal/desk/store/inventory_window.h"

#include <gtest/gtest.h>

#include "internal/desk/shell/duration.h"
#include "internal/desk/store/shop.h"
#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::storeFixture;

class inventoryWindow : public testing::storeTest {
 protected:
  void SetUp() override {
    storeTest::SetUp();
    loadFixture();
    // No read in the frames of these tests: the record stays the fixture's.
    invOf(*s).at = invOf(*s).qmcAt = storeNow();
  }
  void open() {
    openInventory(*s);
    invOf(*s).at = invOf(*s).qmcAt = storeNow();
  }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] { s->drawPlayPop(g, img); });
    if (click) step(x, y, false, [&] { s->drawPlayPop(g, img); });
  }
  // Where the window put an item's icon (its recorded rectangle).
  rect iconOf(const std::string& name) {
    kit.recording = true;
    kit.noted.clear();
    draw();
    kit.recording = false;
    auto it = kit.noted.find("Item " + name);
    return it == kit.noted.end() ? rect{} : it->second;
  }
  json item(std::string_view id) { return *invItem(*s, id); }
  static bool none(const rect& r) { return r.w == 0 && r.h == 0; }
};

TEST(orbUsable, HeldShownAndWithUsesLeft) {
  const json ok = {{"id", "x"}, {"on_map", true}, {"count", 1}, {"limit", -1}, {"left", 3}};
  struct row {
    const char* name;
    const char* key;
    json value;
    bool usable;
  } rows[] = {
      {"as it is", "id", "x", true},
      {"not on this map", "on_map", false, false},
      {"on_map as text", "on_map", "true", false},
      {"none held", "count", 0, false},
      {"not usable in this world", "limit", 0, false},
      {"no use left", "left", 0, false},
      {"a limit of 2", "limit", 2, true},
  };
  for (const row& r : rows) {
    json it = ok;
    it[r.key] = r.value;
    EXPECT_EQ(orbUsable(&it), r.usable) << r.name;
  }
  json noLeft = ok;
  noLeft.erase("left");
  EXPECT_FALSE(orbUsable(&noLeft)) << "a missing left reads 0";
  EXPECT_FALSE(orbUsable(nullptr));
  const json notObject = json::array();
  EXPECT_FALSE(orbUsable(&notObject));
}

TEST_F(inventoryWindow, UsageLinesOfUsesAndOfMinutes) {
  struct {
    const char* name;
    json it;
    std::vector<std::string> want;
  } cases[] = {
      {"no limit", {{"id", "x"}, {"limit", -1}}, {"No limit on how often it can be used."}},
      {"no key reads as 0", {{"id", "x"}}, {"It cannot be used in this world."}},
      {"own window", {{"id", "x"}, {"limit", 2}, {"used", 2}, {"days", 7}}, {"2 of 2 used in the last 7 days"}},
      {"the tip's period", {{"id", "x"}, {"limit", 1500}, {"used", 1200}}, {"1,200 of 1,500 used in the last 30 days"}},
      {"minutes without limit",
       {{"id", "speedup_1h"}, {"category", "c"}, {"minutes", 60}, {"limit_minutes", -1}},
       {"No limit on the minutes you can use"}},
      {"minutes banned", {{"id", "speedup_1h"}, {"category", "c"}, {"minutes", 60}}, {"They cannot be used in this world"}},
      {"worth equal to the size: no line",
       {{"id", "speedup_10m"}, {"category", "c"}, {"minutes", 10}, {"effective_seconds", 600}, {"limit_minutes", 60},
        {"used_minutes", 0}},
       {"0 of 60 minutes of speed-ups used in the last 30 days"}},
      {"no worth falls back to the size: no line",
       {{"id", "speedup_10m"}, {"category", "c"}, {"minutes", 10}, {"effective_seconds", 0}, {"limit_minutes", 60}},
       {"0 of 60 minutes of speed-ups used in the last 30 days"}},
      {"a world-adjusted speed-up",
       {{"id", "speedup_1h"}, {"category", "c"}, {"minutes", 60}, {"effective_seconds", 1800}, {"limit_minutes", 600},
        {"used_minutes", 150}, {"days", 3}},
       {"In this world it brings a timer forward by 30 minutes.", "150 of 600 minutes of speed-ups used in the last 3 days"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(itemUsageLines(*s, k.it, 30), k.want);
  }
}

// Who may use an item how often: the member's own class first when the
// other limit is known; minute budgets share one window.
TEST_F(inventoryWindow, LimitLinesOfBothClasses) {
  struct {
    const char* name;
    json it;
    std::vector<std::string> want;
  } cases[] = {
      {"member, one limit", {{"limit", 5}, {"member", true}}, {"World members can use 5 every 30 days."}},
      {"normal, one limit", {{"limit", 5}}, {"Normal members can use 5 every 30 days."}},
      {"member with the other limit",
       {{"limit", 8}, {"member", true}, {"other_limit", 5}, {"days", 14}},
       {"World members can use 8 every 14 days.", "Normal members can use 5 every 14 days."}},
      {"normal with the other limit and window",
       {{"limit", 0}, {"other_limit", -1}, {"other_days", 7}},
       {"World members can use it as often as they like.", "Normal members cannot use it in this world."}},
      {"minutes without the other key, even for a member",
       {{"category", "c"}, {"minutes", 10}, {"limit_minutes", 600}, {"member", true}},
       {"Normal members can use 600 minutes of these every 30 days."}},
      {"minutes, normal with the other budget",
       {{"category", "c"}, {"minutes", 10}, {"limit_minutes", 600}, {"other_limit_minutes", 900}, {"other_days", 3},
        {"days", 10}},
       {"World members can use 900 minutes of these every 10 days.",
        "Normal members can use 600 minutes of these every 10 days."}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(itemLimitLines(*s, k.it, 30), k.want);
  }
  EXPECT_EQ(minutesWords(600), "10 minutes");
  EXPECT_EQ(minutesWords(60), "1 minute");
  EXPECT_EQ(minutesWords(90), fmtDur(90));
  EXPECT_EQ(minutesWords(30), fmtDur(30));
}

TEST_F(inventoryWindow, TheTipFlipsNearTheEdges) {
  struct {
    double px, py;
    rect want;
  } cases[] = {
      {100, 100, {116, 118, 300, 200}},
      {1000, 100, {688, 118, 300, 200}},   // 1016 + 300 passes 1274: left of the pointer
      {100, 600, {116, 514, 300, 200}},    // moved up to end 6 px above the bottom
      {958, 100, {974, 118, 300, 200}},    // ends exactly at 1274
  };
  for (const auto& k : cases) testing::expectRect(inventoryTipRect(300, 200, k.px, k.py, 1280, 720), k.want);
}

TEST_F(inventoryWindow, ReadingAndErrorLinesWhileTheRecordHasNoItems) {
  invOf(*s).data = json::object();
  open();
  draw();
  shot(img, "inventory-reading");
  auto lines = [&] {
    Image probe = canvas(600, 400);
    pane p = beginPane(probe, "probe", {0, 0, 600, 400});
    kit.recording = true;
    drawInventory(*s, p);
    kit.recording = false;
    return p.cy;
  };
  const double reading = lines();
  invOf(*s).err = "The inventory is resting.";
  invOf(*s).at = storeNow();
  const double error = lines();
  EXPECT_GT(error, reading) << "two lines with the error";
  draw();
  shot(img, "inventory-error");
  // An error after items arrived is not shown: the grid stays.
  loadFixture();
  EXPECT_FALSE(none(iconOf("Vision Orb")));
}

// A held-none item the shop hides is left out; a held-none visible one is
// dimmed with a dim "0"; a spent item's bar is full and red.
TEST_F(inventoryWindow, GridCountsBarsAndHiddenItems) {
  open();
  draw();
  shot(img, "inventory-grid");
  EXPECT_TRUE(none(iconOf("Town Relocation"))) << "blocked and held none";
  const rect gem = iconOf("Golden banner");
  ASSERT_FALSE(none(gem));
  EXPECT_TRUE(testing::near(img.at(int(gem.x + 32), int(gem.y + 12)), RGBA{69, 56, 25, 255}, 3)) << "the gem dimmed";
  const rect move = iconOf("Move building");
  ASSERT_FALSE(none(move));
  for (double fx : {0.05, 0.5, 0.95}) EXPECT_EQ(img.at(int(move.x + 64 * fx), int(move.y + 64 + 8)), colBad);
  const rect orb = iconOf("Vision Orb");
  EXPECT_EQ(img.at(int(orb.x + 6), int(orb.y + 64 + 8)), colGold) << "1 of 5 used";
  EXPECT_EQ(img.at(int(orb.x + 40), int(orb.y + 64 + 8)), colLine);
  // The same item held none and sold here comes back, dimmed.
  json d = storeFixture();
  d["items"][4]["blocked"] = false;
  invOf(*s).data = d;
  EXPECT_FALSE(none(iconOf("Town Relocation")));
}

// In a world that runs faster the server scales the general speed-ups: the
// 1 hour item that brings a timer forward by 30 minutes is named, labelled
// and tipped by what it does here, in the shop too, and the world's speed is
// explained under its category.
TEST_F(inventoryWindow, AWorldAdjustedSpeedUpIsNamedByWhatItDoesHere) {
  open();
  EXPECT_TRUE(none(iconOf("Speed-up, 1 hour")));
  const rect fast = iconOf("30 Minute Speed-Up");
  ASSERT_FALSE(none(fast));
  draw(int(fast.x + 10), int(fast.y + 10));
  ASSERT_TRUE(invOf(*s).tip);
  EXPECT_EQ(inventoryTipLines(*s, *invOf(*s).tip).title, "30 Minute Speed-Up");
  EXPECT_EQ(inv::shownName(*s, "speedup_1h", "Speed-up, 1 hour"), "30 Minute Speed-Up");
  EXPECT_EQ(inv::shownName(*s, "speedup_2h", "Speed-up, 2 hours"), "Speed-up, 2 hours") << "not held: its own name";
  // With the adjusted item first in its category the note stands under the
  // heading and pushes the category's icons down; at its own size it does not.
  json d = storeFixture();
  std::swap(d["items"][0], d["items"][1]);
  invOf(*s).data = d;
  const rect withNote = iconOf("Speed-up, 10 minutes");
  d["items"][0]["effective_seconds"] = 3600;
  invOf(*s).data = d;
  const rect plain = iconOf("Speed-up, 10 minutes");
  ASSERT_FALSE(none(withNote));
  ASSERT_FALSE(none(plain));
  EXPECT_GT(withNote.y, plain.y + 4 + 13);
  d["items"][0]["effective_seconds"] = 1800;
  invOf(*s).data = d;
  draw();
  shot(img, "inventory-fast-world");
}

// Items of one category apart in the list get the heading each time.
TEST_F(inventoryWindow, ACategoryComingBackGetsItsHeadingAgain) {
  json d = storeFixture();
  std::swap(d["items"][1], d["items"][2]);  // speed-up, orb, speed-up
  invOf(*s).data = d;
  open();
  auto headings = [&] {
    Image probe = canvas(700, 4000);
    pane p = beginPane(probe, "probe", {0, 0, 700, 4000});
    drawInventory(*s, p);
    p.end();
    // The category line's bar (8 px of the line colour) runs across the
    // pane once under each category heading.
    int n = 0, run = 0;
    for (int y = 0; y < 4000; ++y) {
      if (probe.at(650, y) == colLine) {
        ++run;
        continue;
      }
      n += run == 8;
      run = 0;
    }
    return n;
  };
  const int apart = headings();
  invOf(*s).data = storeFixture();
  EXPECT_EQ(apart, headings() + 1);
  s->m.reset();
  invOf(*s).data = d;
  draw();
  shot(img, "inventory-minutes");
}

TEST_F(inventoryWindow, TipOverAnItemAndItsFlip) {
  open();
  const rect orb = iconOf("Vision Orb");
  ASSERT_FALSE(none(orb));
  draw(int(orb.x + 10), int(orb.y + 10));
  ASSERT_TRUE(invOf(*s).tip);
  const invTipLines L = inventoryTipLines(*s, *invOf(*s).tip);
  EXPECT_EQ(L.title, "Vision Orb");
  EXPECT_EQ(L.body, std::vector<std::string>{"Reveals a spot of the map for a while."});
  EXPECT_EQ(L.usage, std::vector<std::string>{"1 of 5 used in the last 30 days"});
  EXPECT_EQ(L.howTo, std::vector<std::string>{"Click a spot under the fog on the map to use it."});
  EXPECT_EQ(L.limits, (std::vector<std::string>{"World members can use 8 every 14 days.",
                                                 "Normal members can use 5 every 30 days."}));
  EXPECT_FALSE(L.usageBad);
  shot(img, "inventory-tip");
  const rect move = iconOf("Move building");
  draw(int(move.x + 10), int(move.y + 10));
  ASSERT_TRUE(invOf(*s).tip);
  EXPECT_TRUE(inventoryTipLines(*s, *invOf(*s).tip).usageBad) << "2 of 2 used, none left";
  const rect gem = iconOf("Golden banner");
  draw(int(gem.x + 10), int(gem.y + 10));
  ASSERT_TRUE(invOf(*s).tip);
  const invTipLines none = inventoryTipLines(*s, *invOf(*s).tip);
  EXPECT_EQ(none.body, std::vector<std::string>{"You do not have this item."});
  EXPECT_EQ(none.howTo, std::vector<std::string>{"It has no function yet."});
  // Near the lower right corner the tip stands left of the pointer and ends
  // 6 px above the bottom.
  step(-1000, -1000, std::nullopt, [&] {
    s->drawPlayPop(g, img);
    invOf(*s).tip = invTip{item("vision_orb"), 30, 1200, 690};
    drawInventoryTip(*s, img);
  });
  shot(img, "tip-flipped");
  EXPECT_EQ(img.at(1200 - 13, 690), colGold) << "the tip's right border 12 px left of the pointer";
  EXPECT_NE(img.at(1200 - 13, 720 - 6), colGold);
  EXPECT_EQ(img.at(1200 - 13, 720 - 8), colGold);
  // No tip while a buy window is open.
  loadShop();
  invOf(*s).buyFor = "vision_orb";
  draw(int(orb.x + 10), int(orb.y + 10));
  EXPECT_FALSE(invOf(*s).tip);
}

}  // namespace
}  // namespace qm::desk
