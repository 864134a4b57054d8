// A world's item settings from the record and the kit's boxes alone: the
// box readers, the member limit and days, the labels with the standards,
// the summary, the boxes filled with their typing limits, and what Save
// would send.
#include "internal/desk/console/items/worlditems.h"

#include "internal/desk/console/items/itemboxes.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldItemsTable : public ::testing::Test {
 protected:
  // The kit is shared by all tests, so a fresh state is put in before each one and again after it.
  // Without that, a text or tick set by one test would still be there when the next one reads its
  // boxes.
  void SetUp() override { kit = kitState(); }
  void TearDown() override { kit = kitState(); }
};

// w1's catalogue: one grouped item, one with member numbers of its own,
// one without a "premium" key, and one that is no object.
json world() {
  // A world period of 0 is expected to read as 30 days. So relocation, with days 0, ends up at 30,
  // while vision_orb keeps its own 7.
  return json::parse(R"({"id": "w1", "items": {
    "period_days": 0, "orb_radius": 0, "orb_hours": 48, "orb_radius_default": 12, "orb_hours_default": 48,
    "catalog": [
      {"id": "speedup_1m", "name": "Speed-up, 1 minute", "category": "general_speedups", "limit": 10,
       "days": 0, "days_default": 0, "premium_days": 0},
      {"id": "vision_orb", "name": "Vision Orb", "limit": 3, "premium": 5, "days": 7, "premium_days": 0,
       "default": 2, "days_default": 14},
      {"id": "relocation", "name": "Town Relocation", "limit": -1, "days": 0, "members_only": true,
       "default": -1},
      "not an entry"
    ]}})");
}

TEST_F(worldItemsTable, TheBoxReaders) {
  const struct {
    const char* text;
    bool tick;
    bool ok;
    // Refused rows hold 0 here because value_or(0) gives that. The ok column is what tells a
    // refusal from an accepted limit of 0.
    std::int64_t v;
  } uses[] = {
      {"100000", false, true, 100000}, {"100001", false, false, 0}, {"-1", false, false, 0},
      {"0", false, true, 0},           {" 12\t", false, true, 12},  {"+5", false, true, 5},
      {"", false, false, 0},           {"1 2", false, false, 0},    {"1e3", false, false, 0},
      {"abc", true, true, -1},  // the no-limit tick wins over any text
      {"", true, true, -1},
  };
  for (const auto& c : uses) {
    kit.setValue("b", c.text);
    // Every row reuses the same box and tick, so the tick is set even when it is false; one left
    // on by an earlier row would turn the next answer into -1.
    kit.setCheck("u", c.tick);
    const auto r = itemLimitFrom("b", "u");
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    EXPECT_EQ(r.value_or(0), c.v) << c.text;
  }
  // A box that does not exist reads as empty and unticked, so the answer is a refusal and not 0,
  // which would mean the item cannot be used.
  EXPECT_FALSE(itemLimitFrom("no such box", "no such tick"));

  const struct {
    const char* text;
    bool ok;
  } days[] = {{"366", true}, {"1", true}, {" 30 ", true}, {"0", false}, {"367", false}, {"", false}, {"-3", false}};
  // Days run from 1 to 366 with both ends accepted. Unlike a limit, 0 is refused here.
  for (const auto& c : days) {
    kit.setValue("d", c.text);
    EXPECT_EQ(itemDaysFrom("d").has_value(), c.ok) << c.text;
  }
}

TEST_F(worldItemsTable, MemberNumbersAndLabels) {
  const json e = json::parse(R"({"limit": 4})");
  EXPECT_EQ(premiumOf(e), 4) << "no premium key: the regular limit";
  EXPECT_EQ(premiumOf(json::parse(R"({"limit": 4, "premium": null})")), 0) << "a premium key whatever its value";
  EXPECT_EQ(premiumOf(json::parse(R"({"limit": 4, "premium": -1})")), -1);
  // The pair is the regular days, then the member days. With neither key present the period passed
  // in, 30, serves for both.
  EXPECT_EQ(itemDaysOf(e, 30), (std::pair<std::int64_t, std::int64_t>{30, 30}));
  EXPECT_EQ(itemDaysOf(json::parse(R"({"days": 7})"), 30), (std::pair<std::int64_t, std::int64_t>{7, 7}));
  // Days below 0 count as unset and fall back to 30, while the members' own 3 stands.
  EXPECT_EQ(itemDaysOf(json::parse(R"({"days": -2, "premium_days": 3})"), 30),
            (std::pair<std::int64_t, std::int64_t>{30, 3}));

  using labels = std::array<std::string, 4>;
  // The labels come in the order regular uses, regular days, member uses, member days. The 30 is
  // the second argument, used because the entry has no standard days.
  EXPECT_EQ(itemStandardLabels(json::parse(R"({"default": 2})"), 30),
            (labels{"Regular player: uses (standard 2)", "... in days (1-366, standard 30)",
                    "World member: uses (standard 2)", "... in days (1-366, standard 30)"}))
      << "no premium_default: the regular standard for members";
  // A standard of -1 is put in words but 0 stays a number. The members' standard of 7 days changes
  // only the last label; the regular one keeps the 14 passed in.
  EXPECT_EQ(itemStandardLabels(json::parse(R"({"default": -1, "premium_default": 0, "premium_days_default": 7})"), 14),
            (labels{"Regular player: uses (standard no limit)", "... in days (1-366, standard 14)",
                    "World member: uses (standard 0)", "... in days (1-366, standard 7)"}));

  // Any negative limit reads as no limit, not just -1, and the days appear only for a limit above
  // 0.
  EXPECT_EQ(limitWords(-5, 30), "no limit");
  EXPECT_EQ(limitWords(0, 30), "cannot be used");
  EXPECT_EQ(limitWords(10, 7), "10 per 7 days");
}

