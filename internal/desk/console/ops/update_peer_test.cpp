// A world's server program against the local peer, as the two-factor super
// administrator from the world page's buttons through their dialogs: a
// planned update cancelled, a restart followed, an update given up, a
// waiting order taken back, late replies for another world, the last
// world's record kept from the next one's page, the update of
// every world, an order without a backup, and a world moderator refused.
#include <gtest/gtest.h>

#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/console/ops/update.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class updateBoxTest : public testing::opsPeerTest {
 protected:
  updateTab& upd() { return *worlds().upd; }
  std::string state() { return upd().info ? js((*upd().info)["update"]["state"]) : std::string("(none)"); }
  std::string modalText() { return kit.modal ? kit.modal->text : std::string("(no dialog)"); }
  // The open dialog's input filled and its OK pressed.
  void answer(const std::string& text) {
    ASSERT_TRUE(kit.modal);
    ASSERT_TRUE(kit.modal->input);
    kit.setValue("modal.input", text);
    confirmModal();
  }
  void press(const char* note) {
    pressIn("w.det", note);
    ASSERT_TRUE(idle());
  }
  // The writes to path the peer accepted.
  std::vector<json> writesTo(const std::string& path) {
    std::vector<json> out;
    for (const json& w : writes())
      if (w["path"] == path) out.push_back(w["body"]);
    return out;
  }
  void advancePeer(std::int64_t ms) {
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  std::string freshCode() {
    advancePeer(30000);
    return qm::peer::totpAt(*qm::peer::unbase32(testing::kSigridSecret), peer_->nowMs() / 30000);
  }
  void stall(const std::string& path, int ms) {
    script({{"path", path}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", ms}});
  }
  void shotAs(const char* name) { shot((std::string("console/ops/") + name).c_str()); }
};

TEST_F(updateBoxTest, AnUpdateSetForAMinuteThenCancelled) {
  asSigrid();
  openWorld("w1");
  ASSERT_EQ(state(), "done");
  press("up.update");
  EXPECT_EQ(modalText(), updateAskText("Aldermoor", true));
  EXPECT_EQ(kit.modal->ok, "Update");
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(kit.value("modal.input"), "2");
  answer("1441");
  EXPECT_EQ(worlds().msg, kBadMinutes);
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_TRUE(writesTo("/api/admin/worlds/w1/update").empty());

  press("up.update");
  answer(" 1 ");
  EXPECT_EQ(worlds().msg, "Update of Aldermoor planned: the players were warned, it starts in 1 minute(s).");
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_EQ(state(), "warning");
  EXPECT_EQ(writesTo("/api/admin/worlds/w1/update"), (std::vector<json>{{{"minutes", 1}}}));
  // The list learned of it too: the card's tag.
  EXPECT_EQ(js(updateOf(console(), "w1")["update"]["state"]), "warning");
  EXPECT_EQ(js(upd().byWorld["w1"]["update"]["state"]), "warning");
  shotAs("program-warning");
  EXPECT_TRUE(drewTextStarting("A update is planned: the players were warned, and the update starts at "));
  EXPECT_EQ(layoutProblems(), std::vector<std::string>{});

  press("up.cancel");
  EXPECT_EQ(modalText(), "Cancel the planned update of \"Aldermoor\"?\n\nThe players are told that the world stays up.");
  EXPECT_EQ(kit.modal->kind, "danger");
  enter();  // a danger dialog takes no Enter
  ASSERT_TRUE(kit.modal);
  confirmModal();
  EXPECT_EQ(state(), "cancelled");
  EXPECT_EQ(writesTo("/api/admin/worlds/w1/update/cancel").size(), 1u);
}

// A restart at once, followed by the 2 s polls to its end; then the trail
// and the machine's own log unfolded.
TEST_F(updateBoxTest, ARestartFollowedToItsEnd) {
  asSigrid();
  openWorld("w1");
  press("up.restart");
  EXPECT_TRUE(modalText().starts_with("Restart the world \"Aldermoor\"?"));
  EXPECT_EQ(kit.modal->kind, "danger");
  answer("0");
  EXPECT_EQ(worlds().msg, "Restart of Aldermoor ordered: the world restarts now.");
  EXPECT_EQ(state(), "updating");
  advancePeer(5000 + 15000);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return upd().info && jn((*upd().info)["update"]["pct"]) >= 50;
  }));
  EXPECT_TRUE((*upd().info)["progress"].is_object());
  shotAs("program-updating");
  advancePeer(20000);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return state() == "done";
  }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(js((*upd().info)["update"]["note"]), "The world is back.");

  press("up.trail");
  EXPECT_TRUE(upd().showTrail);
  press("up.log");
  ASSERT_TRUE(upd().log) << upd().logErr;
  EXPECT_NE(js((*upd().log)["text"]).find("agent 6 started"), std::string::npos);
  // Another world folds both away.
  openWorld("w2");
  EXPECT_FALSE(upd().showTrail);
  EXPECT_FALSE(upd().log);
}

