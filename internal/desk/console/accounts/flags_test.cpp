/*
 * Checks the plain functions that turn the Flags tab's json and typed text into words, table cells
 * and numbers, with no window and no server. Each test feeds small hand-made values straight in
 * and compares the text, colour or number that comes out. Many inputs are odd on purpose: keys
 * left out, values of the wrong type, unknown kinds. These functions have to give a usable answer
 * for them, because their results are drawn or sent as they are.
 */
#include "internal/desk/console/accounts/flags.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/kit.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Each pair is a user name and whether that account is held. The id, level and kind are fixed,
// since the account tests read only the list.
json caseWith(const std::vector<std::pair<std::string, bool>>& accounts) {
  json list = json::array();
  for (auto& [name, held] : accounts) list.push_back({{"username", name}, {"held", held}});
  return {{"id", 4}, {"level", "red"}, {"kind", "device"}, {"accounts", list}};
}

TEST(flagsCells, LevelKindStateAndAccounts) {
  cell c;
  flagLevelCell({{"level", "red"}}, c);
  EXPECT_EQ(c.t, "RED");
  EXPECT_EQ(c.c, colBad);
  // The same cell is used again while it still holds "RED" in the bad colour, so both text and
  // colour must be written every time. The match is exact: capitals, null and a number all fall to
  // Yellow.
  for (json level : {json("RED"), json("yellow"), json(), json(3)}) {
    flagLevelCell({{"level", level}}, c);
    EXPECT_EQ(c.t, "Yellow") << level.dump();
    EXPECT_EQ(c.c, colGold);
  }
  EXPECT_EQ(caseKindWord("interaction"), "Together");
  EXPECT_EQ(caseKindWord("one_sided_attack"), "Attacks");
  EXPECT_EQ(caseKindWord("linked_interaction"), "Linked");
  // An unknown kind is shown as it came, so a new one from the server stays readable.
  EXPECT_EQ(caseKindWord("vpn_exit"), "vpn_exit");
  EXPECT_EQ(caseStateWord("actioned"), "Acted on");
  EXPECT_EQ(caseStateWord("cleared"), "Cleared");
  EXPECT_EQ(caseStateWord(""), "Open");

  EXPECT_EQ(flagAccounts(caseWith({{"ann", true}, {"bo", false}})), "ann (hold), bo");
  // 60 characters stay whole; 61 show their first 59, nothing added;
  // characters, not bytes.
  const std::string sixty = std::string(26, 'a') + " (hold), " + std::string(25, 'b');
  // 26 letters, the 9 characters of " (hold), " and 25 letters make 60. One more b makes 61, and
  // the cut then leaves 24 of the 26.
  ASSERT_EQ(sixty.size(), 60u);
  EXPECT_EQ(flagAccounts(caseWith({{std::string(26, 'a'), true}, {std::string(25, 'b'), false}})), sixty);
  EXPECT_EQ(flagAccounts(caseWith({{std::string(26, 'a'), true}, {std::string(26, 'b'), false}})),
            sixty.substr(0, 59));
  std::string wide;
  for (int i = 0; i < 61; ++i) wide += "\xc3\xa9";
  // Each of these characters takes two bytes, so 59 of them are 118 bytes; a cut by bytes would
  // stop too early.
  EXPECT_EQ(flagAccounts(caseWith({{wide, false}})), wide.substr(0, 118));

  trow row = caseRow({{"id", 12}, {"level", "red"}, {"kind", "address"}, {"state", "actioned"}, {"created", 0}}, 12);
  ASSERT_EQ(row.cells.size(), 6u);
  EXPECT_EQ(row.cells[0].t, "12");
  EXPECT_EQ(row.cells[2].t, "Address");
  EXPECT_EQ(row.cells[4].t, "Acted on");
  EXPECT_TRUE(row.sel);
  // A case with nothing but its id still makes a row, and a selection of 0 marks none.
  EXPECT_FALSE(caseRow({{"id", 12}}, 0).sel);
}

TEST(flagsRules, TheNoteCountsCharactersAfterTrimming) {
  // Blanks inside the note count: " a b c " trims to five characters and passes.
  struct {
    const char* typed;
    bool ok;
  } cases[] = {
      {"", false},          {"     ", false},  {"abcd", false},       {"  abcd  ", false},
      {"abcde", true},      {" a b c ", true},  {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", false},  // 8 bytes, 4 characters
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true},
  };
  for (auto& c : cases) EXPECT_EQ(noteValid(c.typed), c.ok) << c.typed;
}

