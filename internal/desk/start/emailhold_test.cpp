/*
 * Checks the e-mail hold scene in two ways. The table tests call the sentence functions and the
 * button count directly, without a game. The others sign in, draw a frame so that the buttons have
 * places, click them by name, and wait until the answer has reached the scene.
 */
#include "internal/desk/start/emailhold.h"

#include <gtest/gtest.h>

#include "internal/desk/start/form.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(emailHoldTables, RefusalsInThePlayersWords) {
  auto refusal = [](const char* code) { return auth::Error(auth::APIError{.Status = 409, .Code = code, .Message = "m"}); };
  struct Case {
    const char* code;
    const char* want;  // nullptr: friendly's sentence
  } cases[] = {
      {"bad_email", "That does not look like an email address."},
      {"same_email", "That is the address that failed. Please give a different one."},
      {"email_taken", "That address belongs to another account."},
      {"email_mismatch", "That is not the address on the account."},
      {"email_unusable", "Mail to that address has failed before. Please give a different one."},
      {"no_hold", nullptr},
  };
  for (const auto& c : cases) {
    auto e = refusal(c.code);
    // The last row's code is not in the scene's table, so its sentence must be the one friendly
    // gives for the same error.
    EXPECT_EQ(emailHoldError(e), c.want ? c.want : friendly(e)) << c.code;
  }
  EXPECT_EQ(causeLine({.Cause = "permanent"}), "Reason: a permanent bounce.");
  // A cause the scene does not know is still given a reason.
  EXPECT_TRUE(causeLine({.Cause = "bounce"}).starts_with("Reason: another reason"));
}

// The first row shows that unusable outranks both offers, the second that the confirm step has its
// fixed three. The empty hold gives 2, Check again and Sign out, because without a retry the check
// is offered even when not waiting.
TEST(emailHoldTables, ButtonCountFollowsTheHold) {
  struct Case {
    auth::EmailHold h;
    bool confirm;
    int want;
  } cases[] = {
      {{.CanRetry = true, .CanChange = true, .Unusable = true}, false, 1},
      {{.CanRetry = true}, true, 3},
      {{.CanRetry = true, .CanChange = true}, false, 3},
      {{.CanRetry = true, .CanChange = true, .Waiting = true}, false, 4},
      {{}, false, 2},
      {{.CanChange = true}, false, 3},
  };
  for (const auto& c : cases) {
    // The count reads only hold and confirm, so the scene needs no game here.
    emailHoldScene s(c.h);
    s.confirm = c.confirm;
    EXPECT_EQ(s.buttonCount(), c.want);
  }
}

class emailHoldTest : public testing::signInTest {
 protected:
  // The cast throws if another scene is current, so a test that has left the hold scene stops here
  // and does not read a wrong object.
  emailHoldScene& hold() { return dynamic_cast<emailHoldScene&>(*g.current); }
  homeScene& home() { return dynamic_cast<homeScene&>(*g.current); }
  // Waits for the running request. The scene's name is asked first because the answer may have
  // changed the scene, and hold() would then throw.
  bool idle() { return drainUntil([&] { return !g.sceneIs("emailHoldScene") || !hold().busy; }); }
  // Escape counts as just pressed for one frame only; then the real key test is put back.
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
};

TEST_F(emailHoldTest, BouncedMailIsSentAgainThenChanged) {
  signIn("bounced", "my mail bounces back");
  g.setScene(newHomeScene(g));
  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("resolve"));
  ASSERT_TRUE(g.sceneIs("emailHoldScene"));
  frame();
  shot("emailhold");
  EXPECT_EQ(hold().button("recheck").w, 0);  // may retry and not waiting: no Check again
  clickIn(hold().button("retry"));
  ASSERT_TRUE(hold().confirm);
  frame();
  shot("emailhold-confirm");
  escape();  // leaves only the confirm step
  ASSERT_TRUE(g.sceneIs("emailHoldScene"));
  EXPECT_FALSE(hold().confirm);
  clickIn(hold().button("retry"));
  frame();
  clickIn(hold().button("send"));
  // The deadline was set at the click, 40 s ahead, so it must lie under 41 s from now.
  EXPECT_LT(hold().busyUntil, std::chrono::steady_clock::now() + std::chrono::seconds(41));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(hold().bad) << hold().status;
  EXPECT_TRUE(hold().status.starts_with("We sent a new verification email to bounced@example.test.")) << hold().status;
  // The answer has replaced the scene's hold: it is waiting now, which is what brings up Check
  // again in the next frame.
  EXPECT_TRUE(hold().hold.Waiting);
  frame();
  EXPECT_GT(hold().button("recheck").w, 0);

  // The change form: a bad address is refused here, a taken one there.
  clickIn(hold().button("change"));
  ASSERT_TRUE(hold().form);
  // A second owner keeps the form readable here after the scene has dropped it.
  auto form = hold().form;
  kit.setValue("emailhold.new", "nobody-at-all");
  enter();
  EXPECT_EQ(form->status, "That does not look like an email address.");
  forgetRequests();
  kit.setValue("emailhold.new", " ada@example.test ");
  const auto sent = std::chrono::steady_clock::now();
  enter();
  // A change of address is a form's request, with a form's 180 s.
  EXPECT_GE(hold().busyUntil, sent + std::chrono::seconds(180));
  EXPECT_LT(hold().busyUntil, std::chrono::steady_clock::now() + std::chrono::seconds(181));
  ASSERT_TRUE(drainUntil([&] { return !form->busy; }));
  EXPECT_EQ(form->status, "That address belongs to another account.");
  ASSERT_EQ(requestsTo("POST", "/api/email-hold/change").size(), 1u);  // the local refusal sent nothing
  // The spaces typed around the address are gone from what was sent.
  EXPECT_EQ(requestsTo("POST", "/api/email-hold/change")[0]["body"]["email"], "ada@example.test");
  frame();
  shot("emailhold-change");
  kit.setValue("emailhold.new", "new.bounced@example.test");
  enter();
  ASSERT_TRUE(idle());
  // A change that succeeds closes the form, and its sentence appears on the scene instead.
  EXPECT_FALSE(hold().form);
  EXPECT_TRUE(hold().status.starts_with("We saved new.bounced@example.test on your account")) << hold().status;
  frame();
  clickIn(hold().button("recheck"));
  // With the hold lifted, the check leads home by itself, and the account of the session has been
  // renewed on the way.
  ASSERT_TRUE(drainUntil([&] { return g.sceneIs("homeScene"); }));
  EXPECT_FALSE(g.me.EmailHold && g.me.EmailHold->On);
}

TEST_F(emailHoldTest, AnUnusableAccountOnlySignsOut) {
  signIn("bounced", "my mail bounces back");
  // The hold is handed to the scene directly, so the case does not depend on the server's record
  // of this account.
  g.setScene(newEmailHoldScene({.On = true, .Message = "Mail to this address failed for good.", .Unusable = true}));
  frame();
  // Sign out is the only button, but Escape still leads back to the home scene.
  EXPECT_EQ(hold().drawn.size(), 1u);
  shot("emailhold-unusable");
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

}  // namespace
}  // namespace qm::desk
