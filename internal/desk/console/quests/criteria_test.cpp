// A criterion in words, zone lists, and a requirement row filled from a
// stored criterion.
#include "internal/desk/console/quests/criteria.h"
#include "internal/desk/console/quests/editor.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Checks how a stored criterion is read, put into words and placed in a form row. The wording and
// choice tests run on this small document, whose "choices" lists map stored values to names; the
// zone and alternative tests bring their own short inputs. The last test goes through the kit
// instead: it fills rows, then reads the inputs back by id, so it needs the fixture.
const json kCritDoc = json::parse(R"({"choices": {
  "buildings": [{"value": "sawmill", "name": "Sawmill"}, {"value": "gold_mine", "name": "Gold Mine"},
                {"value": "wall", "name": "Stone Wall"}],
  "techs": [{"value": 12, "name": "Masonry"}, {"value": 14, "name": "Crop Rotation"}],
  "troops": [{"value": "spearman", "name": "Spearmen"}, {"value": "archer", "name": "Archers"}],
  "workers": [{"value": "farmer", "name": "Farmers"}]}})");

TEST(critText, TellsEachKindInWords) {
  struct row {
    const char* crit;
    const char* want;
  };
  // The wanted texts fix the rules of the wording: building names are lowered ("Stone Wall"
  // becomes "stone wall") while troop and tech names keep their capitals. A missing level reads
  // "level 2 or 3", research leaves its count out (4 is not shown), and an unknown kind appears as
  // its raw text.
  const row rows[] = {
      {R"({"kind": "build", "count": 1, "role": "sawmill", "roles": ["gold_mine", "wall"]})",
       "construct 1 of: sawmill, gold mine or stone wall"},
      {R"({"kind": "build", "count": 2, "role": "wall"})", "construct 2 stone wall"},
      // A value the choices lack is shown as it is.
      {R"({"kind": "build", "count": 1, "role": "moat"})", "construct 1 moat"},
      {R"({"kind": "upgrade", "count": 1, "role": "sawmill"})", "upgrade 1 sawmill to level 2 or 3"},
      {R"({"kind": "upgrade", "count": 3, "role": "sawmill", "level": 3})", "upgrade 3 sawmill to level 3"},
      {R"({"kind": "research", "count": 4, "tech": 12})", "research Masonry"},
      {R"({"kind": "research", "count": 0, "tech": 12, "techs": [14]})", "research 1 of: Masonry or Crop Rotation"},
      {R"({"kind": "train_troops", "count": 5})", "train 5 troops"},
      {R"({"kind": "train_troops", "count": 5, "role": "archer", "tier": 2, "tier_exact": true})",
       "train 5 Archers (tier 2 only)"},
      {R"({"kind": "train_troops", "count": 5, "role": "archer", "roles": ["spearman"], "tier": 2})",
       "train 5 of: Archers or Spearmen (tier 2 or higher)"},
      {R"({"kind": "train_workers", "count": 3, "worker": "farmer"})", "train 3 farmers"},
      {R"({"kind": "assign_workers", "count": 3})", "have 3 worker working"},
      {R"({"kind": "train_settler", "count": 1})", "train 1 settler"},
      {R"({"kind": "found_village", "count": 2})", "found 2 new village"},
      {R"({"kind": "join_empire", "count": 1})", "join an empire"},
      {R"({"kind": "hold_the_bridge", "count": 1})", "hold_the_bridge"},
      {R"({"kind": "build", "count": 1, "role": "wall", "zones": [3]})", "construct 1 stone wall in zone 3"},
      {R"({"kind": "build", "count": 1, "role": "wall", "zones": [1, 3]})", "construct 1 stone wall in zones 1, 3"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, and the criterion's
  // JSON tells which row it was.
  for (const row& r : rows) EXPECT_EQ(critText(kCritDoc, json::parse(r.crit)), r.want) << r.crit;
}

TEST(qChoices, ValuesAsTextAndMalformedListsEmpty) {
  const auto opts = qChoices(kCritDoc, "techs", "Any");
  ASSERT_EQ(opts.size(), 3u);
  EXPECT_EQ(opts[0].v, "");
  EXPECT_EQ(opts[0].t, "Any");
  EXPECT_EQ(opts[1].v, "12");  // a number prints without decimals
  EXPECT_EQ(opts[1].t, "Masonry");
  // Two broken shapes: "items" is an object where a list belongs and gives no options, while
  // "stages" is absent altogether and leaves just the "(none)" entry.
  const json odd = json::parse(R"({"choices": {"items": {"value": 1}, "troops": [7, {"value": "x", "name": "X"}]}})");
  EXPECT_TRUE(qChoices(odd, "items", "").empty());
  EXPECT_EQ(qChoices(odd, "stages", "(none)").size(), 1u);
  // The 7 reads as an empty option, not as none.
  const auto troops = qChoices(odd, "troops", "");
  ASSERT_EQ(troops.size(), 2u);
  EXPECT_EQ(troops[0].v, "");
  EXPECT_EQ(troops[0].t, "");
  EXPECT_EQ(troops[1].v, "x");
  EXPECT_TRUE(qChoices(json(), "troops", "").empty());
}

TEST(parseZones, ReadsListsAndRefusesAnyBadPiece) {
  using zones = std::vector<std::int64_t>;
  EXPECT_EQ(parseZones("1, 3;4"), zones({1, 3, 4}));
  // Empty pieces between separators are skipped, so stray commas and blanks do not spoil a list.
  EXPECT_EQ(parseZones(" 2 ,, ;  7 "), zones({2, 7}));
  EXPECT_EQ(parseZones(""), zones{});
  // One bad piece refuses the whole list: "1,x" gives no result rather than {1}. That differs from
  // the empty text above, which gives a list with nothing in it. The last entry has twenty digits
  // and does not fit in 64 bits.
  for (const char* bad : {"0", "2a", "1,x", "-1", "+2", "1.5", "99999999999999999999"})
    EXPECT_FALSE(parseZones(bad)) << bad;
}

TEST(altsOf, TakesTheBaseThenTheListSkippingBlanksAndZeros) {
  EXPECT_EQ(altsOf(json::parse(R"({"role": "wall", "roles": ["", "sawmill", 7]})"), "role"),
            (std::vector<std::string>{"wall", "sawmill", "7"}));
  // A fraction is cut, not rounded: 12.9 becomes "12". The 0 and the null are skipped, leaving
  // "14".
  EXPECT_EQ(altsOf(json::parse(R"({"tech": 12.9, "techs": [0, 14, null]})"), "tech"),
            (std::vector<std::string>{"12", "14"}));
  // A plain text under "roles" is not a list and adds nothing.
  EXPECT_TRUE(altsOf(json::parse(R"({"roles": "wall"})"), "role").empty());
}

class critRowTest : public testing::kitTest {};

TEST_F(critRowTest, AStoredCriterionFillsItsRowWithItsFirstSixAlternatives) {
  // Eight alternatives, "a" from role and seven from roles, against the six a row can show: "f"
  // lands in role_6, and "g" and "h" are dropped.
  const json crit = json::parse(R"({"kind": "build", "count": 1, "role": "a",
                                    "roles": ["b", "c", "d", "e", "f", "g", "h"], "zones": [1, 3]})");
  fillCritRow(2, crit);
  EXPECT_EQ(kit.choice("qst.q.c.2.kind"), "build");
  EXPECT_EQ(kit.choice("qst.q.c.2.role"), "a");
  EXPECT_EQ(kit.choice("qst.q.c.2.role_6"), "f");
  EXPECT_EQ(rowAlts(2, "role"), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(kit.value("qst.q.c.2.count"), "1");
  EXPECT_EQ(kit.value("qst.q.c.2.zones"), "1, 3");

  // Without a level or count: the level stays empty (not "Level 2"), the count reads 0.
  fillCritRow(0, json::parse(R"({"kind": "upgrade", "role": "wall"})"));
  // Reads the stored selection itself, so the check is that the entry exists and is empty.
  EXPECT_EQ(kit.sel.at("qst.q.c.0.level"), "");
  EXPECT_EQ(kit.value("qst.q.c.0.count"), "0");
  EXPECT_EQ(kit.value("qst.q.c.0.tier"), "");
}

}  // namespace
}  // namespace qm::desk