TEST_F(updateBoxTest, AStuckUpdateGivenUpAndAWaitingOrderTakenBack) {
  asSigrid();
  openWorld("w5");
  press("up.update");
  answer("0");
  ASSERT_EQ(state(), "updating");
  press("up.giveup");
  EXPECT_TRUE(modalText().starts_with("Give up on the update of \"Eastwatch\"?\n\nThe order is taken back"));
  confirmModal();
  EXPECT_EQ(state(), "failed");
  EXPECT_EQ(js(upd().byWorld["w5"]["update"]["state"]), "failed");  // the list again

  openWorld("w2");
  ASSERT_TRUE(upd().info);
  ASSERT_TRUE(loose::flag(*upd().info, "order_waiting"));
  press("up.takeback");
  EXPECT_EQ(modalText(),
            "Take back the order waiting for \"Brightfen\"'s machine?\n\nThe world keeps running as it is. After this "
            "a new update can be asked for.");
  confirmModal();
  EXPECT_FALSE(loose::flag(*upd().info, "order_waiting"));
  EXPECT_EQ(writesTo("/api/admin/worlds/w2/update/abandon").size(), 1u);
}

// A's late reply (a cancel, an order) leaves B's box alone.
TEST_F(updateBoxTest, LateRepliesForAnotherWorldGoNowhere) {
  asSigrid();
  openWorld("w1");
  press("up.update");
  answer("5");
  ASSERT_EQ(state(), "warning");
  stall("/api/admin/worlds/w1/update/cancel", 700);
  press("up.cancel");
  kit.modal->finish(true);
  worlds().open(console(), "w5", true);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(upd().info);
  EXPECT_EQ(js((*upd().info)["world"]), "w5");
  EXPECT_TRUE((*upd().info)["update"].empty());
  EXPECT_EQ(writesTo("/api/admin/worlds/w1/update/cancel").size(), 1u);

  stall("/api/admin/worlds/w5/restart", 700);
  pressIn("w.det", "up.restart");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "3");
  kit.modal->finish(true);  // the order is on its way
  worlds().open(console(), "w1", true);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(upd().info);
  EXPECT_EQ(js((*upd().info)["world"]), "w1");
  EXPECT_EQ(js((*upd().info)["update"]["state"]), "cancelled");
  // Its message went to the console's line, naming its world.
  EXPECT_EQ(console().status, "Eastwatch: Restart of Eastwatch planned: the players were warned, it starts in 3 minute(s).");
  EXPECT_EQ(worlds().msg, "");
}

// While the next world's record is on its way, the box shows nothing of the
// last world's: "Restart world..." cannot name one world and restart another.
TEST_F(updateBoxTest, TheLastWorldsRecordIsNotShownForTheNext) {
  asSigrid();
  openWorld("w1");
  ASSERT_TRUE(upd().info);
  script({{"path", "/api/admin/worlds/w5/update"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 1500}});
  worlds().open(console(), "w5", true);
  ASSERT_TRUE(drainUntil([&] { return worlds().detail && js(worlds().world()["id"]) == "w5"; }));
  EXPECT_FALSE(upd().info);
  EXPECT_NE(js(updateOf(console(), "w5")["name"]), "Aldermoor");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("up.restart"), 0u) << "no restart offered from Aldermoor's record";

  ASSERT_TRUE(idle());
  press("up.restart");
  EXPECT_TRUE(modalText().starts_with("Restart the world \"Eastwatch\"?")) << modalText();
  kit.modal->finish(false);
}

