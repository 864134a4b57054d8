// The master tab and what moves between the master and a world, against the
// local peer: the built-in setup put in the editor with nothing sent, the
// master saved and copied into ticked worlds with one world not answering;
// a world's editor copied from the master with the players it would lose;
// eligibility from the dry run to the done text, an answer that lands after
// a world switch taken, a late copy's failure shown and its success
// copied nowhere, a question left open closed by a world switch; an
// answer without a setup asked for once; and the world moderator refused
// the master.
#include <gtest/gtest.h>

#include "internal/desk/console/items/items_testing.h"
#include "internal/desk/console/items/master.h"
#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class masterTest : public testing::itemsPeerTest {
 protected:
  dailyMasterTab& tab() { return *console().dailyM; }
  void openMaster() {
    console().openTab(tabDailyMaster);
    ASSERT_TRUE(idle());
    frame();
  }
  void press(const std::string& note) { pressIn("dailymaster.tab", note); }
  void shotAs(const char* name) { shot((std::string("console/items/") + name).c_str()); }
  // The world's daily pop-up, loaded.
  dailyEditor& openDaily(const std::string& world) {
    openWorld(world);
    pressIn("w.det", "w.tool.daily");
    EXPECT_TRUE(idle());
    frame();
    EXPECT_TRUE(idle());
    return *worlds().dl;
  }
  json lastWrite() {
    const json w = writes();
    return w.is_array() && !w.empty() ? w.back() : json();
  }
};

TEST_F(masterTest, TheBuiltInSetupIsOnlyStoredBySaveAndTheSavedMasterIsCopiedIntoTickedWorlds) {
  asSigrid();
  openMaster();
  dailyEditor& ed = tab().ed;
  ASSERT_TRUE(ed.loaded) << ed.err;
  EXPECT_TRUE(ed.master);
  ASSERT_EQ(ed.chains.size(), 3u);
  const auto listed = dlmWorlds(ed.kept("worlds"));
  ASSERT_FALSE(listed.empty());
  kit.scroll("dailymaster.tab").y = 0;
  frame();
  shotAs("master");

  // "Reset to built-in" fills the editor and sends nothing; while it is
  // unsaved the copy stays off even with a world ticked.
  const std::size_t before = writes().size();
  press("dl.builtin");
  frame();
  EXPECT_EQ(writes().size(), before);
  ASSERT_EQ(ed.chains.size(), 1u);
  EXPECT_EQ(ed.chains[0].ID, "daily");
  EXPECT_TRUE(ed.dirty);
  press("Aldermoor");
  press("Cindervale");
  ASSERT_TRUE(kit.checks[dlWorldTick("w3")]) << "a world's label ticks it";
  press("dlm.copy");
  EXPECT_FALSE(kit.modal) << "no copy of a master with unsaved changes";

  press("dl.save");
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(ed.msg, "The master was saved.");
  EXPECT_FALSE(ed.dirty);
  json w = lastWrite();
  EXPECT_EQ(w["path"], "/api/admin/daily/defaults");
  EXPECT_EQ(w["body"]["setup"]["on"], false);
  EXPECT_EQ(w["body"]["setup"]["chains"][0]["id"], "daily");

  press("dlm.copy");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.substr(0, 38), "Copy the saved master into 2 world(s)?");
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Copy");
  confirmModal();
  frame();
  EXPECT_EQ(lastWrite()["body"], json({{"worlds", {"w1", "w3"}}})) << "the ticked ids in the list's order";
  ASSERT_EQ(tab().results.size(), 2u);
  EXPECT_EQ(dlmResultLine(listed, tab().results[0]).text, "Aldermoor: copied");
  const dlmResult refused = dlmResultLine(listed, tab().results[1]);
  EXPECT_EQ(refused.text, "Cindervale: The world did not answer.");
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(tab().applyMsg.empty());

  // The master was loaded again: its tags show the copy; the ticks stay.
  ASSERT_TRUE(ed.loaded);
  for (const dlmWorld& x : dlmWorlds(ed.kept("worlds")))
    if (x.id == "w1") {
      EXPECT_TRUE(x.same);
    }
  EXPECT_TRUE(kit.checks[dlWorldTick("w1")]);
  kit.scroll("dailymaster.tab").y = 1e6;  // the pane holds it at its end
  frame();
  frame();
  shotAs("master-copied");
  // One line per result: the copied world in green, the refused one in red.
  const rect good = boxOf("Aldermoor: copied"), bad = boxOf("Cindervale: The world did not answer.");
  ASSERT_GT(good.w, 0);
  ASSERT_GT(bad.w, 0);
  EXPECT_GT(pixels(good, colGood), 5);
  EXPECT_EQ(pixels(good, colBad), 0);
  EXPECT_GT(pixels(bad, colBad), 5);
  EXPECT_EQ(pixels(bad, colGood), 0);
  shotAs("master-results");
}

