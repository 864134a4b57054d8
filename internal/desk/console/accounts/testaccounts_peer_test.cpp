// The console's test accounts against the local peer: the own window with
// every owner's list, making, deleting and removing, one owner's window with
// a late reply dropped, and playing as a test account and back to a fresh
// console, with the test account's session ended.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/testaccounts.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/worlds/worlds.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class testAccountsPeerTest : public testing::consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
    openWorldChooser = [](Game& g) { g.setScene(newWorldsScene(g)); };
    auto r = ctl_->Post("/__peer/admin/test-accounts", "{}", "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  void TearDown() override {
    openWorldChooser = nullptr;
    consolePeerTest::TearDown();
  }
  void as(const char* login, const char* password, const char* secret) {
    signInConsole(login, password, secret);
    ASSERT_TRUE(idle());
  }
  usersTab& users() { return *console().users; }
  testAccountsState& ta() { return users().ta; }
  void pressOn(const std::string& note) { pressIn("", note); }
  std::string idOf(const std::vector<json>& list, const std::string& name) {
    for (auto& e : list)
      if (e.value("username", "") == name) return std::to_string(e.value("id", 0));
    return "";
  }
};

TEST_F(testAccountsPeerTest, OwnAndEveryOwnersAccounts) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  pressIn("u.list", "u.tests");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "u.test");
  ASSERT_TRUE(ta().loaded);
  ASSERT_EQ(ta().list.size(), 1u);
  EXPECT_EQ(ta().max, 10);
  EXPECT_EQ(ta().all.size(), 2u);
  const std::string orphan = idOf(ta().all, "ewan_probe");
  ASSERT_FALSE(orphan.empty());
  shot("console/accounts/test-accounts");

  pressOn("ta.make");
  EXPECT_EQ(ta().msg, "Type a username.");
  EXPECT_TRUE(ta().bad);
  kit.setValue("ta.name", " sigrid_two ");
  pressOn("ta.make");
  ASSERT_TRUE(idle());
  EXPECT_EQ(ta().msg, "The test account sigrid_two was made.");
  EXPECT_EQ(kit.value("ta.name"), "");
  ASSERT_EQ(ta().list.size(), 2u);
  kit.setValue("ta.name", "sigrid_two");  // taken: the server's words
  pressOn("ta.make");
  ASSERT_TRUE(idle());
  EXPECT_EQ(ta().msg, "That user name is taken.");

  const std::string two = idOf(ta().list, "sigrid_two");
  pressOn("ta.delete." + two);
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text.substr(0, 42), "Delete the test account \"sigrid_two\"?\n\nAre");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(ta().msg, "The test account sigrid_two was deleted.");
  EXPECT_EQ(ta().list.size(), 1u);

  pressOn("ta.remove." + orphan);
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(ta().all.size(), 1u);

  // "Open" closes the window and shows the profile.
  pressOn("ta.allopen." + idOf(ta().all, "sigrid_scout"));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(console().gpop);
  ASSERT_TRUE(users().prof);
  EXPECT_EQ(users().prof->value("username", ""), "sigrid_scout");
}

// On a 1280x720 window the answer to a row's button stands where the row
// is, far down the list of every owner's too, and where it stood once the
// row is gone: not above the lists, out of sight.
TEST_F(testAccountsPeerTest, ARowsAnswerStandsWhereTheRowIs) {
  smallWindow();
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  users().openTestAccounts(console());
  ASSERT_TRUE(idle());
  for (int i = 0; i < 6; ++i) {
    kit.setValue("ta.name", fmt::format("sigrid_t{}", i));
    pressIn("gp.u.test", "ta.make");
    ASSERT_TRUE(idle());
  }
  ASSERT_EQ(ta().all.size(), 8u);
  const std::string name = ta().all.back().value("username", "");
  const std::string id = std::to_string(ta().all.back().value("id", 0));
  pressIn("gp.u.test", "ta.remove." + id);
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  const std::string said = "The test account " + name + " was deleted.";
  ASSERT_EQ(ta().msg, said);
  std::vector<rect> at;
  for (const layoutNote& n : testing::drawnTexts([&] { frame(); }))
    if (n.what == said) at.push_back(n.box);
  ASSERT_EQ(at.size(), 1u) << "said once";
  const rect window = popupRect(1280, 720);
  EXPECT_GE(at[0].y, window.y) << "in view";
  EXPECT_LE(at[0].y + at[0].h, window.y + window.h) << "in view";
  shot("console/accounts/test-accounts-removed-in-view");
}

TEST_F(testAccountsPeerTest, AnOwnersWindowDropsALateReply) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  // Tess's reply is slow; sigrid's window, opened after it, must keep its own.
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/users/1012/test-accounts"}, {"answer", "stall"}, {"delay_ms", 600}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  users().open(console(), 1013);
  ASSERT_TRUE(idle());
  users().openOwnerTests(console(), "tess", 1012);
  frame();
  console().closePop();
  pressOn("u.owntests");
  ASSERT_TRUE(idle());
  ASSERT_EQ(console().gpop->title, "Test accounts of sigrid");
  ASSERT_TRUE(users().ot.loaded);
  EXPECT_TRUE(users().ot.own);
  EXPECT_EQ(users().ot.list.size(), 1u);
  EXPECT_EQ(ownerMadeText(users().ot), "1 of 10");
  shot("console/accounts/test-owner");

  // An owner without the permission: none made, the limit shown as 10.
  users().openOwnerTests(console(), "ada", 1001);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(users().ot.own);
  EXPECT_EQ(ownerMadeText(users().ot), "0 of 10");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("ot.play." + idOf(users().ot.list, "sigrid_scout")), 0u);
}

TEST_F(testAccountsPeerTest, PlayAsATestAccountAndBackToAFreshConsole) {
  as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
  const std::string own = g.sess.Token;
  users().openTestAccounts(console());
  ASSERT_TRUE(idle());
  const std::string scout = idOf(ta().list, "sigrid_scout");
  // A refused switch changes nothing and speaks in the window.
  playAsTest(console(), "999999", "nobody");
  ASSERT_TRUE(idle());
  EXPECT_EQ(ta().msg, "No such test account.");
  EXPECT_EQ(g.sess.Token, own);

  pressOn("ta.play." + scout);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return g.sceneIs("worldsScene");
  }));
  EXPECT_EQ(g.testPlay, "sigrid_scout");
  EXPECT_FALSE(g.testFromMenu);
  EXPECT_EQ(g.me.Username, "sigrid_scout");
  const std::string test = g.sess.Token;
  EXPECT_NE(test, own);
  ASSERT_TRUE(client_.Me(ctx(), test));

  backToAdmin(g);
  ASSERT_TRUE(g.sceneIs("adminScene"));
  EXPECT_EQ(console().tab, tabUsers);
  EXPECT_EQ(g.sess.Token, own);
  EXPECT_TRUE(g.testPlay.empty());
  ASSERT_TRUE(idle());
  // Going back sends nothing: the test account's session is left as it is.
  EXPECT_TRUE(requestsTo("POST", "/api/logout").empty());
  EXPECT_TRUE(client_.Me(ctx(), test));
}

TEST_F(testAccountsPeerTest, AWorldModeratorIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  users().openTestAccounts(console());
  ASSERT_TRUE(idle());
  EXPECT_FALSE(ta().loaded);
  EXPECT_TRUE(ta().bad);
  EXPECT_EQ(ta().msg, "This needs full staff rights.");
}

}  // namespace
}  // namespace qm::desk
