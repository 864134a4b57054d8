/*
 * Runs the tab's cell reading and the free text functions on fixed inputs, with no console scene
 * or server involved. The cell tests put typed text into the shared kit state under made-up ids,
 * then hand the tab those same ids to read back. The other tests call free functions directly, and
 * the deal states take the clock as an argument, so no result depends on the real time.
 */
#include "internal/desk/console/billing/memberrewards.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The kit's fields outlive a test, so they are cleared on both sides of it to keep typed text from
// reaching another one.
class memberRewardsCells : public ::testing::Test {
 protected:
  void SetUp() override {
    kit.fields.clear();
    // The reply names the orb first on purpose: sorting must move "10 minutes" ahead of it, and
    // the order of cells and refusals follows from that.
    tab.itemList = rewardItems(json{{"items", json::array({{{"id", "orb"}, {"name", "Vision Orb"}},
                                                            {{"id", "s10"}, {"name", "10 minutes"}}})}});
  }
  void TearDown() override { kit.fields.clear(); }
  memberRewardsTab tab;
  itemCellId cell = [](const std::string& id) { return "t.i." + id; };
};

TEST_F(memberRewardsCells, ReadRewardTakesTheBoundsAndLeavesZeroCountsOut) {
  EXPECT_EQ(tab.items().front().second, "10 minutes");
  // Want is compared only for accepted rows, so refused ones leave it empty. The second row sits
  // on both upper bounds: " 500000 " loses its blanks and passes, 1000 orbs pass, and the 0 for
  // s10 leaves no entry.
  struct Case {
    const char *qmc, *orb, *s10;
    const char* refusal;  // empty: accepted
    json want;
  } cases[] = {
      {"", "", "", "", {{"qmc", 0}, {"items", json::object()}}},
      {" 500000 ", "1000", "0", "", {{"qmc", 500000}, {"items", {{"orb", 1000}}}}},
      {"0", " 2", "", "", {{"qmc", 0}, {"items", {{"orb", 2}}}}},
      {"500001", "", "", "QMC is a whole number from 0 to 500,000.", {}},
      {"-1", "", "", "QMC is a whole number from 0 to 500,000.", {}},
      {"1,000", "", "", "QMC is a whole number from 0 to 500,000.", {}},
      {"1.5", "", "", "QMC is a whole number from 0 to 500,000.", {}},
      {"10", "1001", "", "Vision Orb: a whole number from 0 to 1,000.", {}},
      // The first bad cell in the list's order decides: speed-ups come first.
      {"10", "x", "-2", "10 minutes: a whole number from 0 to 1,000.", {}},
  };
  for (const auto& c : cases) {
    // All three cells are set in each round, so no row inherits text from the one before.
    kit.setValue("t.qmc", c.qmc);
    kit.setValue("t.i.orb", c.orb);
    kit.setValue("t.i.s10", c.s10);
    auto r = tab.readReward("t.qmc", cell);
    if (*c.refusal) {
      // Must stop the test here, since error() may not be called on a result that holds a value.
      ASSERT_FALSE(r) << c.qmc << "/" << c.orb;
      EXPECT_EQ(r.error(), c.refusal);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST_F(memberRewardsCells, TheSummaryCountsWhatIsAboveZeroWithoutBounds) {
  kit.setValue("t.qmc", "1500");
  kit.setValue("t.i.orb", "2000");  // the save refuses it; the summary still shows it
  // Text that is no number drops out of the summary instead of refusing it.
  kit.setValue("t.i.s10", "two");
  EXPECT_EQ(tab.rewardSummary("t.qmc", cell), "1,500 QMC + 2000 x Vision Orb");
  kit.setValue("t.qmc", "0");
  kit.setValue("t.i.orb", "");
  EXPECT_EQ(tab.rewardSummary("t.qmc", cell), "no reward");
  auto fields = tab.rewardFields("t.qmc", cell);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].max, 6);
  EXPECT_EQ(fields[1].id, "t.i.s10");
  EXPECT_EQ(fields[2].max, 4);
}

TEST(MemberRewards, UtcTextsAndTheStrictParse) {
  EXPECT_EQ(utcText(0), "no date");
  EXPECT_EQ(utcText(-5), "no date");
  EXPECT_EQ(utcText(1796148000000), "2026-12-01 18:00 UTC");
  EXPECT_EQ(utcText(951782400000), "2000-02-29 00:00 UTC");
  struct Case {
    const char* text;
    // Zero is free to mean refused because the epoch itself, 1970-01-01 00:00, is refused too.
    std::int64_t want;  // 0: refused
  } cases[] = {
      {"2026-12-01 18:00", 1796148000000},
      {"2026-12-01 8:05", 1796112300000},
      {"2000-02-29 00:00", 951782400000},
      {"2026-02-30 10:00", 0},
      {"2025-02-29 10:00", 0},
      {"1900-02-29 10:00", 0},
      {"2026-13-01 10:00", 0},
      {"2026-00-10 10:00", 0},
      {"2026-04-31 10:00", 0},
      {"2026-12-01 24:00", 0},
      {"2026-12-01 18:60", 0},
      {"2026-12-01 18:5", 0},
      {"2026-12-01T18:00", 0},
      {"2026/12/01 18:00", 0},
      {"26-12-01 18:00", 0},
      {"2026-12-01 18:00 UTC", 0},
      {"2026-1-01 18:00", 0},
      {"1970-01-01 00:00", 0},
      {"+026-12-01 18:00", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    auto at = parseUtc(c.text);
    if (c.want == 0) {
      EXPECT_FALSE(at) << c.text;
    } else {
      ASSERT_TRUE(at) << c.text;
      EXPECT_EQ(*at, c.want) << c.text;
      // Compares moments, not texts, because "8:05" comes back from utcStamp as "08:05".
      EXPECT_EQ(parseUtc(utcStamp(*at)), at) << c.text;
    }
  }
}

TEST(MemberRewards, DealStatesGoByTheServersClock) {
  const std::int64_t now = 1796148000000;
  // A deal starts at the exact millisecond of its date, and one marked done counts as started even
  // with date 0. Fields of the wrong type read as unset instead of throwing.
  struct Case {
    json deal;
    bool started;
    const char* state;
  } cases[] = {
      {{{"at", now + 1}, {"paid", 0}}, false, "waiting"},
      {{{"at", now}, {"paid", 4}}, true, "paying (4 accounts so far)"},
      {{{"at", now - 60000}, {"done", false}, {"paid", 3}}, true, "paying (3 accounts so far)"},
      {{{"at", 0}, {"done", true}, {"paid", 41}}, true, "paid (41 accounts so far)"},
      {{{"at", 0}}, false, "waiting"},
      {{{"at", "soon"}, {"done", "yes"}}, false, "waiting"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dealStarted(c.deal, now), c.started) << c.deal.dump();
    EXPECT_EQ(dealStateText(c.deal, now), c.state) << c.deal.dump();
  }
}

TEST(MemberRewards, RewardTextListsQmcThenItemsByIdOrNothing) {
  EXPECT_EQ(rewardText(json{{"qmc", 1234567}, {"items", json::object()}}), "1,234,567 QMC");
  EXPECT_EQ(rewardText(json{{"qmc", 0}}), "nothing");
  EXPECT_EQ(rewardText(json("x")), "nothing");
  // Items by id in byte order; one without a translated name shows only
  // its count and a blank.
  const json r = {{"qmc", 5}, {"items", {{"zz_none", 2}, {"aa_none", 1}}}};
  // The 1 belongs to aa_none: a json object keeps its keys sorted, so writing zz_none first
  // changes nothing.
  EXPECT_EQ(rewardText(r), "5 QMC, 1 , 2 ");
}

}  // namespace
}  // namespace qm::desk