TEST_F(masterTest, AWorldCopiedFromTheMasterKeepsItsSwitchAndNamesThePlayersItWouldLose) {
  asSigrid();
  dailyEditor& ed = openDaily("w1");
  ASSERT_TRUE(ed.loaded) << ed.err;
  ASSERT_FALSE(ed.on);
  kit.setCheck("dl.on", true);  // ticked, not saved
  frame();
  // A master that cannot be read leaves the world's chains as they are.
  script({{"path", "/api/admin/daily/defaults"}, {"method", "GET"}, {"answer", "unavailable"}});
  pressIn("gp.w.daily", "dl.copy");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(ed.bad);
  EXPECT_FALSE(ed.msg.empty());
  EXPECT_TRUE(ed.copyNote.empty());
  ASSERT_EQ(ed.chains.size(), 2u);
  EXPECT_TRUE(ed.chains[0].saved);
  EXPECT_FALSE(ed.busy);

  const std::size_t before = writes().size();
  pressIn("gp.w.daily", "dl.copy");
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(writes().size(), before) << "nothing is sent until Save";
  EXPECT_EQ(ed.copyNote,
            "Copied from the master: not saved yet. Change what you need, then Save. 5 players are on chains the "
            "master does not have (Veterans): they are taken off them when you Save.");
  EXPECT_TRUE(ed.on);
  EXPECT_TRUE(kit.checks["dl.on"]);
  ASSERT_EQ(ed.chains.size(), 3u);
  for (const dlChain& c : ed.chains) EXPECT_FALSE(c.saved) << c.ID;
  EXPECT_EQ(ed.away, 14);
  EXPECT_TRUE(ed.dirty);
  kit.scroll("gp.w.daily").y = 0;
  frame();
  shotAs("copy-note");

  pressIn("gp.w.daily", "dl.save");
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(ed.msg, "The daily rewards were saved.");
  EXPECT_TRUE(ed.copyNote.empty());
  EXPECT_EQ(lastWrite()["body"]["setup"]["on"], true);
  EXPECT_EQ(ed.same, "same");
  for (const dlChain& c : ed.chains) EXPECT_TRUE(c.saved) << c.ID;
}

TEST_F(masterTest, EligibilityRunsDryThenForRealAfterTheCounts) {
  asSigrid();
  dailyEditor& ed = openDaily("w1");
  ASSERT_TRUE(ed.loaded) << ed.err;
  ed.openChain(0);
  ASSERT_EQ(ed.chains[0].ID, "welcome");
  pressIn("qw.dlchain", "dl.eligible");
  ASSERT_TRUE(idle());
  frame();
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Make the existing players eligible for \"Welcome week\"?\n\n89 players are in this world.\n15 of them "
            "completed it or were taken off it: that is forgotten.\n42 are on no running chain: they start it at their "
            "next first visit of a game day.\n5 are on another running chain: not moved, they take it when theirs is "
            "over.\n42 are on it already.\n\nNothing is given at once and nothing that was claimed is touched.");
  EXPECT_EQ(kit.modal->ok, "Make eligible");
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(lastWrite()["body"]["apply"], false);
  shotAs("eligible-confirm");

  confirmModal();
  frame();
  EXPECT_EQ(lastWrite()["body"], json({{"action", "eligible"}, {"chain", "welcome"}, {"apply", true}}));
  EXPECT_EQ(ed.msg,
            "Done: the existing players are eligible for \"Welcome week\" (15 forgot that they had completed it or "
            "been taken off it, 42 start it at their next visit, 5 take it after their running chain).");
  EXPECT_FALSE(ed.bad);
  EXPECT_FALSE(ed.busy);
  kit.scroll("qw.dlchain").y = 0;  // the chain window's status line
  frame();
  shotAs("eligible-done");
}

// A question of the world's editor is about the world shown when it was
// asked: once another world is chosen it closes, and its OK can send
// nothing for the old world.
TEST_F(masterTest, AWorldSwitchClosesTheEditorsOpenQuestion) {
  asSigrid();
  dailyEditor& ed = openDaily("w1");
  ASSERT_TRUE(ed.loaded) << ed.err;
  ed.openChain(0);
  pressIn("qw.dlchain", "dl.eligible");
  ASSERT_TRUE(idle());
  frame();
  ASSERT_TRUE(kit.modal);
  ASSERT_EQ(kit.modal->ok, "Make eligible");
  const std::size_t before = writes().size();
  worlds().open(console(), "w2", true);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_FALSE(kit.modal) << "the eligibility question for w1 is gone";
  EXPECT_FALSE(ed.busy);
  EXPECT_EQ(writes().size(), before);

  // The reset question likewise.
  console().closePop();
  dailyEditor& again = openDaily("w1");
  ASSERT_TRUE(again.loaded);
  pressIn("gp.w.daily", "dl.reset");
  ASSERT_TRUE(kit.modal);
  ASSERT_EQ(kit.modal->ok, "Reset");
  worlds().open(console(), "w3", true);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(writes().size(), before);

  // A question about the world still shown stays.
  console().closePop();
  openDaily("w1");
  pressIn("gp.w.daily", "dl.reset");
  ASSERT_TRUE(kit.modal);
  frame();
  frame();
  EXPECT_TRUE(kit.modal);
  kit.modal->finish(false);
}

