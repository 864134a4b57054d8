// The repair window's texts: the public key as a confirmation shows it, the
// orders' bodies from the form's boxes and their questions, an agent's
// answer as lines, and the machine list's options without repeats.
#include "internal/desk/console/fleet/repair.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The rows stand on both sides of the limit: 10 characters stay whole, 11 are cut to 8 and the
// dots. The letter with an umlaut takes two bytes in UTF-8, so ten of them are 20 bytes and a
// count of bytes would wrongly shorten them.
TEST(RepairTools, ShortKeys) {
  struct Case {
    std::string key, want;
  };
  for (const Case& c : {
           Case{"gwZcZ8YaAkfnrv97OhegKoag05Ni+Bo6LfpaEs5KtRk=", "gwZcZ8Ya..."},  // 44 characters
           Case{"0123456789", "0123456789"},                                      // 10: whole
           Case{"0123456789A", "01234567..."},
           Case{"", ""},
           // Characters, not bytes: ten letters with umlauts stay whole.
           Case{"ääääääääää", "ääääääääää"},
           Case{"äääääääääää", "ääääääää..."},
       })
    EXPECT_EQ(shortKey(c.key), c.want) << c.key;
}

TEST(RepairTools, OrderBodiesFromTheBoxes) {
  // The boxes live in one global kit, so the test starts from a new one and puts another in place
  // at its end; its addresses would otherwise reach later tests.
  kit = kitState();
  // The blanks around the texts are there on purpose: the bodies below must hold them trimmed, and
  // the alert address, made of blanks alone, must come out empty.
  kit.setValue("rp.pub", "  KEY= ");
  kit.setValue("rp.endpoint", " 203.0.113.7:51820");
  kit.setValue("rp.allowed", "10.77.0.4/32,10.0.0.69/32 ");
  kit.setValue("rp.hosts", " 10.0.0.69 ");
  kit.setValue("rp.ntfy", "   ");
  kit.setValue("rp.hold", "");
  kit.checks.erase("rp.restart");
  struct Case {
    const char* action;
    json want;
  };
  // Whole bodies are compared, so a box that belongs to another action would fail the row. The
  // diagnosis and the fence must carry nothing but the agent and the action, though all the boxes
  // are filled or set.
  for (const Case& c : {
           Case{"diagnose", {{"agent", "ag-1"}, {"action", "diagnose"}}},
           Case{"db_unfence", {{"agent", "ag-1"}, {"action", "db_unfence"}}},
           Case{"wg_peer_set",
                {{"agent", "ag-1"},
                 {"action", "wg_peer_set"},
                 {"pubkey", "KEY="},
                 {"endpoint", "203.0.113.7:51820"},
                 {"allowed", "10.77.0.4/32,10.0.0.69/32"}}},
           // The check box not drawn yet is off.
           Case{"sql_hosts_set", {{"agent", "ag-1"}, {"action", "sql_hosts_set"}, {"hosts", "10.0.0.69"}, {"restart", false}}},
           // Empty boxes go as empty texts: the agent takes an empty hold as 15.
           Case{"updater_setup", {{"agent", "ag-1"}, {"action", "updater_setup"}, {"ntfy_url", ""}, {"hold_minutes", ""}}},
       })
    EXPECT_EQ(repairBody(c.action, "ag-1"), c.want) << c.action;
  // The same boxes with the check now on: the value must follow the kit at the time of the call.
  kit.setCheck("rp.restart", true);
  EXPECT_EQ(repairBody("sql_hosts_set", "ag-1")["restart"], true);
  kit = kitState();
}

TEST(RepairTools, Questions) {
  // The empty question is what makes the window send a diagnosis without a confirmation.
  EXPECT_EQ(repairQuestion({{"action", "diagnose"}}, "core-a"), "");
  // The key is cut to 8 characters for reading, but the address and the allowed range appear in
  // full, as they are what the user has to compare.
  EXPECT_EQ(repairQuestion({{"action", "wg_peer_set"},
                            {"pubkey", "gwZcZ8YaAkfnrv97OhegKoag05Ni+Bo6LfpaEs5KtRk="},
                            {"endpoint", "203.0.113.7:51820"},
                            {"allowed", "10.77.0.4/32"}},
                           "core-a"),
            "Change the tunnel peer gwZcZ8Ya... on core-a?\n\nIts address becomes 203.0.113.7:51820 and it may carry "
            "10.77.0.4/32. The old settings are kept in a file beside the new ones.");
  // Shared by the next two checks, so that the sentence about the restart is shown to be the only
  // difference between them.
  const std::string point = "Point core-b's programs at 10.0.0.69?\n\nOnly if a writable database is reachable through "
                            "those addresses; otherwise nothing is written.";
  EXPECT_EQ(repairQuestion({{"action", "sql_hosts_set"}, {"hosts", "10.0.0.69"}, {"restart", false}}, "core-b"), point);
  EXPECT_EQ(repairQuestion({{"action", "sql_hosts_set"}, {"hosts", "10.0.0.69"}, {"restart", true}}, "core-b"),
            point + " The world, chat, forum and mail on that machine are restarted.");
  // For the two long questions only the opening is compared, which is where the machine's label is
  // put in.
  EXPECT_TRUE(repairQuestion({{"action", "db_unfence"}}, "core-a").starts_with("Lift the read-only fence of core-a's "
                                                                               "database?\n\n"));
  EXPECT_TRUE(repairQuestion({{"action", "updater_setup"}}, "Home server")
                  .starts_with("Put the independent updater on Home server?\n\n"));
}

TEST(RepairTools, AnswersAndMachineOptions) {
  using lines = std::vector<std::string>;
  // Byte order puts capitals before small letters, hence B, a, b. Numbers and booleans become
  // plain text, and "machine", which stands outside "results", gives no line.
  EXPECT_EQ(repairResultLines({{"results", {{"b", 2}, {"a", "x"}, {"B", true}}}, {"machine", "core-a"}}),
            (lines{"B: true", "a: x", "b: 2"}));
  // An empty object, results of the wrong type and a reply that is not an object at all end the
  // same way, with one line and no exception.
  EXPECT_EQ(repairResultLines({{"results", json::object()}}), lines{"done"});
  EXPECT_EQ(repairResultLines({{"results", "odd"}}), lines{"done"});
  EXPECT_EQ(repairResultLines(json::array()), lines{"done"});

  repairView v;
  v.add("ag-core-a", "core-a");
  v.add("ag-core-a", "core-a again");  // the same agent once
  v.add("", "no agent");
  v.add("spare-box", "");  // listed under its id
  // Four calls leave two options: the repeated agent and the empty id are dropped. The repeat does
  // not rename the first entry either, as the label checked next shows.
  ASSERT_EQ(v.machines.size(), 2u);
  EXPECT_EQ(v.machines[0].t, "core-a");
  EXPECT_EQ(v.machines[1].t, "spare-box");
  EXPECT_EQ(v.labelOf("ag-core-a"), "core-a");
  EXPECT_EQ(v.labelOf("ag-gone"), "ag-gone");  // a choice left from before names itself
}

}  // namespace
}  // namespace qm::desk
