// The three ends of a world against the local peer, from the World actions
// page's buttons through every dialog to the request that ends the world,
// and the refusals on the way.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldEndsTest : public testing::worldsPeerTest {
 protected:
  // The World actions page of world, and one of its ending buttons pressed.
  void begin(const std::string& world, const char* button) {
    openWorld(world);
    worlds().page = "actions";
    pressIn("w.det", button);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(kit.modal);
  }
  // The open dialog's input line filled and its button pressed.
  void answer(const std::string& text) {
    ASSERT_TRUE(kit.modal);
    ASSERT_TRUE(kit.modal->input);
    kit.setValue("modal.input", text);
    confirmModal();
  }
  // sigrid's authenticator code of a step that no sign-in has used yet.
  std::string freshCode() {
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", 30000}}.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 200);
    return qm::peer::totpAt(*qm::peer::unbase32(testing::kSigridSecret), peer_->nowMs() / 30000);
  }
  bool listed(const std::string& id) {
    for (const json& w : worlds().list)
      if (js(w["id"]) == id) return true;
    return false;
  }
  std::string modalText() { return kit.modal ? kit.modal->text : std::string("(no dialog)"); }
  void shotAs(const char* name) { shot((std::string("console/worlds/") + name).c_str()); }
};

TEST_F(worldEndsTest, ResetRunsToTheNewWorldTab) {
  asSigrid();
  begin("w1", "wa.reset");
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Continue");
  EXPECT_NE(modalText().find("Players logged in right now: 37\nPlayers who logged in during the last 7 days: 188"),
            std::string::npos)
      << modalText();
  shotAs("end-warning");
  enter();  // a danger dialog takes no Enter
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);

  EXPECT_EQ(modalText(),
            "Why is \"Aldermoor\" being reset?\n\nWrite a few words. It is kept in the world's history (/ World "
            "history), with your name and the date, for good.");
  EXPECT_EQ(kit.modal->hint, "The reason");
  kit.setValue("modal.input", "  season over  ");
  enter();  // a plain one does
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Verify");
  EXPECT_EQ(kit.value("modal.input"), "");
  shotAs("end-code");
  answer(" " + freshCode() + " ");

  EXPECT_EQ(modalText(),
            "Your code was accepted.\n\nWipe \"Aldermoor\" now? This is the last chance to stop. Everything of the "
            "world will be deleted from its server.");
  EXPECT_EQ(kit.modal->kind, "danger");
  enter();
  ASSERT_TRUE(kit.modal);
  confirmModal();
  EXPECT_EQ(console().tab, tabNewWorld);
  json w = writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0]["path"], "/api/admin/worlds/w1/reset/verify");
  EXPECT_FALSE(w[0]["body"].contains("action"));
  EXPECT_EQ(w[1]["path"], "/api/admin/worlds/w1/reset");
  EXPECT_EQ(w[1]["body"]["reason"], "season over");
  EXPECT_EQ(w[1]["body"]["accept_item_loss"], false);
  EXPECT_EQ(worlds().sel, "");
  EXPECT_FALSE(listed("w1"));
}

TEST_F(worldEndsTest, TheCodeIsMaskedUnderTheSwitchAndARefusedOneKeptNowhere) {
  asSigrid();
  console().hide = true;
  begin("w1", "wa.reset");
  kit.modal->finish(true);
  kit.setValue("modal.input", "season over");
  enter();  // the code's dialog opens from the keyboard, outside the drawing
  ASSERT_TRUE(kit.modal);
  ASSERT_EQ(kit.modal->ok, "Verify");
  kit.setValue("modal.input", "000000");
  frame();
  EXPECT_TRUE(kit.fields["modal.input"].masked);
  shotAs("end-code-hidden");
  enter();
  ASSERT_TRUE(idle());
  EXPECT_EQ(modalText(), "The code was not accepted.\n\nThat code is not valid (or was used already).");
  EXPECT_EQ(kit.fields.count("modal.input"), 0u);  // the box and the editor's copy of it
  EXPECT_EQ(writes().size(), 0u);
}

