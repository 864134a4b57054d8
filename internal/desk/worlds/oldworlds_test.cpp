#include "internal/desk/worlds/oldworlds.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "internal/desk/worlds/leaderboard.h"
#include "internal/desk/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

TEST(oldWorldsTexts, RuleValuesPrintAsGenericJsonValues) {
  struct {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", "<nil>"},
      {"true", "true"},
      {"false", "false"},
      {R"("Schnell, très")", "Schnell, très"},
      {"0", "0"},
      {"-0.0", "-0"},
      {"2.5", "2.5"},
      {"-0.5", "-0.5"},
      {"123456", "123456"},
      {"1000000", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"0.000015", "1.5e-05"},
      {"1e100", "1e+100"},
      {"0.1", "0.1"},
      {"18446744073709551615", "1.8446744073709552e+19"},
      {"[]", "[]"},
      {R"([1, "a", [true, null]])", "[1 a [true <nil>]]"},
      {R"({"b": 2, "a": {"y": [1000000], "x": "v"}, "B": 0})", "map[B:0 a:map[x:v y:[1e+06]] b:2]"},
      {"{}", "map[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonValueText(nlohmann::json::parse(c.json)), c.want) << c.json;
}

// The date is the local one: in a zone east of UTC the last evening of a
// year is already the next year.
TEST(oldWorldsTexts, DateAndTags) {
  const char* saved = getenv("TZ");
  const std::string before = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(oldWorldDate(0), "-");
  EXPECT_EQ(oldWorldDate(-5), "-");
  EXPECT_EQ(oldWorldDate(1772668800000), "5 Mar 2026");
  EXPECT_EQ(oldWorldDate(1767221999000), "31 Dec 2025");  // 22:59:59 UTC
  setenv("TZ", "XST-2", 1);  // two hours east of UTC, as a POSIX rule: no zone files needed
  tzset();
  EXPECT_EQ(oldWorldDate(1767221999000), "1 Jan 2026");
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  auth::OldWorld w;
  EXPECT_EQ(oldWorldTags(w), "1x speed");
  w.Speed = 4;
  EXPECT_EQ(oldWorldTags(w), "4x speed");
  w.PremiumOnly = true;
  EXPECT_EQ(oldWorldTags(w), "4x speed  -  Premium only");
}

// ---- the pop-up, against the peer ----

class oldWorldsTest : public testing::worldsTest {
 protected:
  void SetUp() override {
    worldsTest::SetUp();
    as("ada", testing::kAdaPassword);
    open();
    kit.recording = true;
  }
  oldWorldsPop& pop() { return *worlds().old; }
  rect panel() const {
    double w = std::min(720, g.w - 24), h = std::min(560, g.h - 24);
    return {(g.w - w) / 2, (g.h - h) / 2, w, h};
  }
  void clickNoted(const std::string& label) {
    ASSERT_TRUE(kit.noted.count(label)) << label;
    clickIn(kit.noted[label]);
  }
  int oldRowsNoted() const {
    return static_cast<int>(std::count_if(kit.noted.begin(), kit.noted.end(),
                                          [](const auto& n) { return n.first.starts_with("Old world: "); }));
  }
  // What the last frame noted, alone.
  void freshFrame() {
    kit.noted.clear();
    frame();
  }
  void openList() {
    frame();
    clickNoted("View old worlds");
    ASSERT_TRUE(worlds().old);
    EXPECT_TRUE(pop().loading);
    ASSERT_TRUE(drainUntil([&] { return !pop().loading; }));
    freshFrame();
  }
  void next() { clickIn({panel().x + panel().w - 130, panel().y + panel().h - 46, 110, 32}); }
  void previous() { clickIn({panel().x + 20, panel().y + panel().h - 46, 110, 32}); }
  // Opens a world of the page shown and waits for its full record.
  void openWorld(const std::string& name) {
    clickNoted("Old world: " + name);
    ASSERT_TRUE(pop().sel);
    EXPECT_EQ(pop().sel->Name, name) << "the list's record shows at once";
    std::string path = "/api/old-worlds/" + pop().sel->ID;
    ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", path).size() > 0; }));
    drainFor(std::chrono::milliseconds(30));
    freshFrame();
  }
};

// 13 worlds on pages of 6, 6 and 1; a world's details over the list, its
// final leaderboards over the details; Back returns to the same page.
TEST_F(oldWorldsTest, PagesDetailsLeaderboardsAndBack) {
  openList();
  ASSERT_EQ(pop().list.size(), 13u);
  shot("old-worlds-list");
  EXPECT_TRUE(kit.noted.count("Old world: Crownrest"));
  EXPECT_FALSE(kit.noted.count("Old world: Firstlight"));
  next();
  next();
  EXPECT_EQ(pop().page, 2);
  freshFrame();
  shot("old-worlds-page-3");
  EXPECT_TRUE(kit.noted.count("Old world: Nightfold"));
  EXPECT_EQ(oldRowsNoted(), 1);
  next();
  EXPECT_EQ(pop().page, 2) << "Next is disabled on the last page";
  previous();
  EXPECT_EQ(pop().page, 1);
  freshFrame();

  openWorld("Thornwick");
  clickNoted("Back to the old worlds");
  EXPECT_FALSE(pop().sel);
  EXPECT_EQ(pop().page, 1);
  previous();
  freshFrame();
  openWorld("Stormhaven");
  shot("old-worlds-details");

  EXPECT_EQ(pop().page, 0);
  clickNoted("Back to the old worlds");
  freshFrame();
  openWorld("Winter Cup");
  clickNoted("View final leaderboards");
  ASSERT_TRUE(pop().lb);
  EXPECT_EQ(pop().lb->world, "winter cup");
  EXPECT_TRUE(pop().lb->tok.empty());
  ASSERT_TRUE(drainUntil([&] { return !pop().lb->loading; }));
  EXPECT_TRUE(pop().lb->err.empty()) << pop().lb->err;
  shot("old-worlds-leaderboards");
  // The leaderboards' close button lies where the old worlds' own does.
  rect p = panel();
  clickIn({p.x + p.w - 106, p.y + 9, 92, 32});
  EXPECT_FALSE(pop().lb);
  ASSERT_TRUE(worlds().old) << "the leaderboards close back to the details";
  ASSERT_TRUE(pop().sel);
  EXPECT_EQ(pop().sel->ID, "winter cup");
  clickNoted("Close old worlds");
  EXPECT_FALSE(worlds().old);
}

// Forty rule changes: those that fit above the buttons, then the count of
// the rest; nothing is drawn between that line and the buttons.
TEST_F(oldWorldsTest, ManyRuleChangesStopAboveTheButtons) {
  openList();
  openWorld("Greywater");
  ASSERT_TRUE(pop().sel->Rules);
  EXPECT_EQ(pop().sel->Rules->Changes.size(), 40u);
  shot("old-worlds-many-changes");
  rect p = panel();
  double bottom = p.y + p.h;
  EXPECT_EQ(pixels({p.x + 30, bottom - 60, p.w - 60, 12}, colPanel), (p.w - 60) * 12) << "empty above the buttons";
  EXPECT_LT(pixels({p.x + 30, bottom - 100, p.w - 60, 38}, colPanel), (p.w - 60) * 38) << "the count of the rest";
}

// The full record replaces the list's while the world is still shown; one
// that arrives after Back is dropped.
TEST_F(oldWorldsTest, FullRecordOnlyForTheWorldShown) {
  using nlohmann::json;
  json full = {{"id", "w-slow"}, {"name", "Saltmarsh"}, {"speed", 0}, {"days_lived", "201"}};
  script({{"path", "/api/old-worlds/w-slow"}, {"answer", {{"status", 200}, {"body", {{"world", full}}}}}});
  openList();
  openWorld("Saltmarsh");
  // The answer may land a while after the request on a busy machine.
  ASSERT_TRUE(drainUntil([&] { return pop().sel && pop().sel->DaysLived == "201"; }));
  clickNoted("Back to the old worlds");

  full["days_lived"] = "202";
  script({{"path", "/api/old-worlds/w-slow"}, {"answer", {{"status", 200}, {"body", {{"world", full}}}}}});
  forgetRequests();
  freshFrame();
  clickNoted("Old world: Saltmarsh");
  frame();
  clickNoted("Back to the old worlds");  // before the answer is applied
  EXPECT_FALSE(pop().sel);
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/old-worlds/w-slow").size() > 0; }));
  drainFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(pop().sel);
}

TEST_F(oldWorldsTest, EmptyAndFailedLists) {
  using nlohmann::json;
  script({{"path", "/api/old-worlds"}, {"answer", {{"status", 200}, {"body", {{"worlds", json::array()}}}}}});
  openList();
  EXPECT_TRUE(pop().list.empty());
  shot("old-worlds-empty");
  clickNoted("Close old worlds");
  EXPECT_FALSE(worlds().old);

  script({{"path", "/api/old-worlds"}, {"answer", "unavailable"}, {"times", 5}});
  openList();
  EXPECT_FALSE(pop().err.empty());
  shot("old-worlds-error");
  EXPECT_EQ(oldRowsNoted(), 0);
  EXPECT_TRUE(kit.noted.count("Close old worlds"));
}

}  // namespace
}  // namespace qm::desk
