// The world list's and the world page's texts, the limits' checks and the
// access schedule's body, as tables of worked cases.
#include <gtest/gtest.h>

#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/words.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(worldTexts, FillCapAndSpeed) {
  struct Case {
    json m;
    std::string cap, info;
    RGBA colour;
  };
  // A cap of 0 or none at all means no fill percentage. With a cap, 850 of 1000 gives 85% in gold,
  // and 1200 of 1000 gives 120% in red, not held at 100. Speeds are cut to whole numbers: 1.5
  // shows as 1x and 2.9 as 2x, while a missing or zero speed shows as 1x.
  const Case cases[] = {
      {{{"id", "a"}, {"registered", 12}, {"cap", 0}, {"speed", 0}}, "12 (no cap reported)",
       "a  -  players 12 (no cap reported)  -  speed 1x (standard)", colGood},
      {{{"id", "a"}, {"registered", 850}, {"cap", 1000}, {"speed", 1.5}}, "850 / 1000",
       "a  -  players 850 / 1000  -  speed 1x (standard) (85%)", colGold},
      {{{"id", "a"}, {"registered", 1000}, {"cap", 1000}, {"speed", 2.9}}, "1000 / 1000",
       "a  -  players 1000 / 1000  -  speed 2x (100%)", colBad},
      {{{"id", "a"}, {"registered", 1200}, {"cap", 1000}, {"speed", 1}}, "1200 / 1000",
       "a  -  players 1200 / 1000  -  speed 1x (standard) (120%)", colBad},
      // Online players join the line only where the world reports them.
      {{{"id", "a"}, {"registered", 5}, {"online", true}, {"online_now", 1234}}, "5 (no cap reported)",
       "a  -  players 5 (no cap reported)  -  speed 1x (standard)  -  1,234 online now", colGood},
      // A planned world shows its opening in UTC and its limit.
      {{{"id", "spring cup"}, {"scheduled", true}, {"opens_at_ms", 1709649000000}, {"cap", 2000}, {"speed", 4}},
       "0 / 2000", "spring cup  -  opens Tue 5 Mar 14:30 UTC  -  limit 2,000  -  speed 4x", colGood},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capText(c.m), c.cap) << c.m.dump();
    EXPECT_EQ(cardInfo(c.m), c.info) << c.m.dump();
    RGBA got = fillColour(fillOf(c.m));
    // Compared channel by channel, without the alpha.
    EXPECT_TRUE(got.r == c.colour.r && got.g == c.colour.g && got.b == c.colour.b) << c.m.dump();
  }
}

TEST(worldTexts, OnlineTotalCountsOnlyReportingOnlineWorlds) {
  // Only the first and last worlds count: 5 + 3 = 8 players in 2 worlds. The others are offline,
  // send no number or a null one, or give online as text instead of true.
  const std::vector<json> list = {
      {{"online", true}, {"online_now", 5}},  {{"online", false}, {"online_now", 7}},
      {{"online", true}},                     {{"online", true}, {"online_now", nullptr}},
      {{"online", "yes"}, {"online_now", 9}}, {{"online", true}, {"online_now", 3}},
  };
  EXPECT_EQ(onlineTotal(list), (std::pair<std::int64_t, int>{8, 2}));
  // The second number tells "no world reports" apart from "worlds report, and nobody is online".
  EXPECT_EQ(onlineTotal({list[1], list[2]}).second, 0);
}

class cardTagsTest : public ::testing::Test {
 protected:
  // The hooks are global, so those set by one test are removed here before the next one runs.
  void TearDown() override { worldsLater = {}; }
  Game g;
  // Declared after g because members are built in order and the scene is constructed from the
  // game.
  adminScene s{g};
  // Keeps the words and their order and drops the colours, which these tests do not check.
  std::vector<std::string> tags(const json& m) {
    std::vector<std::string> out;
    for (auto& [t, c] : cardTags(s, m)) out.push_back(t);
    return out;
  }
};

