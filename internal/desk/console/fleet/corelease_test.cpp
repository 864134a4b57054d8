// The texts of the pair's readiness check, the record's recovery and the
// writer lease: seconds of milliseconds, the readiness lines' prefixes (only
// "fail", "warn" and "unknown" read as not passed), the recovery's path and
// refusal, and each machine's lease line with its colour.
#include "internal/desk/console/fleet/corelines.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "internal/desk/kit/kit.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Feeds hand-built numbers and json to the functions that word the pair's checks and lease, and
// compares the exact text and, for the coloured lines, often the colour, with no console, peer or
// screen involved. Cases that differ only in their input sit in tables, and a loop runs the rows,
// streaming the row's input or its "what" into the failure message. The tests share no state and
// can run in any order. A change of wording, spacing or rounding in those functions has to be made
// here too.
TEST(coreLeaseTest, MillisecondsAsSeconds) {
  struct c {
    std::int64_t ms;
    const char* text;
  };
  // Whole seconds print without a decimal, anything else with one. Whether they are whole is
  // decided before rounding: 1000 gives "1 s", but 999 is rounded up and keeps its decimal, "1.0
  // s".
  for (const c& t : {c{5000, "5 s"}, c{1500, "1.5 s"}, c{300, "0.3 s"}, c{0, "0 s"}, c{60000, "60 s"},
                     c{1000, "1 s"}, c{999, "1.0 s"}, c{-1500, "-1.5 s"}})
    EXPECT_EQ(msText(t.ms), t.text) << t.ms;
}

TEST(coreLeaseTest, ReadinessLinesByStatus) {
  struct c {
    const char* what;
    json check;
    std::vector<std::pair<std::string, RGBA>> lines;
  };
  const json base = {{"label", "Mail"}, {"detail", "relay"}};
  // Merges a row's fields into a copy of base, so base stays without a status for the next row and
  // each row states only what differs.
  auto with = [&](json extra) {
    json j = base;
    j.update(extra);
    return j;
  };
  // Six spaces are as wide as the prefixes "FAIL  ", "check " and "?     ", which sets the fix
  // under the label in a fixed-width font.
  const std::string fix = "      To fix: ask";
  for (const c& t : {
           c{"ok hides its fix", with({{"status", "ok"}, {"fix", "ask"}}), {{"ok   Mail: relay", colGood}}},
           c{"fail", with({{"status", "fail"}, {"fix", "ask"}}), {{"FAIL  Mail: relay", colBad}, {fix, colDim}}},
           c{"warn", with({{"status", "warn"}, {"fix", "ask"}}), {{"check Mail: relay", colDim}, {fix, colDim}}},
           c{"warn without a fix", with({{"status", "warn"}}), {{"check Mail: relay", colDim}}},
           c{"unknown", with({{"status", "unknown"}, {"fix", "ask"}}), {{"?     Mail: relay", colDim}, {fix, colDim}}},
           c{"a word it does not know", with({{"status", "skipped"}}), {{"ok   Mail: relay", colGood}}},
           c{"the word in capitals, with a fix", with({{"status", "OK"}, {"fix", "ask"}}),
             {{"ok   Mail: relay", colGood}, {fix, colDim}}},
           c{"no status", with(json::object()), {{"ok   Mail: relay", colGood}}},
           c{"a status that is not text", with({{"status", 1}}), {{"ok   Mail: relay", colGood}}},
           c{"not an object", json("x"), {{"ok   : ", colGood}}},
       }) {
    const std::vector<verdict> got = readinessLines(t.check);
    // Must stop the test on a mismatch: the loop below indexes t.lines by got's length and would
    // read past its end if got were longer.
    ASSERT_EQ(got.size(), t.lines.size()) << t.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, t.lines[i].first) << t.what;
      EXPECT_TRUE(got[i].c == t.lines[i].second) << t.what;
    }
  }
}

TEST(coreLeaseTest, ReadinessVerdicts) {
  // Empty checks are enough, because the verdict takes only their number from the array and does
  // not look into them.
  const json three = json::array({json::object(), json::object(), json::object()});
  verdict v = readinessVerdict({{"ready", true}, {"warns", 0}, {"checks", three}});
  EXPECT_EQ(v.text, "READY: all 3 checks pass.");
  EXPECT_TRUE(v.c == colGood);
  // The count is cut, not rounded: 2.9 warnings read as 2. Any count left above zero replaces the
  // green verdict with the dim one.
  v = readinessVerdict({{"ready", true}, {"warns", 2.9}, {"checks", three}});
  EXPECT_EQ(v.text, "Ready, with 2 thing(s) to look at (below).");
  EXPECT_TRUE(v.c == colDim);
  // "ready" alone decides against the pair: with no failure counted and no "checks" at all it is
  // still NOT READY.
  v = readinessVerdict({{"ready", false}, {"fails", 0}});
  EXPECT_EQ(v.text, "NOT READY: 0 check(s) fail. A takeover would not work as it should.");
  EXPECT_TRUE(v.c == colBad);
  // The text "true" is not the boolean true, so an answer of the wrong type never reads as ready.
  EXPECT_EQ(readinessVerdict({{"ready", "true"}, {"fails", 1}}).text.substr(0, 9), "NOT READY");
}

