// The end chains' texts: the player counts, the warnings, the reason's
// length and the message after a removal or a retirement.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/ends.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Pins the order of the rules in resetNumber: a present number first, then the offline zero, then
// "not known". The table also shows that fractions are cut, not rounded (7.9 gives "7"), and that
// null is treated like a missing member.
TEST(worldEnds, ResetNumber) {
  // The caller's own words for the brackets of "not known (...)"; endWarning uses the same ones.
  const std::string_view w = "the world did not say";
  struct Case {
    json info;
    const char* member;
    bool offline;
    std::string want;
  };
  for (const auto& c : {
           Case{{{"online_now", 12345}}, "online_now", false, "12,345"},
           Case{{{"online_now", 7.9}}, "online_now", true, "7"},
           Case{{{"active_7d", 0}}, "active_7d", true, "0"},
           Case{json::object(), "online_now", true, "0 (the world is offline)"},
           Case{{{"online_now", nullptr}}, "online_now", true, "0 (the world is offline)"},
           Case{json::object(), "online_now", false, "not known (the world did not say)"},
           Case{json::object(), "active_7d", true, "not known (the world did not say)"},
       }) {
    // The info and the member are printed on failure because the loop gives no other hint of which
    // row broke.
    EXPECT_EQ(resetNumber(c.info, c.member, c.offline, w), c.want) << c.info.dump() << " " << c.member;
  }
}

// Feeds the same information to all three kinds, so the differences between the texts come from
// the kind alone.
TEST(worldEnds, WarningsShowCountsMachineAndItems) {
  // Has no "online_now" on purpose: together with "online" false it must read as zero, while the
  // present 1500 is shown with its comma.
  const json offline = {{"online", false},
                        {"active_7d", 1500},
                        {"items_not_reported", true},
                        {"items_notice", "Items are not known."},
                        {"machine", {{"label", ""}, {"ip", "203.0.113.6"}}}};
  const std::string reset = endWarning("reset", "Fern", offline);
  EXPECT_TRUE(reset.starts_with("RESET WORLD \"Fern\"?\n\nThis PERMANENTLY DELETES the world")) << reset;
  // The counts must stand as a paragraph of their own between the deletion and the disconnecting,
  // hence the line breaks inside the searched text.
  EXPECT_NE(reset.find("\n\nPlayers logged in right now: 0 (the world is offline)\nPlayers who logged in during the "
                       "last 7 days: 1,500\n\nResetting disconnects"),
            std::string::npos)
      << reset;
  // ends_with proves that the items notice is the last paragraph, not merely somewhere in the
  // text.
  EXPECT_TRUE(reset.ends_with("from a blank form.\n\nITEMS: Items are not known.")) << reset;

  const std::string remove = endWarning("remove", "Fern", offline);
  EXPECT_TRUE(remove.starts_with("REMOVE THE SERVER OF \"Fern\"?\n\nThis DELETES the machine (the machine at "
                                 "203.0.113.6) at the provider"))
      << remove;
  EXPECT_TRUE(remove.ends_with("disconnected at once.\n\nITEMS: Items are not known.")) << remove;
  // Online but without counts: a missing number must not be passed off as zero here. The items
  // flag is missing too, which must leave the notice out.
  const json labelled = {{"online", true}, {"machine", {{"label", "qm-fern"}, {"ip", "198.51.100.2"}}}};
  const std::string online = endWarning("remove", "Fern", labelled);
  EXPECT_NE(online.find("(qm-fern at 198.51.100.2)"), std::string::npos);
  EXPECT_NE(online.find("right now: not known (the world did not say)\n"), std::string::npos);
  EXPECT_EQ(online.find("ITEMS"), std::string::npos);

  // The retirement never counts players nor shows the items.
  const std::string retire = endWarning("retire", "Fern", offline);
  EXPECT_TRUE(retire.starts_with("RETIRE \"Fern\"?\n\nIt is taken off every list")) << retire;
  // Spans the joint between two sentences, so a lost space there would show.
  EXPECT_NE(retire.find("View old worlds. The machine, the world program"), std::string::npos);
  EXPECT_TRUE(retire.ends_with("not disconnected by this.\n\nIt cannot be undone.")) << retire;
  EXPECT_EQ(retire.find("ITEMS"), std::string::npos);
  EXPECT_EQ(retire.find("Players"), std::string::npos);
}

// The limit lies between two and three characters. The accented cases would come out differently
// if bytes were counted: "äö" has four bytes and must still fail.
TEST(worldEnds, ReasonCountsCharacters) {
  EXPECT_FALSE(endReasonOk(""));
  EXPECT_FALSE(endReasonOk("ab"));
  EXPECT_FALSE(endReasonOk("é"));  // two bytes, one character
  EXPECT_FALSE(endReasonOk("äö"));  // four bytes, two characters
  EXPECT_TRUE(endReasonOk("abc"));
  EXPECT_TRUE(endReasonOk("äöü"));
}

// Covers an empty list, a filled list and no list at all; the filled one alone may turn the line
// red.
TEST(worldEnds, DoneTextListsProblemsInRed) {
  auto [removed, bad] = endDoneText("remove", "Fern", json{{"problems", json::array()}});
  EXPECT_EQ(removed, "The server of \"Fern\" was removed.");
  EXPECT_FALSE(bad);
  // Two problems, to show the "; " between them and none after the last.
  auto [partly, red] = endDoneText("remove", "Fern", json{{"problems", {"no DNS", "backup kept"}}});
  EXPECT_EQ(partly, "The server of \"Fern\" was removed. Some things could not be done: no DNS; backup kept");
  EXPECT_TRUE(red);
  // A reply without the "problems" member must count as success, just like the empty list above.
  auto [retired, retiredBad] = endDoneText("retire", "Fern", json::object());
  EXPECT_EQ(retired,
            "\"Fern\" was retired: it is off every list. Its machine, its world program and its gateways were not "
            "touched: stop them, or switch the machine off.");
  EXPECT_FALSE(retiredBad);
}

}  // namespace
}  // namespace qm::desk
