// The server-program box's texts, the minutes of warning, the update-all
// groups, the order without a backup and the world history's words, from
// records as the server sends them (with their gaps and odd values).
#include <gtest/gtest.h>

#include "internal/desk/console/ops/agents.h"
#include "internal/desk/console/ops/history.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(updateTexts, MinutesAreAWholeNumberFrom0To1440) {
  // Both ends of the range are allowed: 1440 is read and 1441 is not. Blanks around the number are
  // dropped, but any text after it spoils the whole answer, so "2 minutes" and "1.5" give no value
  // rather than 2 and 1.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"0", 0},      {" 15 ", 15},          {"1440", 1440}, {"1441", std::nullopt}, {"-1", std::nullopt},
      {"", std::nullopt}, {"ten", std::nullopt}, {"1.5", std::nullopt}, {"2 minutes", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(readMinutes(text), want) << "\"" << text << "\"";
}

TEST(updateTexts, TheVersionLineTrustsOnlyAnOnlineWorld) {
  struct row {
    json rec;
    std::string text;
    RGBA colour;
  };
  // The second record has no update_available and the third has neither versions nor online. A
  // missing flag counts as false and a missing version is written "unknown", so a record with gaps
  // still gets a full line.
  const row cases[] = {
      {{{"running", "1.4"}, {"available", "1.5"}, {"online", true}, {"update_available", true}},
       "Running: 1.4     Available: 1.5     UPDATE AVAILABLE", colGold},
      {{{"running", "1.5"}, {"available", "1.5"}, {"online", true}}, "Running: 1.5     Available: 1.5     up to date",
       colDim},
      // Offline: never "UPDATE AVAILABLE", though the line stays gold.
      {{{"update_available", true}}, "Running: unknown     Available: unknown     (the world is offline: what it runs is not known)",
       colGold},
  };
  for (const row& c : cases) {
    const lineLook l = versionLine(c.rec);
    EXPECT_EQ(l.text, c.text);
    EXPECT_EQ(l.colour, c.colour) << c.text;
  }
}

TEST(updateTexts, TheStateLineByState) {
  const std::int64_t ended = 1772719620000;  // 2026-03-05 14:07 UTC
  struct row {
    json up;
    std::string text;
    RGBA colour;
  };
  // A record without a kind is worded as an update, and one without a note stops after the colon.
  // A state that has no line here ("paused") and an empty record both give an empty text in the
  // dim colour.
  const row cases[] = {
      {{{"state", "done"}, {"ended", ended}}, "The last update finished 2026-03-05 14:07 UTC: ", colDim},
      {{{"state", "failed"}, {"kind", "restart"}, {"ended", ended}, {"note", "no answer"}},
       "The last restart FAILED 2026-03-05 14:07 UTC: no answer", colBad},
      {{{"state", "rolled_back"}, {"ended", ended}, {"note", "old program back"}},
       "The last update was ROLLED BACK 2026-03-05 14:07 UTC: old program back", colBad},
      {{{"state", "cancelled"}, {"kind", "restart"}}, "The last planned update was cancelled.", colDim},
      {{{"state", "paused"}}, "", colDim},
      {json::object(), "", colDim},
  };
  for (const row& c : cases) {
    const lineLook l = stateLine(c.up, ended);
    EXPECT_EQ(l.text, c.text) << c.up.dump();
    EXPECT_EQ(l.colour, c.colour) << c.up.dump();
  }
}

TEST(updateTexts, APlannedOneCountsDownItsWarning) {
  // The moment is passed in, so the countdown is checked against a fixed time, 14:07:00 UTC, and
  // not against the clock of the machine running the test.
  const std::int64_t now = 1772719620000;
  // The start lies 90 s after now, at 14:08:30, within a warning of 2 minutes.
  const json up = {{"state", "warning"}, {"kind", "restart"}, {"start_at", now + 90000}, {"minutes", 2}};
  EXPECT_EQ(stateLine(up, now).text, "A restart is planned: the players were warned, and the restart starts at "
                                     "14:08:30 UTC (in " + fmtDur(90) + ").");
  EXPECT_EQ(stateLine(up, now).colour, colGood);
  json update = up;
  update["kind"] = "update";
  EXPECT_TRUE(stateLine(update, now).text.starts_with("A update is planned: the players were warned, and the update "
                                                      "starts at 14:08:30 UTC"));
  // The share is the part of the warning that has passed: 120 s in all less the 90 s left makes 30
  // s, and 30 / 120 = 0.25.
  EXPECT_DOUBLE_EQ(*warningShare(up, now), 0.25);
  EXPECT_DOUBLE_EQ(*warningShare(up, now + 200000), 1.0);  // past its start: 0 s left
  // This moment is 110 s after the start. The time left stays at 0 and does not turn negative in
  // the text, just as the share stays at 1.0.
  EXPECT_NE(stateLine(up, now + 200000).text.find("(in " + fmtDur(0) + ")"), std::string::npos);
  // A warning of 0 minutes has no meter.
  EXPECT_FALSE(warningShare({{"state", "warning"}, {"start_at", now}, {"minutes", 0}}, now));
}