TEST(coreLeaseTest, RecoveryPathAndRefusal) {
  EXPECT_EQ(recoverPath(""), "/api/admin/corepair/recover");
  EXPECT_EQ(recoverPath("ag-core-a"), "/api/admin/corepair/recover?edge_agent=ag-core-a");
  // The id is percent-encoded; a bare "&" would end the value and start a second query parameter.
  EXPECT_EQ(recoverPath("ag x&y=z"), "/api/admin/corepair/recover?edge_agent=ag%20x%26y%3Dz");

  const std::string two = recoverRefusal(
      {{"ok", false},
       {"reason", "It cannot tell."},
       {"candidates",
        {{{"name", "core-a"}, {"agent_id", "ag-a"}, {"state", "stopped"}},
         {{"name", "core-b"}, {"agent_id", "ag-b"}, {"state", "running"}}}}});
  EXPECT_EQ(two,
            "The repair cannot go on: It cannot tell.\n\nThe machines it could be (type the agent id above and ask "
            "again):\n  core-a  -  agent id ag-a  -  stopped\n  core-b  -  agent id ag-b  -  running");
  // Two breaks follow the reason, leaving a blank line, one follows the heading and one parts the
  // two machines. None trails at the end.
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 4);  // five lines
  // An empty list drops the heading as well, so nobody is asked for an id that would not help.
  EXPECT_EQ(recoverRefusal({{"reason", "Nothing to repair."}, {"candidates", json::array()}}),
            "The repair cannot go on: Nothing to repair.");
  // A null answer must give an empty reason, not throw.
  EXPECT_EQ(recoverRefusal(json()), "The repair cannot go on: ");
  // The full stop after the summary is added by the function, not taken from the answer.
  EXPECT_TRUE(recoverQuestion({{"summary", "It will"}}).starts_with("Repair the pair's record?\n\nIt will.\n\nNothing"));
}

TEST(coreLeaseTest, LeaseModeLines) {
  verdict v = leaseModeLine({{"mode", "on"}, {"lease_ms", 5000}, {"interval_ms", 1500}});
  EXPECT_EQ(v.text, "On: lease 5 s, renewed every 1.5 s.");
  EXPECT_TRUE(v.c == colGood);
  // The fraction of a millisecond is cut before the text is made: 4000.7 becomes 4000, hence "4
  // s". Rounded up to 4001 it would no longer be whole seconds.
  v = leaseModeLine({{"mode", "shadow"}, {"lease_ms", 4000.7}, {"interval_ms", 300}});
  EXPECT_EQ(v.text, "Shadow: lease 4 s, renewed every 0.3 s. Nothing is stopped or promoted.");
  EXPECT_TRUE(v.c == colText);
  // The last entry is null, not an empty object; nlohmann's value() throws on null, so both
  // functions have to cope with it before reading a field.
  for (const json& off : {json{{"mode", ""}, {"lease_ms", 5000}}, json{{"mode", "off"}}, json::object(), json()}) {
    EXPECT_EQ(leaseModeLine(off).text, "Off.") << off.dump();
    EXPECT_TRUE(leaseModeLine(off).c == colDim);
    EXPECT_EQ(leaseMode(off), "off");
  }
}

TEST(coreLeaseTest, LeaseMachineLines) {
  struct c {
    const char* what;
    json machine;
    std::vector<std::pair<std::string, RGBA>> lines;
  };
  // Epoch 0 leaves out the whole epoch part, while a real epoch without a holder reads "held by
  // nobody". FENCED takes the place of the words about holding the lease, even with may_write
  // true. A replica gets no such words, since not holding the lease is normal for it. Unreachable
  // voters add lines in key order, a before c although c is written first, because a json object
  // sorts its keys; the machine's own line keeps its colour.
  for (const c& t : {
           c{"no report, named by its voter", {{"voter", "b"}, {"status", json::object()}},
             {{"voter b: does not report the lease.", colDim}}},
           c{"a voter id that is a number", {{"voter", 3}}, {{"voter 3: does not report the lease.", colDim}}},
           c{"no role, no epoch", {{"name", "core-b"}, {"status", {{"role", ""}, {"epoch", 0}}}},
             {{"core-b: ?", colText}}},
           c{"a writer holding the lease",
             {{"name", "core-a"}, {"status", {{"role", "writer"}, {"epoch", 4}, {"holder", "core-a"}, {"may_write", true}, {"last", "renewed"}}}},
             {{"core-a: writer, epoch 4 held by core-a, holds the lease. Last: renewed", colText}}},
           c{"fenced whatever may_write says",
             {{"name", "core-a"}, {"status", {{"role", "writer"}, {"fenced", true}, {"may_write", true}}}},
             {{"core-a: writer, FENCED (the database refuses writes)", colBad}}},
           c{"a writer without the lease",
             {{"name", "core-a"}, {"status", {{"role", "writer"}, {"epoch", 2}}}},
             {{"core-a: writer, epoch 2 held by nobody, does NOT hold the lease", colBad}}},
           c{"what it would do",
             {{"name", "core-b"}, {"status", {{"role", "replica"}, {"would", "promote its database"}}}},
             {{"core-b: replica. Would: promote its database", colBad}}},
           c{"voters it cannot reach",
             {{"name", "core-b"}, {"status", {{"role", "replica"}, {"reach", {{"c", "timed out"}, {"a", "refused"}, {"b", "ok"}}}}}},
             {{"core-b: replica", colText}, {"   cannot reach voter a: refused", colBad},
              {"   cannot reach voter c: timed out", colBad}}},
           c{"reach ok or empty", {{"name", "x"}, {"status", {{"role", "r"}, {"reach", {{"a", "ok"}, {"b", ""}}}}}},
             {{"x: r", colText}}},
       }) {
    const std::vector<verdict> got = leaseMachineLines(t.machine);
    ASSERT_EQ(got.size(), t.lines.size()) << t.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, t.lines[i].first) << t.what;
      EXPECT_TRUE(got[i].c == t.lines[i].second) << t.what;
    }
  }
}

}  // namespace
}  // namespace qm::desk
