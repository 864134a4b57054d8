#include "internal/desk/start/forgot.h"

#include "core/auth/signin.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using testing::signInTest;

class forgotTest : public signInTest {
 protected:
  formScene& form() { return dynamic_cast<formScene&>(*g.current); }
  bool formTitled(const std::string& title) {
    return drainUntil([&] { return g.sceneIs("formScene") && form().title == title; });
  }
  bool formSettled() {
    return drainUntil([&] { return !g.sceneIs("formScene") || !form().busy; });
  }
  // The link of the newest reset mail in the peer's outbox.
  std::string resetLink() {
    auto r = ctl_->Get("/__peer/outbox");
    if (!r || r->status != 200) return {};
    std::string link;
    for (auto& m : nlohmann::json::parse(r->body))
      if (m.value("kind", "") == "reset") link = m.value("link", "");
    return link;
  }
  // Clicks the sign-in scene's "Forgot your password?" strip.
  void clickForgot() {
    loginLayout l = login().layout(g);
    clickIn({l.mode.x, l.mode.y + 28, l.mode.w, 22});
  }
};

// ada asks for the mail from the sign-in scene, pastes the whole link with
// a new password, and signs in with it; the spent link then has its sentence.
TEST_F(forgotTest, ResetWithTheMailedLinkThenSignIn) {
  openSignIn();
  kit.setValue(loginUserID, " ada@example.test ");
  frame();
  clickForgot();
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_EQ(form().title, lang::T("scene_forgot.forgot_your_password"));
  EXPECT_EQ(kit.value(forgotEmailID), "ada@example.test");
  EXPECT_EQ(kit.focus, forgotEmailID);
  shot("forgot");

  enter();
  ASSERT_TRUE(formTitled(lang::T("scene_forgot.choose_a_new_password")));
  EXPECT_EQ(form().status, "If that address has an account, a reset link is on its way.");
  EXPECT_FALSE(form().bad);
  EXPECT_EQ(kit.focus, resetLinkID);
  const std::string link = resetLink();
  ASSERT_NE(link.find("reset="), std::string::npos);
  kit.setValue(resetLinkID, "  " + link + "  ");  // pasted with blanks around
  kit.setValue(resetPassID, "a brand new passphrase");
  kit.setValue(resetAgainID, "a brand new passphrase");
  shot("reset");
  formLayout l = form().layout(g);
  rect notice{l.panel.x + 30, l.statusY, l.panel.w - 60, 18};
  EXPECT_GT(pixels(notice, colDim), 5) << "the notice is dim";
  EXPECT_EQ(pixels(notice, colBad), 0);

  enter();
  ASSERT_TRUE(waitFor("loginScene"));
  EXPECT_EQ(login().status, lang::T("scene_forgot.your_password_was_changed_sign_in"));
  EXPECT_FALSE(login().statusBad);
  EXPECT_EQ(requestsTo("POST", "/api/reset-password").size(), 1u);
  EXPECT_EQ(requestsTo("POST", "/api/prelogin").back()["body"]["login"], "ada@example.test");
  shot("reset-done");
  g.retired.clear();
  EXPECT_EQ(kit.fields.count(resetPassID), 0u) << "the new password went with its form";

  fill("ada", testing::kAdaPassword);
  enter();
  ASSERT_TRUE(settled());
  EXPECT_EQ(login().status, lang::T("scene_login.that_username_email_or_password_is")) << "the old one is spent";
  fill("ada", "a brand new passphrase");
  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Username, "ada");

  g.setScene(resetPasswordForm(g, url(), "ada@example.test", ""));
  EXPECT_TRUE(form().status.empty());
  kit.setValue(resetLinkID, link);
  kit.setValue(resetPassID, "another new passphrase");
  kit.setValue(resetAgainID, "another new passphrase");
  enter();
  ASSERT_TRUE(formSettled());
  EXPECT_EQ(form().status, lang::T("scene_forgot.this_link_is_invalid_has_already"));
  EXPECT_TRUE(form().bad);
  EXPECT_EQ(kit.value(resetPassID), "another new passphrase") << "the boxes stay as typed";
  shot("reset-bad");
}

// The e-mail box starts with the user box's text only when it is an address;
// what is not an address is refused before any request; Back (and Escape)
// returns to a fresh sign-in scene.
TEST_F(forgotTest, TheAddressIsCheckedHere) {
  openSignIn();
  kit.setValue(loginUserID, "ada");
  frame();
  clickForgot();
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_EQ(kit.value(forgotEmailID), "");
  for (const char* typed : {"", "ada.example.test", "ada @example.test", "ada@exa\tmple.test"}) {
    kit.setValue(forgotEmailID, typed);
    enter();
    EXPECT_EQ(form().status, lang::T("scene_forgot.type_the_email_address_of_your")) << "[" << typed << "]";
    EXPECT_TRUE(form().bad);
    EXPECT_FALSE(form().busy);
  }
  EXPECT_TRUE(requestsTo("POST", "/api/forgot-password").empty());

  // An unknown address gets the same answer as a known one: nothing tells
  // whether an account has it.
  kit.setValue(forgotEmailID, "nobody@example.test");
  enter();
  ASSERT_TRUE(formTitled(lang::T("scene_forgot.choose_a_new_password")));
  EXPECT_EQ(requestsTo("POST", "/api/forgot-password").size(), 1u);

  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  ASSERT_TRUE(g.sceneIs("loginScene"));
  EXPECT_EQ(kit.value(loginUserID), "") << "a fresh sign-in scene";
}

// What the reset form refuses before any request, the password policy
// included, with each sentence as a failure.
TEST_F(forgotTest, TheResetFormChecksItsBoxesFirst) {
  struct Case {
    const char* link;
    const char* pass;
    const char* again;
    std::string want;
  } cases[] = {
      {"", "a new passphrase", "a new passphrase", lang::T("scene_forgot.paste_the_whole_link_from_the")},
      {"see the link above", "a new passphrase", "a new passphrase",
       lang::T("scene_forgot.paste_the_whole_link_from_the")},
      {"code-1", "", "a new passphrase", lang::T("scene_forgot.type_the_new_password_in_both")},
      {"code-1", "a new passphrase", "", lang::T("scene_forgot.type_the_new_password_in_both")},
      {"code-1", "a new passphrase", "a new passphrase ", lang::T("scene_forgot.the_two_passwords_are_not_the")},
      {"https://x.example/reset?reset=code-1", "short", "short", "password must be 8-128 characters"},
      {"code-1", "grace rules them all", "grace rules them all", "that password is too easy to guess"},
  };
  for (const auto& c : cases) {
    g.setScene(resetPasswordForm(g, url(), "grace@example.test", "notice"));
    kit.setValue(resetLinkID, c.link);
    kit.setValue(resetPassID, c.pass);
    kit.setValue(resetAgainID, c.again);
    form().onSubmit(g, form());
    ASSERT_TRUE(formSettled());
    EXPECT_EQ(form().status, c.want) << c.link << " / " << c.pass;
    EXPECT_TRUE(form().bad);
  }
  EXPECT_TRUE(requestsTo("POST", "/api/prelogin").empty());
  EXPECT_TRUE(requestsTo("POST", "/api/reset-password").empty());
}

}  // namespace
}  // namespace qm::desk