TEST_F(worldItemsTable, TheSummary) {
  // Vision Orb shows its members part because 5 differs from 3. Relocation has no premium key, so
  // its member numbers equal the regular ones and the part is dropped.
  EXPECT_EQ(itemsWords(world()),
            "Vision Orb: 3 per 7 days (members 5 per 7 days); Town Relocation: no limit; : cannot be used")
      << "grouped items left out; the entry that is no object reads as an empty one";
  // Member numbers equal to the regular ones but other days: the members part shows.
  const json daysOnly = json::parse(
      R"({"items": {"period_days": 10, "catalog": [{"name": "Axe", "limit": 1, "days": 0, "premium_days": 5}]}})");
  // Days of 0 take the world's period of 10, and the missing premium key takes the limit of 1, so
  // only 10 against 5 days differs.
  EXPECT_EQ(itemsWords(daysOnly), "Axe: 1 per 10 days (members 1 per 5 days)");
  const json same = json::parse(R"({"items": {"catalog": [{"name": "Axe", "limit": 2, "premium": 2}]}})");
  EXPECT_EQ(itemsWords(same), "Axe: 2 per 30 days");
  EXPECT_EQ(itemsWords(json::parse(R"({"items": {"catalog": [{"name": "S", "category": "g"}]}})")), "");
  // Items that are no object give an empty summary, the same as a catalogue holding nothing but
  // grouped items.
  EXPECT_EQ(itemsWords(json::parse(R"({"items": "none"})")), "");
}

TEST_F(worldItemsTable, TheBoxesAreFilledWithTheirLimits) {
  // Text already in a box must be replaced by the world's number, so this has to read 3 after the
  // fill.
  kit.setValue(itemUsesBox("vision_orb"), "typed before");
  fillItemBoxes(world());
  EXPECT_EQ(kit.value(itemUsesBox("vision_orb")), "3");
  EXPECT_EQ(kit.value(itemMemberUsesBox("vision_orb")), "5");
  EXPECT_EQ(kit.value(itemDaysBox("vision_orb")), "7");
  EXPECT_EQ(kit.value(itemMemberDaysBox("vision_orb")), "7") << "member days of 0: the regular days";
  // A limit of -1 is shown by the tick alone; the number box stays empty.
  EXPECT_EQ(kit.value(itemUsesBox("relocation")), "");
  EXPECT_TRUE(kit.checks[itemNoLimitTick("relocation")]);
  EXPECT_TRUE(kit.checks[itemMemberNoLimitTick("relocation")]) << "no premium key: the regular no-limit";
  EXPECT_EQ(kit.value(itemDaysBox("relocation")), "30") << "the world's period of 0 reads as 30";
  EXPECT_TRUE(kit.checks[itemMembersOnlyTick("relocation")]);
  EXPECT_FALSE(kit.checks[itemMembersOnlyTick("speedup_1m")]);
  EXPECT_EQ(kit.fields.count(itemUsesBox("speedup_1m")), 0u) << "a grouped item has only its members-only tick";
  EXPECT_EQ(kit.value(itemOrbBox), "") << "0: the standard";
  EXPECT_EQ(kit.value(itemOrbHoursBox), "48");
  // Six characters hold the largest limit, 100000, and three hold 366. The orb's two boxes allow
  // one character more than their largest values, 60 and 720, need.
  EXPECT_EQ(kit.fields[itemUsesBox("vision_orb")].max, 6);
  EXPECT_EQ(kit.fields[itemMemberUsesBox("vision_orb")].max, 6);
  EXPECT_EQ(kit.fields[itemDaysBox("vision_orb")].max, 3);
  EXPECT_EQ(kit.fields[itemMemberDaysBox("vision_orb")].max, 3);
  EXPECT_EQ(kit.fields[itemOrbBox].max, 3);
  EXPECT_EQ(kit.fields[itemOrbHoursBox].max, 4);
}