TEST(updateTexts, TheRunningUpdateAndTheAgent) {
  // The percentage is held within 0 to 100 whatever the record says: 140.7 is shown as 100% and -3
  // as 0%. Without a phase the line says "Working", and without a kind it speaks of an update.
  EXPECT_EQ(updatingLine({{"pct", 140.7}, {"phase", "copying"}}), "Updating: 100%  -  copying");
  EXPECT_EQ(updatingLine({{"kind", "restart"}, {"pct", -3}}), "Restarting: 0%  -  Working");
  // Zero and a negative number mean different things: 0 is an agent seen just now, -1 one that has
  // not been seen. A record without the field is read as 0, so it looks like the first case.
  EXPECT_EQ(agentAge({{"agent_seen_secs", 0}}), fmtDur(0) + " ago");
  EXPECT_EQ(agentAge({{"agent_seen_secs", -1}}), "not since this server started");
  EXPECT_EQ(agentAge(json::object()), fmtDur(0) + " ago");

  // With no agent_info the version alone decides the text: version 3 gets the explanation why
  // there is no health report, while version 7 gets an empty line.
  EXPECT_EQ(machineLine({{"agent_version", 3}}),
            "The machine's agent is version 3: it does not report its machine's health or its log. The next update "
            "that reaches it brings the newer agent.");
  EXPECT_EQ(machineLine({{"agent_version", 7}}), "");
  // The values inside agent_info come as strings, even the numbers. The uptime is in seconds and
  // goes through the same duration text as the other ages.
  EXPECT_EQ(machineLine({{"agent_version", 6},
                         {"agent_info", {{"up", "3600"}, {"load", "0.4"}, {"disk_mb", "900"}, {"mem_mb", "12"}, {"done", "x"}}}}),
            "The machine: agent version 6, machine up " + fmtDur(3600) +
                ", load 0.4, disk free 900 MB, memory free 12 MB, last order done x.");
  // An uptime that is no whole number is left out, as is a version of 0.
  EXPECT_EQ(machineLine({{"agent_info", {{"up", "1h"}, {"load", "2"}}}}), "The machine: load 2.");
}

TEST(updateTexts, TheTrailAndTheLogNewestFirst) {
  // 45 steps, one second apart, from 14:07:00 to 14:07:44. The list keeps the 30 newest, so it
  // runs from step 44 down to step 15 (45 - 30 = 15) and the oldest 15 steps are dropped.
  json trail = json::array();
  for (int i = 0; i < 45; ++i) trail.push_back({{"at", 1772719620000 + i * 1000}, {"text", "step " + std::to_string(i)}});
  const auto lines = trailLines({{"trail", trail}});
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "14:07:44  step 44");
  EXPECT_EQ(lines.back(), "14:07:15  step 15");

  // Each line ends in a line break and one more is added below. Those at the end must not count as
  // empty log lines, so ten lines are expected, not eleven or twelve.
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "line " + std::to_string(i) + "\n";
  const auto log = logLines({{"text", text + "\n"}});
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log.front(), "line 10");
  EXPECT_EQ(log.back(), "line 1");
  EXPECT_TRUE(logLines({{"text", "\n\n"}}).empty());
  EXPECT_EQ(utcDateSeconds(1772719629000), "2026-03-05 14:07:09");
}

