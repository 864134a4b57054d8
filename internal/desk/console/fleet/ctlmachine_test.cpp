// The controller and standby views' texts: the contact line, the price
// sentences of the suggestion and of both create confirmations, the
// standby's tags, the console's last lines and the machine rows.
#include <gtest/gtest.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Feeds small JSON records to the functions that word the controller and standby views and
// compares what comes back, with no window or server involved. Where cases are many they stand in
// a table: a row pairs a record with the wanted words, and a loop runs the same function over the
// rows and prints the record or the text on a mismatch, so the bad row can be told. Short results
// are compared whole, while the long create questions are searched for the part that varies. A
// change of wording therefore has to be made both in the function and here.
json target(bool known, bool up) { return {{"name", "t"}, {"known", known}, {"up", up}}; }

// While known is false, up counts for nothing: the first row has an unknown target with up true
// and still reads 0 of 2. In the last row the 1 is the number of targets that are down, not the
// number checked, which would be 2.
TEST(ControllerTexts, TheContactLineCountsKnownTargets) {
  struct row {
    json targets;
    std::string text;
    RGBA c;
  };
  const std::vector<row> rows = {
      {json::array({target(false, false), target(false, true)}), "Contact: 0 of 2 target(s) checked so far.", colDim},
      {json::array({target(true, true), target(false, false)}), "Contact: 1 of 2 target(s) checked so far.", colDim},
      {json::array({target(true, true), target(true, true)}), "Contact: the controller reaches all 2 target(s) it controls.",
       colGood},
      // One known-down target wins whatever the others are.
      {json::array({target(true, true), target(true, false), target(false, false)}),
       "Contact: 1 of 3 target(s) cannot be reached from the controller right now.", colBad},
  };
  for (const row& r : rows) {
    const verdict v = contactLine(r.targets);
    EXPECT_EQ(v.text, r.text) << r.targets;
    EXPECT_EQ(v.c, r.c) << r.targets;
  }
}

// The order of the questions matters: free is asked first, so the first row ignores its known
// estimate of 9. After that estimate_known decides and not the amount: 0 with the flag off reads
// as not known, 0 with it on reads $0.00. Three sources have words of their own; another one, such
// as "a quote of May", is shown as it came.
TEST(ControllerTexts, TheSuggestionsPriceNeverShowsAnEstimateThatIsNotThere) {
  const std::vector<std::pair<json, std::string>> rows = {
      {{{"free", true}, {"estimate_known", true}, {"estimate_usd", 9}}, "free (inside the Always Free allowance)"},
      {{{"estimate_known", false}, {"estimate_usd", 0}}, "its price is not known"},
      {{{"estimate_known", true}, {"estimate_usd", 14.6}, {"estimate_source", "manual"}}, "$14.60 a month (set by hand)"},
      {{{"estimate_known", true}, {"estimate_usd", 0}, {"estimate_source", "free allowance"}},
       "$0.00 a month (inside Oracle's Always Free allowance)"},
      {{{"estimate_known", true}, {"estimate_usd", 3}, {"estimate_source", "oracle estimate"}},
       "$3.00 a month (Oracle's published prices)"},
      {{{"estimate_known", true}, {"estimate_usd", 3}, {"estimate_source", "a quote of May"}},
       "$3.00 a month (a quote of May)"},
  };
  for (const auto& [rec, want] : rows) EXPECT_EQ(suggestionPrice(rec), want) << rec;
}

TEST(ControllerTexts, TheCreateQuestionStatesThePriceAgainstTheMax) {
  // The fractions are there on purpose: 1.5 cores and 8.9 GB must come out as 1 and 8, so the
  // sizes are cut to whole numbers and not rounded.
  const json base = {{"shape", "VM.Standard.E4.Flex"}, {"ocpus", 1.5}, {"ram_gb", 8.9}, {"disk_gb", 50}};
  // Works on a copy, because update() overwrites keys in place and one row's extras would
  // otherwise leak into the next.
  auto with = [&](json extra) {
    json r = base;
    r.update(extra);
    return r;
  };
  struct row {
    json rec;
    double max;
    std::string price, zone;
  };
  // A max of 0 stands for no Max at all and is worded as a coming refusal, not as a limit of
  // $0.00. A free machine leaves the Max out of the sentence altogether.
  const std::vector<row> rows = {
      {with({{"free", true}}), 0, "Price: free (inside the Always Free allowance).\nThe provider chooses the zone.", ""},
      {with({{"estimate_known", true}, {"estimate_usd", 14.6}, {"avoid_zone", "AD-1"}}), 100,
       "Price: $14.60 a month; the fleet's Max is asked about it (projected now $80.25 of $100.00).\n"
       "It is made in a zone other than AD-1.",
       ""},
      {with({{"estimate_known", true}, {"estimate_usd", 14.6}}), 0,
       "Price: $14.60 a month; the fleet's Max is asked about it (no Max is set, so it will be refused).", ""},
      // The amount is stated also without an estimate.
      {with({{"estimate_known", false}, {"estimate_usd", 0}}), 100,
       "Price: $0.00 a month; the fleet's Max is asked about it (projected now $80.25 of $100.00).", ""},
  };
  for (const row& r : rows) {
    // The 80.25 is the amount shown as projected now. It is printed as given: the 14.60 of the new
    // machine is not added to it.
    const std::string t = createControllerText(r.rec, r.max, 80.25);
    // The opening and the size line must stand at the very start; the price may stand anywhere
    // after them, so the rest of the question can be reworded without touching this test.
    EXPECT_TRUE(t.starts_with("Create the controller machine?\n\nSize: VM.Standard.E4.Flex, 1 core(s), 8 GB memory, "
                              "50 GB disk.\n"))
        << t;
    EXPECT_NE(t.find(r.price), std::string::npos) << t;
  }
}