TEST(flagsRules, NumbersAndDays) {
  // The last number would fit in 64 bits and is refused all the same, so the accepted range is
  // narrower than the type.
  struct {
    const char* typed;
    std::optional<std::int64_t> n;
  } cases[] = {{"7", 7},         {" 7 ", 7},         {"-3", -3},      {"+4", 4},  {"0", 0},
               {"", std::nullopt}, {"5.5", std::nullopt}, {"abc", std::nullopt}, {"-", std::nullopt},
               {"1e3", std::nullopt}, {"1234567890123456789", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(wholeNumber(c.typed), c.n) << c.typed;
  // Days only above 0 are sent; anything else is a ban without end.
  EXPECT_EQ(banDays("30"), 30);
  EXPECT_EQ(banDays(""), 0);
  EXPECT_EQ(banDays("x"), 0);
  // A negative number comes back unchanged; leaving it out of the request is up to the sender.
  EXPECT_EQ(banDays("-2"), -2);
}

TEST(flagsRules, GrantTags) {
  // Ten bytes after the colon are shown whole, sixteen are cut to ten with dots. An unknown kind
  // keeps its own word.
  struct {
    const char* tag;
    const char* shown;
  } cases[] = {
      {"hw:abc", "Machine abc"},
      {"dev:0123456789", "Device file 0123456789"},
      {"aid:0123456789abcdef", "Phone 0123456789..."},
      {"ip:1c9b44e07fa2d3e6", "Address 1c9b44e07f..."},
      {"mac:12", "mac 12"},
      {"legacy", "legacy"},
      {"hw:", "Machine "},
  };
  for (auto& c : cases) EXPECT_EQ(grantTag(c.tag), c.shown) << c.tag;
  EXPECT_EQ(banKindLabel("aid"), "Android ID");
  EXPECT_EQ(banKindLabel("mac"), "");
  // The prefix includes its colon, so "ipx:1" does not pass for "ip:". The first match in list
  // order wins, here "dev:9" before "ip:2".
  EXPECT_EQ(caseGrantTag({{"tags", {"legacy-7f3", "ipx:1", "dev:9", "ip:2"}}}), "dev:9");
  EXPECT_EQ(caseGrantTag({{"tags", {"legacy-7f3"}}}), "");
}

TEST(flagsBot, TheStateColumnsPrecedence) {
  // A hold outranks a lock, a lock outranks the check, and strikes show only when none of them
  // applies.
  EXPECT_EQ(botAccountState({{"held", true}, {"lock_until", 5}, {"need", true}}), "on hold for a SuperAdmin");
  EXPECT_EQ(botAccountState({{"lock_until", 1}, {"need", true}}).rfind("locked until ", 0), 0u);
  EXPECT_EQ(botAccountState({{"lock_until", 0}, {"need", true}}), "asked the check");
  // The fraction is dropped, not rounded.
  EXPECT_EQ(botAccountState({{"strikes", 2.7}}), "strikes: 2");
  EXPECT_EQ(botAccountState(json::object()), "strikes: 0");
  EXPECT_EQ(botModeLine("enforce"), "Enforce: flagged accounts are asked the check and locked.");
  EXPECT_EQ(botModeLine("paused"), botModeLine("monitor"));
}

TEST(flagsPairs, TheRowsOfAPairTable) {
  auto rows = togetherRows(json::array({{{"a_name", "tess"},
                                          {"b_name", "grace"},
                                          {"mail", 18},
                                          {"chat", 21.9},
                                          {"attacks_a_to_b", 3},
                                          {"attacks_b_to_a", 0}},
                                         "not a pair"}));
  // The entry that is no object keeps its row, with both names empty, instead of being skipped or
  // throwing.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].cells[0].t, "tess and grace");
  EXPECT_EQ(rows[0].cells[2].t, "21");
  EXPECT_EQ(rows[0].cells[3].t, "0");
  EXPECT_EQ(rows[0].cells[4].t, "3 / 0");
  EXPECT_EQ(rows[1].cells[0].t, " and ");
}

}  // namespace
}  // namespace qm::desk