// Another world opened while the dry run is on its way: the editor takes
// the answer (its busy goes, its question shows), and the question, about
// a world no longer shown, closes at the next frame without sending.
TEST_F(masterTest, AnEligibilityAnswerAfterAWorldSwitchIsTakenAndItsQuestionCloses) {
  asSigrid();
  dailyEditor& ed = openDaily("w1");
  ASSERT_TRUE(ed.loaded) << ed.err;
  script({{"path", "/api/admin/worlds/w1/daily"}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", 400}});
  eligible(ed, console(), ed.chains[0]);
  ASSERT_TRUE(ed.busy);
  worlds().open(console(), "w2", true);
  ASSERT_TRUE(drainUntil([&] { return kit.modal != nullptr; }));
  EXPECT_FALSE(ed.busy);
  EXPECT_EQ(kit.modal->ok, "Make eligible");
  EXPECT_NE(kit.modal->text.find("\"Welcome week\""), std::string::npos) << kit.modal->text;
  const std::size_t before = writes().size();
  frame();
  EXPECT_FALSE(kit.modal);
  if (!console().gpop) pressIn("w.det", "w.tool.daily");
  ASSERT_TRUE(idle());
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);
  EXPECT_EQ(ed.world, "w2");
  EXPECT_TRUE(ed.loaded);
}

// A copy from the master that fails says so, also when another world was
// opened before its answer; one that succeeds late copies into nothing.
TEST_F(masterTest, ALateCopyFromTheMasterShowsItsFailureAndCopiesNothing) {
  asSigrid();
  dailyEditor& ed = openDaily("w1");
  ASSERT_TRUE(ed.loaded) << ed.err;
  script({{"path", "/api/admin/daily/defaults"}, {"method", "GET"}, {"answer", "unavailable"}});
  pressIn("gp.w.daily", "dl.copy");
  ASSERT_TRUE(ed.busy);
  worlds().open(console(), "w2", true);  // before the answer is handed over
  ASSERT_TRUE(drainUntil([&] { return !ed.busy; }));
  EXPECT_TRUE(ed.bad);
  EXPECT_FALSE(ed.msg.empty());
  EXPECT_TRUE(ed.copyNote.empty());

  console().closePop();
  dailyEditor& again = openDaily("w1");
  ASSERT_TRUE(again.loaded);
  script({{"path", "/api/admin/daily/defaults"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 300}});
  pressIn("gp.w.daily", "dl.copy");
  worlds().open(console(), "w2", true);
  if (!console().gpop) pressIn("w.det", "w.tool.daily");
  ASSERT_TRUE(idle());
  frame();
  ASSERT_TRUE(idle());
  EXPECT_FALSE(again.busy);
  EXPECT_EQ(again.world, "w2");
  EXPECT_TRUE(again.copyNote.empty()) << "w1's copy lands in no other world";
  EXPECT_FALSE(again.forceDirty);
}

// An answer without a setup leaves the tab loading; it is asked for once,
// not again at every frame.
// Typing a bad number of away days brings the form's problem and its
// Unsaved changes tag above the box being typed in: the box stays where it
// is, so the typing goes on in place.
TEST_F(masterTest, TheAwayDaysBoxStaysInPlaceWhileItsProblemComesAndGoes) {
  asSigrid();
  openMaster();
  ASSERT_TRUE(tab().ed.loaded);
  kit.focusOn("dl.away");
  frame();
  const rect still = kit.lastFocusRect;
  ASSERT_GT(still.w, 0);
  const std::string good = kit.value("dl.away");
  for (const char* typed : {"x", "400", good.c_str()}) {
    SCOPED_TRACE(typed);
    kit.setValue("dl.away", typed);
    frame();
    ASSERT_EQ(kit.focus, "dl.away");
    EXPECT_EQ(kit.lastFocusRect.y, still.y);
  }
  EXPECT_FALSE(tab().ed.dirty);
}

TEST_F(masterTest, AnAnswerWithoutASetupIsAskedForOnce) {
  asSigrid();
  script({{"path", "/api/admin/daily/defaults"},
          {"method", "GET"},
          {"answer", {{"body", {{"items", json::array()}}}}},
          {"times", 1000}});
  forgetRequests();
  console().openTab(tabDailyMaster);
  ASSERT_TRUE(drainUntil([&] { return !requestsTo("GET", "/api/admin/daily/defaults").empty() && !tab().ed.busy; }));
  for (int i = 0; i < 30; ++i) {
    frame();
    ASSERT_TRUE(drainUntil([&] { return console().pending == 0; }));
  }
  EXPECT_FALSE(tab().ed.loaded);
  EXPECT_EQ(requestsTo("GET", "/api/admin/daily/defaults").size(), 1u);
}

TEST_F(masterTest, TheWorldModeratorIsRefusedTheMaster) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openMaster();
  EXPECT_EQ(tab().ed.err, "This needs full staff rights.");
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["dlm.retry"].w, 0);
}

}  // namespace
}  // namespace qm::desk
