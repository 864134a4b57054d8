// Milestone labels and durations as tables of worked cases.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/milestones.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The pairs marked as table entries outrank the prefix rules, and a key whose parts do not fit its
// prefix comes back unchanged: "uc:attack" has one part too few and "uc:attack:1:2" one too many.
// "u:king:1" shows no tier in its label, while "u:abc_def:2" does.
TEST(milestoneWords, Labels) {
  const std::pair<const char*, const char*> cases[] = {
      {"s:trained", "First settler trained"},  // the table, not the prefix rules
      {"conquered_ruined_castle", "Took a Ruined castle with a king"},
      {"settler_2", "Sent settler 2"},
      {"tier_4", "Reached tier 4"},
      {"b:abc_def", "First abc def built"},
      {"w:war_wagon", "First war wagon trained"},
      {"uc:attack:3", "First tier 3 infantry trained"},
      {"uc:ranged:1", "First tier 1 archer trained"},
      {"uc:abc:2", "First tier 2 other troop trained"},
      {"uc:attack", "uc:attack"},
      {"uc:attack:1:2", "uc:attack:1:2"},
      {"u:king:1", "First king trained"},
      {"u:abc_def:2", "First tier 2 abc def trained"},
      {"u:king", "u:king"},
      {"wn:A:B:C", "Reached C As"},
      {"wn:A:B", "wn:A:B"},
      {"t:abc", "First research done (abc)"},
      {"something_else", "something_else"},
      {"", ""},
  };
  for (auto [key, label] : cases) EXPECT_EQ(mileLabel(key), label) << key;
}

// The part from the first "#" is cut before the label is chosen, and an empty name counts as no
// name. Village numbers lose their fraction (3.7 gives "3"), and zero or less shows as "-".
TEST(milestoneWords, RecordsUseTheBaseKeyAndTheResearchName) {
  EXPECT_EQ(mileLabelOf({{"key", "b:abc_def#3"}}), "First abc def built");
  EXPECT_EQ(mileLabelOf({{"key", "t:abc#1"}, {"name", "Masonry"}}), "First research done: Masonry");
  EXPECT_EQ(mileLabelOf({{"key", "t:abc"}, {"name", ""}}), "First research done (abc)");
  EXPECT_EQ(mileLabelOf(json::object()), "");
  EXPECT_EQ(mileBaseKey("a#b#c"), "a");
  EXPECT_EQ(mileVillage({{"village", 0}}), "-");
  EXPECT_EQ(mileVillage({{"village", -2}}), "-");
  EXPECT_EQ(mileVillage({{"village", 3.7}}), "3");
  EXPECT_EQ(mileWhen(0), "-");
}

// The cases stand on both sides of each change of unit. Time is cut, not rounded: 59999 ms is
// still under a minute, and 2 d 5 h 59 min loses its minutes.
TEST(milestoneWords, Durations) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "under a minute"},      {0, "under a minute"},        {59999, "under a minute"},
      {60000, "1 min"},            {3599999, "59 min"},          {3600000, "1 h 00 min"},
      {3900000, "1 h 05 min"},     {86399999, "23 h 59 min"},    {86400000, "1 d 0 h"},
      {2 * 86400000 + 5 * 3600000 + 59 * 60000, "2 d 5 h"},
  };
  for (auto [ms, text] : cases) EXPECT_EQ(mileDur(ms), text) << ms;
}

}  // namespace
}  // namespace qm::desk