TEST_F(worldEndsTest, RemovingAServerRefusesAndGoesOn) {
  asSigrid();
  // Too short a reason ends the chain on the page, with nothing sent.
  begin("w6", "wa.remove");
  EXPECT_NE(modalText().find("(the machine at 203.0.113.6)"), std::string::npos) << modalText();
  EXPECT_NE(modalText().find("right now: 0 (the world is offline)"), std::string::npos);
  EXPECT_NE(modalText().find("\n\nITEMS: The world is not reporting"), std::string::npos);
  confirmModal();
  EXPECT_NE(modalText().find("being removed?"), std::string::npos);
  answer(" ab ");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(worlds().msg, "Give a reason of a few words: it is kept in the world's history.");
  EXPECT_TRUE(worlds().msgBad);

  // A wrong code: its refusal, and the chain is over.
  pressIn("w.det", "wa.remove");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "");
  confirmModal();
  answer("äöü");
  answer("000000");
  EXPECT_EQ(modalText(), "The code was not accepted.\n\nThat code is not valid (or was used already).");
  EXPECT_EQ(kit.modal->ok, "OK");
  confirmModal();
  EXPECT_FALSE(kit.modal);

  // A recovery code, then a wrong id typed: the server refuses it.
  pressIn("w.det", "wa.remove");
  ASSERT_TRUE(idle());
  confirmModal();
  answer("worn out");
  answer("s1gr-d0ne");
  EXPECT_EQ(modalText(),
            "Your code was accepted.\n\nTo delete \"Fernhollow\" and its server for good, type the world's id: w6");
  EXPECT_EQ(kit.modal->ok, "REMOVE THE SERVER");
  kit.setValue("modal.input", "w7");
  shotAs("end-typed-id");
  enter();
  ASSERT_TRUE(kit.modal);
  confirmModal();
  EXPECT_EQ(modalText(), "The server was not removed.\n\nThe typed id is not this world's id. Nothing was changed.");
  EXPECT_EQ(worlds().msg, "The typed id is not this world's id. Nothing was changed.");
  EXPECT_TRUE(worlds().msgBad);
  kit.modal->finish(false);

  // The ticket went with that try; a new code carries it through.
  pressIn("w.det", "wa.remove");
  ASSERT_TRUE(idle());
  confirmModal();
  answer("worn out");
  answer(freshCode());
  answer(" w6 ");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().tab, tabWorlds);
  EXPECT_EQ(worlds().sel, "");
  EXPECT_EQ(worlds().msg,
            "The server of \"Fernhollow\" was removed. Some things could not be done: the DNS name could not be "
            "deleted; the backup copy was kept");
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_FALSE(listed("w6"));
  json last = writes().back();
  EXPECT_EQ(last["path"], "/api/admin/worlds/w6/remove-server");
  EXPECT_EQ(last["body"]["confirm"], "w6");
  EXPECT_EQ(last["body"]["accept_item_loss"], true);
  // The message stays in sight once the world is gone.
  frame();
  EXPECT_GT(kit.noted.size(), 0u);
}

TEST_F(worldEndsTest, RetireSendsNoItemsAndIsRefusedWhereItMayNot) {
  asSigrid();
  // A world made here is not retired: the server's reason, and nothing sent.
  begin("w6", "wa.retire");
  EXPECT_EQ(modalText(),
            "This world cannot be retired from here.\n\nThis world was made on the New world page: remove its server "
            "instead.");
  confirmModal();
  EXPECT_FALSE(kit.modal);

  begin("w1", "wa.retire");
  EXPECT_EQ(modalText().find("Players"), std::string::npos);
  confirmModal();
  answer("merged into Brightfen");
  kit.modal->finish(false);  // cancelling the code sends nothing
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().pending, 0);
  EXPECT_EQ(writes(), json::array());

  pressIn("w.det", "wa.retire");
  ASSERT_TRUE(idle());
  confirmModal();
  answer("merged into Brightfen");
  answer(freshCode());
  EXPECT_EQ(kit.modal->ok, "RETIRE THE WORLD");
  answer("w1");
  EXPECT_EQ(console().tab, tabWorlds);
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_TRUE(worlds().msg.starts_with("\"Aldermoor\" was retired: it is off every list.")) << worlds().msg;
  json w = writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0]["body"]["action"], "retire");
  EXPECT_EQ(w[1]["path"], "/api/admin/worlds/w1/retire");
  EXPECT_FALSE(w[1]["body"].contains("accept_item_loss"));
  EXPECT_FALSE(listed("w1"));
}

// The world's Server Admin and its moderator find the endings greyed, with
// the reason, before anything is asked; the server refuses them all the
// same, and the world stays.
TEST_F(worldEndsTest, OnlyASuperAdminEndsAWorld) {
  auto r = ctl_->Post("/__peer/admin/world-role", json{{"username", "grace"}, {"world", "w1"}, {"level", 2}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  struct Who {
    const char *login, *password, *secret;
  };
  for (const Who& who : {Who{"grace", testing::kGracePassword, testing::kGraceSecret},
                         Who{"moss", testing::kMossPassword, testing::kMossSecret}}) {
    as(who.login, who.password, who.secret);
    openWorld("w1");
    worlds().page = "actions";
    for (const char* button : {"wa.reset", "wa.remove", "wa.retire"}) {
      pressIn("w.det", button);
      ASSERT_TRUE(idle());
      EXPECT_FALSE(kit.modal) << who.login << button;
    }
    expectDrawn({"RETIRE WORLD", "This needs full staff rights."});
    std::string refused;
    console().call("POST", "/api/admin/worlds/w1/reset/verify", json{{"code", "k7m2-x9qa"}, {"action", "retire"}},
                   [&](adminReply a) { refused = a ? "" : adminError(a.error()); });
    ASSERT_TRUE(idle());
    EXPECT_EQ(refused, "Ending a world needs a SuperAdmin.") << who.login;
  }
  EXPECT_EQ(writes(), json::array());
  EXPECT_TRUE(listed("w1"));
}

}  // namespace
}  // namespace qm::desk