TEST_F(cardTagsTest, InTheirOrder) {
  using V = std::vector<std::string>;
  // A scheduled world gets no online tag even when online is true. The overdue flag adds the call
  // to launch it.
  EXPECT_EQ(tags({{"scheduled", true}, {"build_stage", "launching"}, {"overdue", true}, {"online", true}}),
            (V{"scheduled", "machine being built", "launch it now"}));
  // A build stage of "scheduled" adds nothing to the tag already there.
  EXPECT_EQ(tags({{"scheduled", true}, {"build_stage", "scheduled"}}), V{"scheduled"});
  // Each flag adds one tag, in a fixed order. A planned world with last_seen 0 is waiting to be
  // launched; the case below, last seen at 5, is simply offline.
  EXPECT_EQ(tags({{"online", true},
                  {"planned", true},
                  {"last_seen", 0},
                  {"paused", true},
                  {"closed", true},
                  {"access_now", {{"level", 3}}},
                  {"rules", {{"differs", true}}}}),
            (V{"online", "waiting to be launched", "paused", "closed", "premium 3+", "custom rules"}));
  EXPECT_EQ(tags({{"planned", true}, {"last_seen", 5}, {"closed", false}}), V{"offline"});

  // The operations area's views, once it lands: the canary and the updates.
  worldsLater.isCanary = [](adminScene&, const std::string& id) { return id == "w1"; };
  // Three answers are tried: an update under way with its percentage, one only announced, and an
  // empty object for a world without any.
  worldsLater.updateOf = [](adminScene&, const std::string& id) {
    if (id == "w1") return json{{"update", {{"state", "updating"}, {"pct", 40}}}};
    if (id == "w2") return json{{"update", {{"state", "warning"}}}};
    return json::object();
  };
  EXPECT_EQ(tags({{"id", "w1"}, {"online", true}}), (V{"online", "canary", "updating 40%"}));
  EXPECT_EQ(tags({{"id", "w2"}, {"online", true}}), (V{"online", "update planned"}));
}

TEST(worldTexts, OverviewReportsOnlyWhatTheWorldSends) {
  // Gathers the rows by label, so these checks do not depend on the order of the rows.
  auto rows = [](const json& m) {
    std::map<std::string, std::string> out;
    for (auto& [k, v] : overviewRows(m)) out[k] = v;
    return out;
  };
  // A value of 0 is a real answer (dormant_days 0 means never), while an empty hunger object
  // counts as not reported. A number sent as text, such as "12", is still read.
  auto a = rows({{"online", true},
                 {"dormant_days", 0},
                 {"max_castles", 5},
                 {"hunger", json::object()},
                 {"registered", 3},
                 {"active_7d", "12"}});
  EXPECT_EQ(a["Inactive players"], "never (off)");
  EXPECT_EQ(a["Settlers per player"], "5");
  EXPECT_EQ(a["Hunger"], "- (the world is not reporting)");
  EXPECT_EQ(a["Who may join"], "- (the world is not reporting)");
  EXPECT_EQ(a["Waiting line"], "- (the world is not reporting)");
  EXPECT_EQ(a["Players / limit"], "3 (no cap reported)");
  EXPECT_EQ(a["Logged in, last 7 days"], "12");
  EXPECT_EQ(a["Running since"], "-");
  // Uses contains because operator[] on a map would insert the missing label and so make it
  // present.
  EXPECT_FALSE(a.contains("Online now"));

  // Null differs from 0 here: dormant_days null is not reported, max_castles 0 is no limit. Being
  // offline marks the player count as last known and drops the online row, although the world sent
  // 4.
  auto b = rows({{"online", false}, {"dormant_days", nullptr}, {"max_castles", 0}, {"registered", 3}, {"online_now", 4}});
  EXPECT_EQ(b["Inactive players"], "- (the world is not reporting)");
  EXPECT_EQ(b["Settlers per player"], "no limit");
  EXPECT_EQ(b["Players / limit"], "3 (no cap reported)  (last known)");
  EXPECT_FALSE(b.contains("Online now"));

  EXPECT_EQ(dormantText(30), "warned after 30 days away; towns reclaimed 14 days after the warning");
  // A world counts as known only when it is online and closed is a real true or false; a missing
  // or null closed is not taken as open.
  EXPECT_TRUE(knownWorld({{"online", true}, {"closed", false}}));
  EXPECT_FALSE(knownWorld({{"online", true}}));
  EXPECT_FALSE(knownWorld({{"online", true}, {"closed", nullptr}}));
  EXPECT_FALSE(knownWorld({{"online", false}, {"closed", true}}));
}

TEST(worldLimits, TypedValuesAreCheckedLocally) {
  struct Case {
    const char* typed;
    std::optional<std::int64_t> cap, days, settlers;
  };
  const auto none = std::nullopt;
  // Each text goes through all three limits, so one row shows where they part. Players stop at
  // 50000, days at 3650 and settlers at 1000; 0 is refused for players but accepted for the other
  // two. A thousands comma and outer spaces are allowed; signs, fractions and trailing letters are
  // not. The twenty-digit number does not fit in 64 bits and must be refused, not wrapped.
  const Case cases[] = {
      {"5,000", 5000, none, none}, {" 30 ", 30, 30, 30},     {"0", none, 0, 0},
      {"-1", none, none, none},    {"2.5", none, none, none}, {"", none, none, none},
      {"50000", 50000, none, none}, {"50,001", none, none, none}, {"3650", 3650, 3650, none},
      {"3651", 3651, none, none},  {"1000", 1000, 1000, 1000}, {"1001", 1001, 1001, none},
      {"12a", none, none, none},   {"99999999999999999999", none, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readLimit(capLimit, c.typed), c.cap) << "players: " << c.typed;
    EXPECT_EQ(readLimit(dormantLimit, c.typed), c.days) << "days: " << c.typed;
    EXPECT_EQ(readLimit(castlesLimit, c.typed), c.settlers) << "settlers: " << c.typed;
  }
}