TEST_F(worldItemsTable, WhatSaveSends) {
  // The boxes must be filled before they are read: an empty limit box without its tick is refused,
  // so there would be no body to look at.
  fillItemBoxes(world());
  worldItemsForm f = readWorldItems(world());
  ASSERT_EQ(f.problem, "");
  // Relocation's -1 comes from its tick, as its box is empty. The entry that is no object goes
  // back under an empty id with a limit of 0.
  EXPECT_EQ(f.body["limits"], json({{"speedup_1m", 10}, {"vision_orb", 3}, {"relocation", -1}, {"", 0}}));
  EXPECT_EQ(f.body["premium_limits"]["speedup_1m"], 10) << "a grouped item's numbers go back as the world holds them";
  // The days are sent worked out, not as stored: the item's 0 falls to the world's period, whose 0
  // becomes 30.
  EXPECT_EQ(f.body["days"]["speedup_1m"], 30);
  EXPECT_EQ(f.body["premium_days"]["speedup_1m"], 30);
  EXPECT_EQ(f.body["members_only"], json({{"relocation", true}})) << "only the ticked items";
  EXPECT_EQ(f.body["orb_radius"], 0) << "an empty reach: the standard";
  EXPECT_EQ(f.body["orb_hours"], 48);
  // Here the members' words stand even where they equal the regular ones, unlike in the summary.
  // The grouped item is in the body but not in the question.
  EXPECT_EQ(f.question,
            "Change the items in w1?\n\nVision Orb: 3 per 7 days (members 5 per 7 days); Town Relocation: no limit "
            "(members no limit), members only; : cannot be used (members cannot be used); the Vision Orb sees the "
            "standard number of tiles for 48 hours.\n\nIt applies at once.");

  // The first failure in catalogue order, then the reach, then the hours.
  struct Case {
    const char* box;
    const char* text;
    const char* problem;
  };
  for (const auto& c : {
           Case{"it.n.vision_orb", "100001",
                "Vision Orb: the regular player's limit is a whole number from 0 to 100,000, or tick No limit."},
           Case{"it.p.vision_orb", "",
                "Vision Orb: the limit for a player with world membership is a whole number from 0 to 100,000, or "
                "tick No limit."},
           Case{"it.pd.vision_orb", "367", "Vision Orb: the days are a whole number from 1 to 366."},
           Case{"it.d.relocation", "0", "Town Relocation: the days are a whole number from 1 to 366."},
           Case{"it.orb", "61",
                "The Vision Orb's reach is a whole number of tiles from 1 to 60, or empty for the standard."},
           Case{"it.orbh", "721",
                "The Vision Orb lasts a whole number of hours from 1 to 720, or empty for the standard."},
       }) {
    // Filling again wipes the wrong text of the case before, so each case has only its own fault
    // and the reach set below.
    fillItemBoxes(world());
    kit.setValue(c.box, c.text);
    kit.setValue("it.orb", "61");  // also wrong, but checked after the items
    // The reach is checked before the hours, so it must be valid here or its message would hide
    // the one expected. 60 is the largest reach accepted.
    if (std::string(c.box) == "it.orbh") kit.setValue("it.orb", "60");
    f = readWorldItems(world());
    EXPECT_EQ(f.problem, c.problem) << c.box;
    // A refused form leaves no half-built body that could be sent.
    EXPECT_TRUE(f.body.is_null());
  }
  fillItemBoxes(world());
  kit.setValue("it.orb", " 60 ");
  kit.setValue("it.orbh", "720");
  // The tick wins over the unreadable text set next, so the limit is sent as -1 and no problem is
  // reported.
  kit.setCheck(itemNoLimitTick("vision_orb"), true);
  kit.setValue(itemUsesBox("vision_orb"), "not a number");
  // The world's record still says members only, so the empty object expected below shows that the
  // tick decides and not the record.
  kit.setCheck(itemMembersOnlyTick("relocation"), false);
  f = readWorldItems(world());
  ASSERT_EQ(f.problem, "");
  EXPECT_EQ(f.body["limits"]["vision_orb"], -1);
  EXPECT_EQ(f.body["members_only"], json::object());
  EXPECT_EQ(f.body["orb_radius"], 60);
  EXPECT_NE(f.question.find("the Vision Orb sees 60 tiles for 720 hours."), std::string::npos) << f.question;

  // A world without items: only the orb's words.
  kit.setValue("it.orb", "");
  // Both orb boxes still hold 60 and 720 from above and must be emptied to get the standard words.
  kit.setValue("it.orbh", "");
  f = readWorldItems(json::parse(R"({"id": "w9"})"));
  EXPECT_EQ(f.question,
            "Change the items in w9?\n\nthe Vision Orb sees the standard number of tiles for the standard number of "
            "hours.\n\nIt applies at once.");
}

}  // namespace
}  // namespace qm::desk
