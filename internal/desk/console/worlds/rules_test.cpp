// The rule book's texts: a value's JSON as staff read it, the up-to-date
// mark and the reasons a world waits for an update.
#include "internal/desk/console/worlds/rules.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace qm::desk {
namespace {

using nlohmann::json;

// Each value goes through the 48-byte limit of ruleText. Key order and number form are checked
// inside nested values too: 2.0 within an array comes out as 2.
TEST(ruleText, CompactSortedEscapedAndCutWhole) {
  const std::string s46(46, 'a');  // with its quotes: 48 bytes
  struct Case {
    json v;
    std::string want;
  };
  // The limit counts the quotes: 46 letters make exactly 48 bytes and stay whole, while 47 make
  // 49, so the opening quote and 44 letters (45 bytes) remain before the dots. The last case is
  // not valid UTF-8 and so has no JSON text at all.
  for (const auto& c : {
           Case{json(40), "40"},
           Case{json(40.0), "40"},
           Case{json(-3.0), "-3"},
           Case{json(0.5), "0.5"},
           Case{json(true), "true"},
           Case{json(nullptr), "null"},
           Case{json::parse(R"({"w": 256, "h": [1, 2.0]})"), R"({"h":[1,2],"w":256})"},
           Case{json("a<b>&c"), R"("a\u003cb\u003e\u0026c")"},
           Case{json(s46), "\"" + s46 + "\""},
           Case{json(s46 + "b"), "\"" + std::string(44, 'a') + "..."},
           // "é" would be cut after its first byte at 45: the cut goes back to its start.
           Case{json(std::string(43, 'a') + "\xc3\xa9" + "zzzz"), "\"" + std::string(43, 'a') + "..."},
           Case{json(std::string("\xff")), ""},
       }) {
    // The replace handler is needed for the lone 0xff byte: with the default strict handler, dump
    // would throw here, before the check is reached.
    SCOPED_TRACE(c.v.dump(-1, ' ', false, json::error_handler_t::replace));
    EXPECT_EQ(ruleText(c.v), c.want);
  }
  // 60 letters and two quotes, well past the 48 bytes at which ruleText would cut.
  EXPECT_EQ(ruleJSON(json(std::string(60, 'x'))).size(), 62u);  // the whole text is never cut
}

// The filters are given trimmed and in lower case, as ruleShown expects; only the rule's side has
// mixed case.
TEST(ruleFilter, PathLabelOrTheValueAsShown) {
  const json speed = {{"path", "combat.March_speed"}, {"label", "March speed"}, {"value", 1.5}};
  const json cost = {{"path", "eco.cost_7"}, {"label", "Gold cost"}, {"value", -1e+20}};
  const json word = {{"path", "eco.name"}, {"value", "Tier <5> " + std::string(60, 'z') + "tail"}};
  const json flag = {{"path", "a.b"}, {"value", true}};
  struct Case {
    const json& rule;
    const char* filter;
    bool shown;
  };
  // The value is matched in its shown form: "<5" is found only as its escape, "tail" lies beyond
  // the cut and is not found, and "zzz..." matches across the added dots. A null row has nothing
  // to match and must not throw.
  for (const auto& c : {
           Case{speed, "", true},           Case{speed, "march_", true},  Case{speed, "march s", true},
           Case{speed, "1.5", true},        Case{speed, ".5", true},      Case{speed, "15", false},
           Case{speed, "speedy", false},    Case{cost, "-1e+20", true},   Case{cost, "e+2", true},
           Case{cost, "1e+20x", false},     Case{cost, "cost_7", true},   Case{word, "\\u003c5", true},
           Case{word, "tier <5>", false},   Case{word, "tail", false},    Case{word, "zzz...", true},
           Case{flag, "ru", true},          Case{flag, "false", false},   Case{json(), "a", false},
       }) {
    EXPECT_EQ(ruleShown(c.rule, c.filter), c.shown) << c.rule.dump() << " / " << c.filter;
  }
}

// A world ahead of the standard (10 against 9) counts as up to date, and a base_version of 0 or
// none means that the standard is not reported.
TEST(ruleBookMarks, UpToDateAndWaiting) {
  struct Case {
    json summary;
    bool reported, fresh;
  };
  for (const auto& c : {Case{{{"version", 7}, {"base_version", 9}}, true, false},
                        Case{{{"version", 9}, {"base_version", 9}}, true, true},
                        Case{{{"version", 10}, {"base_version", 9}}, true, true},
                        Case{{{"version", 9}, {"base_version", 0}}, false, false}, Case{json::object(), false, false}}) {
    SCOPED_TRACE(c.summary.dump());
    EXPECT_EQ(rulesUpToDate(c.summary), std::make_pair(c.reported, c.fresh));
  }
  // An online world with all three members filled gives no reason; emptying hunger alone is enough
  // to give one.
  const json reporting = {{"online", true}, {"max_castles", 5}, {"queue_slots", {{"a", 1}}}, {"hunger", {{"b", 1}}}};
  EXPECT_TRUE(waitingForUpdate(reporting, json::object()).empty());
  json noHunger = reporting;
  noHunger["hunger"] = json::object();
  ASSERT_EQ(waitingForUpdate(noHunger, json::object()).size(), 1u);
  EXPECT_EQ(waitingForUpdate(noHunger, json::object())[0].rfind("The world's program is too old", 0), 0u);
  noHunger["online"] = false;
  EXPECT_TRUE(waitingForUpdate(noHunger, json::object()).empty());  // an offline world reports nothing
  // This world is online but has none of the members above, so the old-program reason joins the
  // other two; the order of the first two is fixed.
  const auto all = waitingForUpdate({{"rules_pending", true}, {"online", true}}, {{"update_available", true}});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], "Changes to the rules are saved but wait for the world's next start.");
  EXPECT_EQ(all[1].rfind("A newer program is available", 0), 0u);
}

TEST(ruleBookTexts, Sentences) {
  EXPECT_EQ(upgradeSentence("Aldermoor", {{"already", true}}), "The rules of Aldermoor already are the current standard.");
  // A fractional count is cut, not rounded (3.7 gives 3), and kept is told by the length of its
  // list.
  EXPECT_EQ(upgradeSentence("Aldermoor", {{"changed", 3.7}, {"kept", {"a", "b"}}}),
            "The rules of Aldermoor were brought up to the current standard: 3 rule(s) changed, 2 edited on purpose "
            "kept. The world plays by them after its next start.");
  // Without a revision for the standard, the text says revision 0.
  EXPECT_EQ(rulesCompare({{"version", 7}, {"revision", 1}, {"base_version", 9}}),
            "This world: standard version 7, revision 1.\nCurrent standard: version 9, revision 0.");
  EXPECT_EQ(standardLine(json::object()), "Current standard: not reported by this world's program.");
  // Without a label the path is turned into words: dots become spaces, [0] becomes "no. 0" and the
  // first letter is raised.
  EXPECT_EQ(ruleName({{"path", "techs[0].cost.gold"}}), "Techs no. 0 cost gold");
  EXPECT_EQ(ruleName({{"path", "x"}, {"label", "Gold income"}}), "Gold income");
}

}  // namespace
}  // namespace qm::desk