TEST_F(updateBoxTest, UpdatingAllWorlds) {
  asSigrid();
  pressIn("w.list", "w.updateall");
  ASSERT_TRUE(idle());
  EXPECT_EQ(modalText(),
            "Update 3 world(s), one at a time?\n\nAldermoor\nEastwatch\nFernhollow\n\nNot included (cannot take it "
            "now): \nCindervale: The machine's agent is too old to update (version 3): update it by hand.\nDuskmere\n\n"
            "The players of every world are warned in the Help chat. The first world restarts when the warning is "
            "over; the next one starts when the last one is back. The first world that does not come up stops the "
            "rest.");
  EXPECT_EQ(kit.modal->kind, "good");
  shotAs("update-all");
  confirmModal();
  EXPECT_EQ(modalText(), "How many minutes of warning for the 3 world(s)? Type 0 to start right away (1 to 1440 minutes).");
  EXPECT_EQ(kit.modal->ok, "Update all");
  answer("2");
  // The server took two of them (Fernhollow is offline): its count holds.
  EXPECT_EQ(worlds().msg, "Updating 2 world(s), one at a time.");
  EXPECT_EQ(writesTo("/api/admin/worlds/update-all"), (std::vector<json>{{{"minutes", 2}}}));
  EXPECT_TRUE(loose::flag(upd().all, "running"));
  EXPECT_TRUE(upd().listBusy());
  EXPECT_EQ(js(upd().byWorld["w1"]["update"]["state"]), "warning");

  // A second run is refused while the first goes.
  pressIn("w.list", "w.updateall");
  ASSERT_TRUE(idle());
  confirmModal();
  answer("0");
  EXPECT_EQ(modalText(), "The update was not started.\n\nA run that updates all worlds is under way.");
  EXPECT_TRUE(worlds().msgBad);
}

TEST_F(updateBoxTest, AnOrderWithoutABackup) {
  asSigrid();
  openWorld("w1");
  press("up.updatenb");
  EXPECT_EQ(modalText(), noBackupWarning("Aldermoor", "update"));
  EXPECT_EQ(kit.modal->kind, "danger");
  confirmModal();
  EXPECT_EQ(kit.modal->hint, "The reason");
  answer(" abcd ");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(worlds().msg, "Give a reason of a few words: it is kept in the audit log.");

  // A code refused: its dialog, the page's line untouched.
  worlds().msg.clear();
  press("up.updatenb");
  confirmModal();
  answer("urgent security fix");
  answer("123456");
  EXPECT_EQ(modalText(), "The code was not accepted.\n\nThat code is not valid (or was used already).");
  EXPECT_EQ(kit.value("modal.input"), "");  // no code stays behind in the kit
  EXPECT_EQ(kit.fields.count("modal.input"), 0u);  // nor the editor's copy of it
  EXPECT_EQ(worlds().msg, "");
  confirmModal();
  EXPECT_EQ(writesTo("/api/admin/worlds/w1/reset/verify").size(), 0u);

  press("up.updatenb");
  confirmModal();
  answer("urgent security fix");
  EXPECT_EQ(kit.modal->ok, "Verify");
  shotAs("no-backup-code");
  // Under the hide switch the code is drawn masked.
  console().hide = true;
  kit.setValue("modal.input", "123456");
  frame();
  EXPECT_TRUE(kit.fields["modal.input"].masked);
  shotAs("no-backup-code-hidden");
  console().hide = false;
  kit.setValue("modal.input", freshCode());
  confirmModal();
  EXPECT_EQ(modalText(),
            "The code was accepted.\n\nHow many minutes of warning do the players get before the world is updated? 0 "
            "is right away.");
  EXPECT_EQ(kit.modal->ok, "Start without a backup");
  EXPECT_EQ(kit.modal->kind, "danger");
  answer("0");
  EXPECT_EQ(worlds().msg, "Update of Aldermoor ordered: the world restarts now.");
  auto verify = writesTo("/api/admin/worlds/w1/reset/verify");
  ASSERT_EQ(verify.size(), 1u);
  EXPECT_EQ(verify[0]["action"], "update_no_backup");
  auto orders = writesTo("/api/admin/worlds/w1/update");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["skip_backup"], true);
  EXPECT_EQ(orders[0]["reason"], "urgent security fix");
  EXPECT_EQ(orders[0]["minutes"], 0);
  EXPECT_TRUE(orders[0].contains("ticket"));
  EXPECT_EQ(state(), "updating");
}

