// The master tab's world list and results, the lost players of a copy from
// the master and the eligibility texts, from the replies' JSON alone.
#include "internal/desk/console/items/master.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// One parsed list feeds the whole test: dlmTicked and dlmResultLine both get their ids, order and
// names from what dlmWorlds made of the reply.
TEST(dailyMaster, TheWorldListReadsLooselyAndTicksInListOrder) {
  const json worlds = json::parse(R"([
    {"id": "w1", "name": "Aldermoor", "online": true, "known": true, "on": true, "same": false},
    {"id": 7, "name": "", "online": "yes", "known": 1},
    "not a world",
    {"id": "w3", "name": "Cindervale", "online": true, "known": false}
  ])");
  const auto list = dlmWorlds(worlds);
  // Four entries give three worlds, because the plain string is skipped and does not become an
  // empty world.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "w1");
  EXPECT_TRUE(list[0].online && list[0].known && list[0].on && !list[0].same);
  EXPECT_EQ(list[1].id, "7") << "a number id reads as its text";
  EXPECT_EQ(dlmLabel(list[1]), "7") << "a world without a name goes by its id";
  EXPECT_FALSE(list[1].online || list[1].known) << "only JSON true counts";
  EXPECT_TRUE(dlmWorlds(json::object()).empty());

  // The ticks live in the shared kit, so they are cleared before and after: one left over would
  // change what this or a later test reads.
  kit.checks.clear();
  kit.setCheck(dlWorldTick("w3"), true);
  kit.setCheck(dlWorldTick("w1"), true);
  kit.setCheck(dlWorldTick("7"), false);
  // w3 was ticked before w1, yet w1 is expected first, and "7" has an entry that is false and so
  // stays out.
  EXPECT_EQ(dlmTicked(list), (std::vector<std::string>{"w1", "w3"}));
  EXPECT_EQ(dlWorldTick("w1"), "dlm.w.w1");
  kit.checks.clear();

  // The second case shows the id because world 7 has an empty name, the third because w9 is not in
  // the list at all. Its ok is the text "true", which does not count as success.
  struct Case {
    json entry;
    const char* text;
    bool ok;
  } cases[] = {
      {{{"id", "w1"}, {"ok", true}}, "Aldermoor: copied", true},
      {{{"id", "7"}, {"ok", false}, {"error", "The world did not answer."}}, "7: The world did not answer.", false},
      {{{"id", "w9"}, {"ok", "true"}, {"error", "There is no such world."}}, "w9: There is no such world.", false},
  };
  for (const auto& c : cases) {
    const dlmResult r = dlmResultLine(list, c.entry);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
  }
  EXPECT_EQ(dlmCopyQuestion(2).substr(0, 37), "Copy the saved master into 2 world(s)");
}

TEST(dailyMaster, ACopyFromTheMasterNamesThePlayersOnChainsItLacks) {
  const json world = json::parse(R"({"chains": [
    {"id": "old", "name": "Old"}, {"id": "spring", "name": "Spring"},
    {"id": "welcome", "name": "Welcome"}, {"id": "empty", "name": "Empty"}]})");
  const json master = json::parse(R"({"chains": [{"id": "welcome"}, {"id": "weekly"}]})");
  // Only "welcome" is on both sides. In the first case the lost players are 12 + 3 = 15, with the
  // count given as text read too; "Empty" is lost as well but has no players, so it is not named.
  // A master without a chains key loses every chain that has players.
  struct Case {
    const char* name;
    json onChain;
    json master;
    std::int64_t players;
    std::vector<std::string> names;
  } cases[] = {
      {"two chains lost", {{"old", 12}, {"spring", "3"}, {"welcome", 40}, {"empty", 0}}, master, 15, {"Old", "Spring"}},
      {"every chain kept", {{"welcome", 40}}, master, 0, {}},
      {"no counts", nullptr, master, 0, {}},
      {"a master without chains", {{"welcome", 2}}, json::object(), 2, {"Welcome"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const dlLost lost = dlLostPlayers(world, c.onChain, c.master);
    EXPECT_EQ(lost.players, c.players);
    EXPECT_EQ(lost.names, c.names);
  }
  EXPECT_EQ(dlCopyNote(dlLostPlayers(world, cases[0].onChain, master)),
            "Copied from the master: not saved yet. Change what you need, then Save. 15 players are on chains the "
            "master does not have (Old, Spring): they are taken off them when you Save.");
  // A default dlLost has no players, and then the sentence about players is left out altogether.
  EXPECT_EQ(dlCopyNote({}), "Copied from the master: not saved yet. Change what you need, then Save.");
}

TEST(dailyMaster, EligibilityTextsTakeTheCountsAndZeroForMissingOnes) {
  // Counts are read loosely: 2.9 is cut to 2 and not rounded to 3, the text "2" counts as 2, and
  // the absent on-it count becomes 0.
  const dlEligible e = dlEligibleOf(json::parse(R"({"eligible": {"members": 5, "cleared": 2, "ready": 2.9, "waiting": "2"}})"));
  EXPECT_EQ(e.members, 5);
  EXPECT_EQ(e.ready, 2);
  EXPECT_EQ(e.waiting, 2);
  EXPECT_EQ(e.onIt, 0);
  // With no counts at all the question still prints each of its lines, with 0 in it.
  const dlEligible none = dlEligibleOf(json::object());
  EXPECT_EQ(dlEligibleQuestion("Spring", none),
            "Make the existing players eligible for \"Spring\"?\n\n0 players are in this world.\n0 of them completed it "
            "or were taken off it: that is forgotten.\n0 are on no running chain: they start it at their next first "
            "visit of a game day.\n0 are on another running chain: not moved, they take it when theirs is over.\n0 are "
            "on it already.\n\nNothing is given at once and nothing that was claimed is touched.");
  EXPECT_EQ(dlEligibleDone("Spring", e),
            "Done: the existing players are eligible for \"Spring\" (2 forgot that they had completed it or been taken "
            "off it, 2 start it at their next visit, 2 take it after their running chain).");
}

}  // namespace
}  // namespace qm::desk