TEST(worldLimits, StateDoneTextFollowsTheReply) {
  EXPECT_EQ(stateDone({{"paused", true}, {"closed", false}}),
            "Done: the world is now paused and open to new players.");
  EXPECT_EQ(stateDone({{"paused", false}, {"closed", true}}),
            "Done: the world is now running and closed to new players.");
  // Flags missing from the reply read as false, which gives running and open.
  EXPECT_EQ(stateDone(json::object()), "Done: the world is now running and open to new players.");
}

TEST(worldAccess, WordsOfAccessAndTheWaitingLine) {
  EXPECT_EQ(accessWords(json::object()), "open to all players");
  const json m = {{"access_words", "premium 7+ for 12 hours, then open to all players"},
                  {"access_now", {{"phase", 2}, {"level", 4}, {"changes_at_ms", 1709649000000}}}};
  // The stage and level in brackets come from access_now, not from the words before them. The
  // expected time is written by fmtMs itself, so this check does not fix its format.
  EXPECT_EQ(accessWords(m), "premium 7+ for 12 hours, then open to all players  (now: stage 2, premium 4+ until " +
                                fmtMs(1709649000000) + ")");
  // The waiting count is shown only while the line is active, and one gateway takes the singular.
  EXPECT_EQ(queueWords({{"active", true}, {"waiting", 12345}, {"gateways", 1}}),
            "automatic  -  HOLDING PLAYERS BACK NOW (12,345 waiting)  -  1 gateway reporting");
  EXPECT_EQ(queueWords({{"active", false}, {"gateways", 0}}),
            "automatic  -  not needed right now  -  0 gateways reporting");
}

TEST(worldAccess, ARunningScheduleKeepsItsStartOnlyForUnchangedStages) {
  // A running schedule: one stage of premium 4+ for 12 hours, then level 0, started at 123.
  const json saved = {{"min_level", 0}, {"phases", {{{"min_level", 4}, {"hours", 12}}}}, {"start_ms", 123}};
  // Makes a fresh editor filled from the saved stages each time, so that each case below differs
  // from the saved schedule by one edit only.
  auto editor = [&] {
    accessEditor e{.prefix = "t.a"};
    e.set(0, saved["phases"]);
    return e;
  };
  accessEditor end = editor();
  // This is the level that applies after the stages, so changing it leaves the running stages
  // alone and the start is kept.
  end.level = "2";
  EXPECT_EQ(accessBody(end, saved).value("start_ms", json()), 123);

  accessEditor hours = editor();
  // With 13 hours in place of 12 the stage is no longer the one that was started, so the old start
  // must not be sent with it.
  hours.phases[0].hours = "13";
  EXPECT_FALSE(accessBody(hours, saved).contains("start_ms"));
  accessEditor level = editor();
  level.phases[0].level = "5";
  EXPECT_FALSE(accessBody(level, saved).contains("start_ms"));
  accessEditor added = editor();
  added.addStage();
  EXPECT_FALSE(accessBody(added, saved).contains("start_ms"));
  // A start beyond a double's exact range goes back as it came.
  json far = saved;
  // This is 2^53 + 1. A trip through a double would give back 9007199254740992, so the start has
  // to stay a whole number throughout.
  far["start_ms"] = std::int64_t{9007199254740993};
  EXPECT_EQ(accessBody(end, far).value("start_ms", json()), std::int64_t{9007199254740993});
  json notRunning = saved;
  // A start of 0 means no schedule is running, so no start is sent even though the stages are
  // unchanged.
  notRunning["start_ms"] = 0;
  EXPECT_FALSE(accessBody(editor(), notRunning).contains("start_ms"));

  // A stage of no hours is refused before anything is sent.
  EXPECT_TRUE(accessHoursOk(editor()));
  accessEditor zero = editor();
  zero.phases[0].hours = "0";
  EXPECT_FALSE(accessHoursOk(zero));
  // Hours that cannot be read as a number are refused just like 0.
  zero.phases[0].hours = "x";
  EXPECT_FALSE(accessHoursOk(zero));
  // Without stages there is nothing to refuse, so the check passes.
  EXPECT_TRUE(accessHoursOk(accessEditor{.prefix = "t.b"}));
}

}  // namespace
}  // namespace qm::desk
