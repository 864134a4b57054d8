#include "internal/desk/start/login.h"

#include "core/auth/policy.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using testing::signInTest;

// ada signs in and reaches home; the boxes were drawn where layout says, the
// password masked; nothing is saved without "Remember this device".
TEST_F(signInTest, PasswordSignInOpensHome) {
  openSignIn();
  fill("  ada ", testing::kAdaPassword);
  shot("signin");
  loginLayout l = login().layout(g);
  ASSERT_EQ(login().fields(), (std::vector<std::string>{loginServerID, loginUserID, loginPassID}));
  EXPECT_GT(pixels(l.boxes[2], colText), 20) << "the password's stars";
  EXPECT_GT(pixels(l.main, colMainButton), 1000) << "the main button";

  clickIn(l.main);
  ASSERT_TRUE(login().busy);
  enter();  // a second submit while the first runs sends nothing more
  shot("signin-busy");
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(requestsTo("POST", "/api/login").size(), 1u);
  EXPECT_EQ(g.sess.Username, "ada");
  EXPECT_EQ(g.sess.LoginURL, url());
  EXPECT_FALSE(g.sess.Token.empty());
  EXPECT_FALSE(savedHere());
  EXPECT_TRUE(g.note.empty());
  EXPECT_EQ(requestsTo("POST", "/api/login")[0]["body"].value("remember_device", false), false);
}

// What submit refuses before any request, and what it lets through.
TEST_F(signInTest, SubmitChecksTheBoxesFirst) {
  struct Case {
    const char* user;
    const char* pass;
    bool sent;
  } cases[] = {
      {"", "x", false}, {"   ", testing::kAdaPassword, false}, {"ada", "", false}, {"ada", "   ", true},
  };
  for (const auto& c : cases) {
    openSignIn();
    frame();
    fill(c.user, c.pass);
    login().submit(g);
    EXPECT_EQ(login().busy, c.sent) << "[" << c.user << "] [" << c.pass << "]";
    if (!c.sent) {
      EXPECT_EQ(login().status, lang::T("scene_login.fill_in_every_box"));
      EXPECT_TRUE(login().statusBad);
    }
    ASSERT_TRUE(settled());
  }
  EXPECT_EQ(requestsTo("POST", "/api/login").size(), 1u);
}

// A wrong password: the sentence in the failure colour, the boxes kept.
TEST_F(signInTest, WrongPasswordShowsTheSentence) {
  openSignIn();
  fill("ada", "not the password");
  enter();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(g.sceneIs("loginScene"));
  EXPECT_EQ(login().status, lang::T("scene_login.that_username_email_or_password_is"));
  EXPECT_TRUE(login().statusBad);
  EXPECT_EQ(kit.value(loginPassID), "not the password");
  shot("signin-bad");
  loginLayout l = login().layout(g);
  EXPECT_GT(pixels({l.mode.x, l.mode.y + 58, l.mode.w, 20}, colBad), 5) << "the status in the failure colour";
}

// grace ticks "Remember this device": the server wants the code, the code
// box shows focused, the next Enter sends it; the sign-in is saved sealed
// and the note says for how long the code is not asked.
TEST_F(signInTest, TwoFactorWithRememberSavesTheSignIn) {
  openSignIn();
  fill("grace", testing::kGracePassword);
  frame();
  loginLayout l = login().layout(g);
  clickIn({l.main.x, l.main.y - 34, l.main.w, 26});  // the check box
  EXPECT_TRUE(login().remember);
  enter();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(login().needCode);
  EXPECT_FALSE(login().statusBad);
  EXPECT_EQ(login().status, lang::T("scene_login.this_account_uses_two_factor_sign"));
  EXPECT_EQ(kit.focus, loginCodeID);
  kit.setValue(loginCodeID, graceCode());
  shot("signin-code");
  l = login().layout(g);
  EXPECT_GT(pixels(l.boxes.back(), colGold), 40) << "the focused code box";

  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  auto body = requestsTo("POST", "/api/login").back()["body"];
  EXPECT_EQ(body["code"], "(redacted)");
  EXPECT_EQ(body["remember_device"], true);
  auto saved = auth::LoadSaved(g.cfg.StateDir);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Token, g.sess.Token);
  EXPECT_EQ(saved->Username, "grace");
  EXPECT_GT(saved->Expires, 0);
  EXPECT_EQ(g.note, lang::T("scene_login.this_device_is_remembered_for_up_s", "7 days"));
}

// Remember ticked but the server did not remember the device: no saved
// sign-in is left, and the note says so.
TEST_F(signInTest, ADeviceNotRememberedLeavesNothingSaved) {
  ASSERT_TRUE((auth::Saved{url(), "old-token", "ada", 0}.Save(g.cfg.StateDir)));
  script({{"path", "/api/login"},
          {"answer", {{"status", 200}, {"body", {{"token", "t-1"}, {"device_remembered_until", 0}}}}}});
  openSignIn();
  login().remember = true;
  fill("ada", testing::kAdaPassword);
  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_FALSE(savedHere());
  EXPECT_EQ(g.note, lang::T("scene_login.this_device_could_not_be_remembered"));
}