TEST(updateTexts, TheQuestionsAndTheOrdersOutcome) {
  // The flag tells whether there is a newer program to bring. When it is false, a last paragraph
  // says that the update only restarts the world with the program it already has.
  EXPECT_EQ(updateAskText("Aldermoor", true).find("The world already runs"), std::string::npos);
  EXPECT_TRUE(updateAskText("Aldermoor", false)
                  .ends_with("\n\nThe world already runs the program this server has: updating it again restarts it "
                             "with the same program."));
  EXPECT_TRUE(restartAskText("Aldermoor").starts_with("Restart the world \"Aldermoor\"?\n\n"));

  struct row {
    const char* path;
    int minutes;
    const char* done;
  };
  // The verb comes from the end of the path, so a bare "/restart" and a full API path give the
  // same word. The minutes choose the rest: above 0 the order is "planned" with its warning, at 0
  // it is "ordered" and starts now.
  const row cases[] = {
      {"/update", 5, "Update of Aldermoor planned: the players were warned, it starts in 5 minute(s)."},
      {"/restart", 1, "Restart of Aldermoor planned: the players were warned, it starts in 1 minute(s)."},
      {"/api/admin/worlds/w1/update", 0, "Update of Aldermoor ordered: the world restarts now."},
      {"/api/admin/worlds/w1/restart", 0, "Restart of Aldermoor ordered: the world restarts now."},
  };
  for (const row& c : cases) {
    EXPECT_EQ(orderDoneText(c.path, "Aldermoor", c.minutes), c.done);
  }
}

TEST(updateTexts, UpdateAllGroupsTheWorlds) {
  // One record for each way through pickUpdateAll. w1 is taken; w9 is taken too, without being
  // managed, and shows its id for want of a name. w3 and w4 are managed but not supported, with
  // and without a reason. w2 has no update, w7 is neither supported nor managed, and the bare 7 is
  // no record, so these three appear in neither group.
  const json reply = {{"worlds",
                       {{{"world", "w1"}, {"name", "Aldermoor"}, {"managed", true}, {"supported", true}, {"update_available", true}},
                        {{"world", "w9"}, {"supported", true}, {"update_available", true}},
                        {{"world", "w3"}, {"name", "Cindervale"}, {"managed", true}, {"update_available", true}, {"reason", "too old"}},
                        {{"world", "w4"}, {"name", "Duskmere"}, {"managed", true}, {"update_available", true}},
                        {{"world", "w2"}, {"name", "Brightfen"}, {"managed", true}, {"supported", true}},
                        {{"world", "w7"}, {"name", "Glimmerholt"}, {"update_available", true}},
                        7}}};
  const updateAllPick pick = pickUpdateAll(reply);
  // Both groups keep the order of the reply; nothing is sorted by name or id.
  EXPECT_EQ(pick.in, (std::vector<std::string>{"Aldermoor", "w9"}));
  EXPECT_EQ(pick.out, (std::vector<std::string>{"Cindervale: too old", "Duskmere"}));
  EXPECT_EQ(updateAllAskText(pick),
            "Update 2 world(s), one at a time?\n\nAldermoor\nw9\n\nNot included (cannot take it now): \nCindervale: too "
            "old\nDuskmere\n\nThe players of every world are warned in the Help chat. The first world restarts when "
            "the warning is over; the next one starts when the last one is back. The first world that does not come "
            "up stops the rest.");
  // The pick is written as its two lists, first the worlds that take the update, then those left
  // out. With both empty, as in the next check, the text is the first sentence alone.
  EXPECT_EQ(updateAllNoneText({{}, {"Duskmere"}}),
            "No world has an update that its machine can take.\n\nThese worlds have one, but cannot take it "
            "now:\nDuskmere");
  EXPECT_EQ(updateAllNoneText({}), "No world has an update that its machine can take.");
  EXPECT_TRUE(updateAllAskText({{"Aldermoor"}, {}}).find("Not included") == std::string::npos);
}

TEST(updateTexts, WithoutABackup) {
  // A reason needs at least five characters once the blanks around it are gone. Characters are
  // counted, not bytes: "äöüß" takes 8 bytes in UTF-8 but is only four characters, so it is
  // refused, and the added "é" makes it five.
  const std::pair<const char*, bool> reasons[] = {
      {"abcd", false}, {"  abcd  ", false}, {"abcde", true}, {"äöüß", false}, {"äöüßé", true}, {"", false},
  };
  for (const auto& [r, ok] : reasons) EXPECT_EQ(noBackupReasonOk(r), ok) << r;
  EXPECT_TRUE(noBackupWarning("Aldermoor", "restart").starts_with("RESTART \"Aldermoor\" WITHOUT A BACKUP?\n\n"));
  EXPECT_TRUE(noBackupWarning("Aldermoor", "update").starts_with("UPDATE \"Aldermoor\" WITHOUT A BACKUP?\n\n"));
}

