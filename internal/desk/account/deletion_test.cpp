#include "internal/desk/account/deletion.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/desk/account/account.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(deletionError, RefusalsInThePlayersWords) {
  auto api = [](const char* code, const char* msg) { return auth::Error(auth::APIError{400, code, msg, ""}); };
  struct Case {
    auth::Error err;
    std::string want;
  } cases[] = {
      {api("already_pending", "x"), "A deletion of this account is already confirmed."},
      {api("confirm_mismatch", "x"), "Type your username exactly to confirm."},
      {api("email_not_verified", ""), lang::T("scene_deletion.your_email_address_is_not_verified")},
      {api("invalid_code", "x"), accountError(api("invalid_code", "x"))},
      {api("two_factor_required", ""), accountError(api("two_factor_required", ""))},
      {api("invalid_credentials", "That password is not right."), "That password is not right."},
      {api("something_new", "The server's own words."), "The server's own words."},
      {api("something_new", ""), accountError(api("something_new", ""))},
      {auth::Error(std::string("auth: the connection failed")), accountError(auth::Error(std::string("auth: the connection failed")))},
  };
  for (const Case& c : cases) EXPECT_EQ(deletionError(c.err), c.want) << c.err.text();
}

TEST(sameNameFolded, LetterCaseOnly) {
  EXPECT_TRUE(sameNameFolded("ADA", "ada"));
  EXPECT_TRUE(sameNameFolded("\u017Fam", "SAM")) << "the long s folds to s";
  EXPECT_TRUE(sameNameFolded("\u00C9cole", "\u00E9COLE"));
  EXPECT_FALSE(sameNameFolded("adam", "ada"));
  EXPECT_FALSE(sameNameFolded("ada ", "ada"));
}

TEST(deleteSectionHeight, GrowsWithTheAskedText) {
  EXPECT_EQ(deleteSectionHeight(nullptr, 500), 0);
  auth::Account a;
  EXPECT_EQ(deleteSectionHeight(&a, 500), 78);
  a.Deletion = auth::Deletion{};
  a.Deletion->State = "pending";
  a.Deletion->Pending = true;
  EXPECT_EQ(deleteSectionHeight(&a, 500), 78) << "counting down: the button only";
  a.Deletion->Pending = false;
  a.Deletion->State = "requested";
  a.Deletion->Text = "One line.";
  EXPECT_EQ(deleteSectionHeight(&a, 500), 78 + 8 + 18);
  a.Deletion->Text = std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w');
  EXPECT_EQ(deleteSectionHeight(&a, 500), 78 + 8 + 18 * double(wrap(a.Deletion->Text, 14, 500).size()));
}

class deletionTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installAccountHooks();
  }
  void TearDown() override {
    openOptions = nullptr;
    openAccountSettings = nullptr;
    signInTest::TearDown();
  }
  accountScene& acct() { return dynamic_cast<accountScene&>(*g.current); }
  formScene& form() { return dynamic_cast<formScene&>(*g.current); }
  void openAccount() {
    openAccountSettings(g);
    ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
    frame();
  }
  void submit(const char* pass, const char* name) {
    kit.setValue(form().fields[0].id, pass);
    kit.setValue(form().fields[1].id, name);
    enter();
  }
};