// An unconfirmed address offers the mail again; without a user it asks for
// one, with one it shows the server's sentence.
TEST_F(signInTest, UnconfirmedAddressOffersTheMailAgain) {
  script({{"path", "/api/login"},
          {"answer",
           {{"status", 403},
            {"body", {{"error", "email_unconfirmed"}, {"message", "Confirm your e-mail address first."}}}}}});
  openSignIn();
  fill("ada", testing::kAdaPassword);
  enter();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(login().needConfirm);
  EXPECT_EQ(login().status, "Confirm your e-mail address first.");
  shot("signin-confirm");
  loginLayout l = login().layout(g);
  rect again{l.mode.x, l.mode.y + 68 + 36, l.mode.w, 34};
  EXPECT_GT(pixels(again, colButton), 1000) << "the resend button";

  kit.setValue(loginUserID, "");
  clickIn(again);
  EXPECT_EQ(login().status, lang::T("scene_login.type_your_username_or_email_in"));
  EXPECT_TRUE(requestsTo("POST", "/api/resend-confirm").empty());
  kit.setValue(loginUserID, "ada");
  clickIn(again);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(login().statusBad);
  EXPECT_FALSE(login().status.empty());
  EXPECT_EQ(requestsTo("POST", "/api/resend-confirm").size(), 1u);
}

// An answer for a sign-in scene that is no longer current changes nothing;
// a sign-in scene that ends leaves no password behind, and a new one starts
// with empty boxes.
TEST_F(signInTest, ClosedScenesDropAnswersAndSecrets) {
  openSignIn();
  fill("ada", testing::kAdaPassword);
  drainFor(std::chrono::milliseconds(0));
  const size_t before = g.events->posted();
  login().submit(g);
  // A screen that asks nothing itself, so the one closure posted next is the
  // sign-in's answer.
  g.setScene(std::make_unique<soonScene>("elsewhere"));
  ASSERT_TRUE(testing::waitPosted(g, before + 1));
  drainFor(std::chrono::milliseconds(0));
  EXPECT_EQ(requestsTo("POST", "/api/login").size(), 1u) << "the answer came back";
  EXPECT_TRUE(g.sceneIs("soonScene"));
  EXPECT_TRUE(g.sess.Token.empty());
  g.retired.clear();
  EXPECT_EQ(kit.fields.count(loginPassID), 0u) << "the password box went with its scene";

  kit.setValue(loginUserID, "left over");
  openSignIn();
  EXPECT_EQ(kit.value(loginUserID), "");
  EXPECT_EQ(kit.value(loginServerID), url());
  EXPECT_EQ(kit.focus, loginUserID);
}

// Under 800 pixels wide the footer keeps its sentence but not the version.
TEST_F(signInTest, NarrowWindowHasNoVersion) {
  g.w = 700;
  screen = canvas(700, H);
  openSignIn();
  shot("signin-narrow");
  EXPECT_EQ(inked({560, H - 30.0, 140, 20}), 0);
  EXPECT_GT(inked({0, H - 100.0, 700, 40}), 50) << "the wrapped sentence";
  g.w = W;
  screen = canvas(W, H);
  frame();
  EXPECT_GT(inked({W - 140.0, H - 30.0, 140, 20}), 50) << "the version";
}

TEST(friendly, SentencesForEveryKindOfFailure) {
  auto refusal = [](int status, const char* code, const char* msg) { return auth::Error(auth::APIError{status, code, msg, ""}); };
  struct Case {
    auth::Error err;
    std::string want;
  } cases[] = {
      {refusal(403, "account_banned", "x"), lang::T("scene_login.this_account_has_been_banned")},
      {refusal(401, "invalid_credentials", "x"), lang::T("scene_login.that_username_email_or_password_is")},
      {refusal(401, "invalid_code", ""), lang::T("scene_login.that_authenticator_code_is_not_valid")},
      {refusal(429, "rate_limited", "Slow down a little."), "Slow down a little."},
      {refusal(502, "", ""), lang::T("scene_login.could_not_reach_the_server_s_check", "the connection failed")},
      {auth::Error(auth::ErrWeak), "that password is too easy to guess"},
      {auth::Error(auth::ErrPassword, std::string(auth::ErrPassword.text) + ": 3 characters"),
       "password must be 8-128 characters: 3 characters"},
      {auth::Error(auth::ErrDeadline),
       lang::T("scene_login.could_not_reach_the_server_s_check", "the server took too long to answer")},
  };
  for (const auto& c : cases) EXPECT_EQ(friendly(c.err), c.want) << c.err.text();
}

TEST(statusGrow, GrowsByTheLinesPastTheRoom) {
  EXPECT_EQ(statusGrow("", 2, 480), 0);
  EXPECT_EQ(statusGrow("short", 2, 480), 0);
  // Four short paragraphs are four lines: two past the room.
  EXPECT_EQ(statusGrow("a\nb\nc\nd", 2, 480), 36);
  EXPECT_EQ(statusGrow("a\nb\nc\nd", 4, 480), 0);
}

}  // namespace
}  // namespace qm::desk