// The restart without a backup names the world as its record does, and a
// refused one opens the refused order's dialog with the server's reason.
TEST_F(updateBoxTest, ARestartWithoutABackupRefused) {
  asSigrid();
  openWorld("w5");
  press("up.restartnb");
  EXPECT_TRUE(modalText().starts_with("RESTART \"Eastwatch\" WITHOUT A BACKUP?"));
  confirmModal();
  answer("the rules changed");
  answer(freshCode());
  EXPECT_NE(modalText().find("before the world is restarted? 0 is right away."), std::string::npos);
  script({{"path", "/api/admin/worlds/w5/restart"},
          {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "The machine is busy."}}}}}});
  answer("2");
  EXPECT_EQ(modalText(), "The update was not started.\n\nThe machine is busy.");
  EXPECT_EQ(worlds().msg, "The machine is busy.");
  EXPECT_TRUE(worlds().msgBad);
  confirmModal();
  // Cancelling the minutes after an accepted code sends nothing.
  press("up.restartnb");
  confirmModal();
  answer("the rules changed");
  answer(freshCode());
  kit.modal->finish(false);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(writesTo("/api/admin/worlds/w5/restart").empty());
}

// A refused record leaves the box its error alone; an unmanaged world no box.
TEST_F(updateBoxTest, AFailedRecordAndAnUnmanagedWorld) {
  asSigrid();
  script({{"path", "/api/admin/worlds/w1/update"},
          {"method", "GET"},
          {"answer", {{"status", 503}, {"body", {{"error", "agents_down"}, {"message", "The agents do not answer."}}}}}});
  openWorld("w1");
  EXPECT_FALSE(upd().info);
  EXPECT_EQ(upd().err, "The agents do not answer.");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("up.update"), 0u);
  openWorld("w1");  // asked again: the box is back
  ASSERT_TRUE(upd().info);
  EXPECT_EQ(upd().err, "");

  openWorld("w7");
  ASSERT_TRUE(upd().info);
  EXPECT_FALSE(loose::flag(*upd().info, "managed"));
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("up.update") + kit.noted.count("up.restart"), 0u);
}

TEST_F(updateBoxTest, AWorldModeratorIsToldBeforeAnyQuestion) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  const std::size_t before = writes().size();
  // The restarts and updates are greyed, with the server's reason under them.
  for (const char* note : {"up.update", "up.updatenb", "up.restart", "up.restartnb"}) {
    press(note);
    EXPECT_EQ(modalText(), "(no dialog)") << note;
  }
  EXPECT_TRUE(drewText("A Server Moderator only reads: ask a Server Admin of this world."));
  EXPECT_EQ(writes().size(), before);
  EXPECT_EQ(state(), "done");
  // The server refuses such an order all the same.
  EXPECT_EQ(console().pending, 0);
  std::string refused;
  console().call("POST", "/api/admin/worlds/w1/update", json{{"minutes", 2}},
                 [&](adminReply r) { refused = r ? "" : adminError(r.error()); });
  ASSERT_TRUE(idle());
  EXPECT_EQ(refused, "A Server Moderator only reads: ask a Server Admin of this world.");
  EXPECT_EQ(writes().size(), before);
}

}  // namespace
}  // namespace qm::desk