TEST(StandbyTexts, TagsAndTheCreateQuestion) {
  // The match is by exact case: "Blocker" is not "blocker" and gets the neutral tag, as do an
  // unknown word and a null status.
  const std::vector<std::tuple<json, std::string, RGBA>> tags = {
      {"ok", "ok", colGood}, {"warn", "check", colGold}, {"blocker", "BLOCKER", colBad},
      {"Blocker", "info", colDim}, {"note", "info", colDim}, {nullptr, "info", colDim}};
  for (const auto& [status, text, c] : tags) {
    EXPECT_EQ(standbyTag(status).text, text) << status;
    EXPECT_EQ(standbyTag(status).c, c) << status;
  }
  const json plan = {{"shape", "E4"}, {"ocpus", 2}, {"ram_gb", 16}, {"disk_gb", 100}};
  // The extras go into the plan, while max_usd stands beside the plan and not in it, as
  // createStandbyText reads them.
  auto sb = [&](json extra, double max) {
    json p = plan;
    p.update(extra);
    return json{{"plan", p}, {"max_usd", max}};
  };
  const std::vector<std::pair<json, std::string>> rows = {
      {sb({{"estimate_known", false}, {"estimate_usd", 0}}, 100),
       "Price: $0.00 a month, which the fleet's Max ($100.00) allows.\nIt is made in another zone."},
      {sb({{"estimate_known", true}, {"estimate_usd", 42.5}, {"avoid_zones", {"AD-1", "AD-2"}}}, 0),
       "Price: $42.50 a month, which the fleet's Max ($0.00) allows.\nIt is made in a zone other than AD-1 or AD-2."},
  };
  for (const auto& [rec, want] : rows) {
    const std::string t = createStandbyText(rec);
    EXPECT_NE(t.find("Size: E4, 2 core(s), 16 GB memory, 100 GB disk, the edge's size.\n" + want), std::string::npos)
        << t;
  }
}

// The carriage returns and the blank lines at the end must be gone before the last 80 are counted:
// 100 lines leave 21 to 100, whereas counting the blanks would push the start to a later line. A
// blank line between two others stays, and a log of nothing but blanks gives an empty list.
TEST(ControllerTexts, TheConsoleShowsItsLast80LinesAndMachineRowsFallBack) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "\n\n";
  const auto tail = consoleTail(text, 80);
  ASSERT_EQ(tail.size(), 80u);
  EXPECT_EQ(tail.front(), "line 21");
  EXPECT_EQ(tail.back(), "line 100");
  EXPECT_TRUE(consoleTail("\n\n", 80).empty());
  EXPECT_EQ(consoleTail("a\n\nb", 80), (std::vector<std::string>{"a", "", "b"}));

  // Without a state the row says "starting". In the next case gone wins over a state of RUNNING,
  // missing sizes read as 0, and the zone is added at the end because the record has one.
  EXPECT_EQ(ctlMachineLine({{"name", "c"}, {"ocpus", 1.9}, {"ram_gb", 8}}), "c  -  starting  -  1 core(s), 8 GB");
  EXPECT_EQ(ctlMachineLine({{"name", "c"}, {"state", "RUNNING"}, {"gone", true}, {"zone", "AD-2"}}),
            "c  -  gone at the provider  -  0 core(s), 0 GB  -  zone AD-2");
  // A seen_secs of -1 means never heard, but only matters while the agent is offline: online with
  // -1 still reads as reporting. Offline with 0 was heard just now, so it must not fall under "has
  // not reported yet". Only the start is compared, which leaves the wording of the age free.
  const std::vector<std::pair<json, std::string>> agents = {
      {{{"online", false}, {"seen_secs", -1}}, "has not reported yet"},
      {{{"online", true}, {"seen_secs", -1}}, "reporting ("},
      {{{"online", false}, {"seen_secs", 0}}, "not reporting (last heard "},
      {{{"online", true}, {"seen_secs", 9}}, "reporting ("},
  };
  for (const auto& [m, start] : agents) EXPECT_TRUE(agentLine(m).starts_with(start)) << m << agentLine(m);
}

}  // namespace
}  // namespace qm::desk