TEST(historyWords, HowAWorldEnded) {
  // A known end wins over the running flag, as the first row shows. An unknown end such as
  // "retired" falls back on that flag, and values of the wrong type (3, "yes") count as missing.
  const std::pair<json, const char*> cases[] = {
      {{{"end", "reset"}, {"running", true}}, "reset (a new world on the old hardware)"},
      {{{"end", "removed"}}, "server removed"},
      {{{"running", true}}, "running"},
      {{{"end", "retired"}, {"running", false}}, "ended"},
      {json::object(), "ended"},
      {{{"end", 3}, {"running", "yes"}}, "ended"},
  };
  for (const auto& [w, want] : cases) EXPECT_EQ(historyEnd(w), want) << w.dump();
}

TEST(historyWords, ThePageLeavesOutWhatTheRecordLacks) {
  // A running world: no end rows, no speed, no rules.
  auto rows = historyRows({{"id", 7}, {"name", "A"}, {"shut_down_ms", 0}, {"end", "reset"}, {"speed", 0},
                           {"rules_version", 0}, {"peak_players", 12345}, {"days", 3}});
  std::vector<std::string> keys;
  for (const auto& [k, v] : rows) keys.push_back(k);
  // Created and Launched keep their rows although the record has neither moment. The end "reset"
  // is in the record but gets no row while shut_down_ms is 0.
  EXPECT_EQ(keys, (std::vector<std::string>{"World id", "Created", "Launched", "Days it lived", "Most players",
                                            "Players at the end (last known)"}));
  EXPECT_EQ(rows[0].second, "7");
  EXPECT_EQ(rows[4].second, "12,345");

  // A world that has shut down gets its end rows ahead of the player figures, so the positions
  // move: index 4 was "Most players" above and is "How it ended" here.
  rows = historyRows({{"shut_down_ms", 1759276800000}, {"end", "removed"}, {"ended_by", "sigrid"}, {"speed", 3},
                      {"rules_version", 3}, {"rules_revision", 2}, {"rules_base_version", 4}, {"rules_custom", true}});
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[4], (std::pair<std::string, std::string>{"How it ended", "server removed"}));
  EXPECT_EQ(rows[5].second, "sigrid");
  EXPECT_EQ(rows[8].second, "x3");
  EXPECT_EQ(rows[11].second,
            "made from standard version 3, revision 2 (the standard was at version 4); different from the standard");

  EXPECT_TRUE(historyMachineRows({{"machine", json::object()}}).empty());
  EXPECT_TRUE(historyMachineRows(json::object()).empty());
  // Once the machine has something to show, all four rows appear and a missing value is written
  // "-". The vCPU count is cut, not rounded: 2.9 becomes 2.
  const auto m = historyMachineRows({{"machine", {{"shape", "E4"}, {"vcpu", 2.9}, {"ram_gb", 8}, {"disk_gb", 100}}}});
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].second, "-");
  EXPECT_EQ(m[1].second, "E4");
  EXPECT_EQ(m[2].second, "2 vCPU, 8 GB memory, 100 GB disk");
  EXPECT_EQ(m[3].second, "-");
  EXPECT_EQ(historyMachineRows({{"machine", {{"ip", "203.0.113.4"}, {"machine_id", "m1"}}}}).back().second, "m1");
}

// The room's periodic reads ask again on their own period after failed
// replies too: no wait grows with the failures.
TEST(opsPolls, AFailedReadIsAskedAgainOnItsPeriod) {
  // The pollers are tested where the views keep them, with the periods set there. The rows below
  // hold references to them, so these three objects must outlive the table.
  updateTab u;
  serversTab sv;
  agentsView ag;
  const struct {
    const char* what;
    poller& p;
    std::chrono::milliseconds period;
  } rows[] = {
      {"a world's server program", u.rec, std::chrono::seconds(2)},
      {"every world's server program", u.lst, std::chrono::seconds(2)},
      {"the Servers overview", sv.ov, std::chrono::seconds(5)},
      {"the machine agents", ag.list, std::chrono::seconds(20)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Time is only added to this value, never waited for, so 20-second periods cost the test
    // nothing.
    auto at = poller::clock::now();
    for (int i = 0; i < 4; ++i) {
      at += r.period;
      ASSERT_TRUE(r.p.due(at, "k"));
      // The value begin returns is handed to accept, which ties the reply to its request; false
      // marks that reply as failed.
      r.p.accept(r.p.begin(at, "k"), false);
      // One millisecond before the period is over the read must not be due yet. Together with the
      // check at the top of the next round this pins the wait to exactly one period, after the
      // first failure as after the fourth.
      EXPECT_FALSE(r.p.due(at + r.period - std::chrono::milliseconds(1), "k"));
    }
    EXPECT_TRUE(r.p.due(at + r.period, "k"));
  }
}

}  // namespace
}  // namespace qm::desk