// The form's checks stop at the first failure; a name in other letter case
// with blanks around it is taken, and the server gets it trimmed. The mailed
// link starts the countdown; the asked deletion shows its text and its
// cancel in the account settings.
TEST_F(deletionTest, AskedLinkedAndCancelled) {
  signIn("ada", testing::kAdaPassword);
  openAccount();
  const rect del = acct().deleteButton;
  ASSERT_GT(del.w, 0);
  clickIn(del);
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_EQ(form().title, "Delete my account");
  ASSERT_EQ(form().fields.size(), 2u) << "no code without two-factor login";
  EXPECT_EQ(kit.focus, form().fields[0].id) << "the password first";
  EXPECT_NE(form().intro.find("ada@example.test"), std::string::npos);
  EXPECT_TRUE(form().danger);
  shot("account/deletion-form");

  submit("", "ada");
  EXPECT_EQ(form().status, "Enter your password and type your username.");
  submit(testing::kAdaPassword, "adam");
  EXPECT_EQ(form().status, "Type your username exactly to confirm: ada");
  EXPECT_TRUE(requestsTo("POST", "/api/account/delete-request").empty()) << "no request for a local check";
  submit(testing::kAdaPassword, "  ADA ");
  ASSERT_TRUE(drainUntil([&] { return !form().busy; }));
  EXPECT_FALSE(form().bad) << form().status;
  EXPECT_TRUE(form().status.starts_with("We sent a confirmation email to ada@example.test.")) << form().status;
  EXPECT_TRUE(form().fields.empty());
  EXPECT_TRUE(form().submit.empty());
  auto sent = requestsTo("POST", "/api/account/delete-request");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"]["confirm"], "ADA");

  form().onCancel(g);
  ASSERT_TRUE(g.sceneIs("accountScene"));
  ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
  frame();
  ASSERT_TRUE(deletionAsked(acct().acct ? &*acct().acct : nullptr));
  shot("account/deletion-asked");
  // Taller than the window: the wheel brings the section's foot into view.
  ASSERT_GT(acct().panel(g).h, H - 32);
  engine::simulateWheel(0, -20);
  testing::tick([&] { frame(); });
  testing::tick([] {});
  frame();
  EXPECT_DOUBLE_EQ(acct().panel(g).y + acct().panel(g).h, H - 16);
  shot("account/deletion-asked-scrolled");

  // Two quick cancels: each asks once (the peer takes one and refuses the other).
  forgetRequests();
  clickIn(acct().deleteButton);
  clickIn(acct().deleteButton);
  ASSERT_TRUE(drainUntil([&] { return requestsTo("POST", "/api/deletion/cancel").size() == 2; }));
  drainFor(std::chrono::milliseconds(200));
  acct().reload(g);
  ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
  frame();
  EXPECT_FALSE(acct().acct->Deletion);
  EXPECT_EQ(acct().deleteButton.h, 44) << "the red button again";

  // Asked again and confirmed by the mailed link: the hub's notice.
  clickIn(acct().deleteButton);
  submit(testing::kAdaPassword, "ada");
  ASSERT_TRUE(drainUntil([&] { return !form().busy; }));
  auto out = json::parse(ctl_->Get("/__peer/outbox")->body).back();
  const std::string link = out["link"];
  ASSERT_EQ(ctl_->Get(link.substr(link.find("/deletion/confirm")))->status, 200);
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(drainUntil([&] { return !dynamic_cast<homeScene&>(*g.current).loading; }));
  frame();
  ASSERT_TRUE(g.me.Deletion && g.me.Deletion->Pending);
  shot("account/deletion-notice");
  g.setScene(newAccountScene(g));
  ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
  frame();
  clickIn(acct().deleteButton);
  submit(testing::kAdaPassword, "ada");
  ASSERT_TRUE(drainUntil([&] { return !form().busy; }));
  EXPECT_EQ(form().status, "A deletion of this account is already confirmed.");
}

// With two-factor login the code comes first and is asked for first.
TEST_F(deletionTest, TheCodeComesFirstWithTwoFactorLogin) {
  signIn("ada", testing::kAdaPassword);
  auth::Account a;
  a.Username = "grace";
  a.Email = "grace@example.test";
  a.TwoFactor = true;
  g.setScene(deleteAccountForm(g, a));
  ASSERT_EQ(form().fields.size(), 3u);
  EXPECT_EQ(kit.focus, form().fields[0].id);
  kit.setValue(form().fields[1].id, "pw");
  kit.setValue(form().fields[2].id, "grace");
  enter();
  EXPECT_EQ(form().status, "Verify with the code from your authenticator app first.");
  EXPECT_TRUE(form().bad);
}

}  // namespace
}  // namespace qm::desk
