/*
 * Drives the account scene and the Google forms against a test peer, with a recorded list of
 * opened pages in place of a browser. A test presses a button, takes the page from nextPage, plays
 * Google's side with finishBrowser and then drains the UI queue until the scene shows the result.
 * Because workers answer later, the number of pages already seen is noted before each step that
 * opens another. Hooks and times are globals, changed in SetUp and put back in TearDown.
 */
#include "internal/desk/account/google.h"

#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "internal/desk/account/account.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/winglue.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/google.h"
#include "internal/desk/start/google_window.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kGwenPassword = "violet lanterns drift over the harbour";

class googleActionsTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installAccountHooks();
    googlePollEvery = 20ms;
    googleAppWindow = false;
    // The hook holds the shared list itself rather than the fixture, and the lock lets it add a
    // page while the test reads.
    auto seen = opened;
    googleOpenURL = [seen](const std::string& a) {
      std::lock_guard l(seen->mu);
      seen->urls.push_back(a);
      return true;
    };
    webGoogleClose = [this] { ++closes; };
  }
  // Restores the process-wide settings, so that a later test does not poll at 20 ms or call a hook
  // that points into this fixture.
  void TearDown() override {
    signInTest::TearDown();
    googlePollEvery = 2000ms;
    googleFlowTimeout = 960s;
    googleAppWindow = true;
    googleOpenURL = googleOpenURLDefault;
    webGoogleClose = [] {};
    openOptions = nullptr;
    openAccountSettings = nullptr;
  }
  // The cast to a reference throws when another kind of scene is current, so a wrong step fails at
  // once.
  accountScene& acct() { return dynamic_cast<accountScene&>(*g.current); }
  formScene& form() { return dynamic_cast<formScene&>(*g.current); }
  void openAccount() {
    openAccountSettings(g);
    ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
    frame();
  }
  // Waits for the next page to be opened and returns it.
  std::string nextPage(std::size_t had) {
    // Waits for the list to grow past the count noted earlier. Without that count, the page of a
    // previous step could be taken for the new one.
    EXPECT_TRUE(drainUntil([&] { return pages().size() > had; }));
    auto p = pages();
    return p.empty() ? std::string() : p.back();
  }
  std::vector<std::string> pages() {
    std::lock_guard l(opened->mu);
    return opened->urls;
  }
  // Plays the browser step: the peer's stand-in vouches for the identity.
  void finishBrowser(const std::string& page, const char* email, const char* sub) {
    // Everything from "state=" to the end of the page's address goes on to the callback, with the
    // code added, which ties the answer to the flow that opened the page.
    auto at = page.find("state=");
    ASSERT_NE(at, std::string::npos) << page;
    auto code = ctl_->Post("/__peer/google/code", json{{"email", email}, {"sub", sub}}.dump(), "application/json");
    ASSERT_TRUE(code && code->status == 200);
    std::string c = json::parse(code->body)["code"];
    auto r = ctl_->Get("/api/google/callback?" + page.substr(at) + "&code=" + c);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  struct seenURLs {
    std::mutex mu;
    std::vector<std::string> urls;
  };
  std::shared_ptr<seenURLs> opened = std::make_shared<seenURLs>();
  int closes = 0;
};

// ada links her Google account (its address differs from hers: the longer
// text), the account is read again, and she unlinks it with her password.
TEST_F(googleActionsTest, ALinkMadeAndUndone) {
  signIn("ada", testing::kAdaPassword);
  openAccount();
  ASSERT_TRUE(acct().google) << "the peer offers Google";
  const rect b = acct().buttonRect(g, "google");
  ASSERT_GT(b.w, 0);
  clickIn(b);
  // Set by linkGoogle within the click itself, so it can be checked before anything is drained.
  EXPECT_TRUE(acct().gCancel);
  EXPECT_EQ(acct().status, lang::T("scene_account.waiting_for_google_finish_signing_in"));
  EXPECT_EQ(acct().googleButtonLabel(acct().shown(g)), lang::T("scene_account.cancel_the_google_link"));
  finishBrowser(nextPage(0), "ada.lovelace@gmail.example", "g-ada");
  // linkEnded clears gCancel when the answer has arrived; the reload it leads to is waited for
  // separately below.
  ASSERT_TRUE(drainUntil([&] { return !acct().gCancel; }));
  EXPECT_FALSE(acct().statusBad);
  EXPECT_EQ(acct().status, lang::T("scene_account.the_google_account_s_is_linked_choose_mail", "ada.lovelace@gmail.example"));
  EXPECT_GE(closes, 1) << "the Google window is closed";
  ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
  ASSERT_TRUE(g.me.Google);
  EXPECT_EQ(g.me.Google->Email, "ada.lovelace@gmail.example");
  frame();

  clickIn(acct().buttonRect(g, "google"));
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_EQ(form().title, lang::T("scene_account.unlink_the_google_account"));
  // Submitting the empty box is answered on the spot, without a request, so no draining is needed.
  enter();
  EXPECT_EQ(form().status, lang::T("scene_account.enter_your_password"));
  kit.setValue(form().fields[0].id, testing::kAdaPassword);
  enter();
  ASSERT_TRUE(drainUntil([&] { return !form().busy; }));
  EXPECT_FALSE(form().bad) << form().status;
  EXPECT_EQ(form().status, lang::T("scene_account.the_google_account_is_unlinked"));
}

// A cancelled link ignores the "linked" that comes late; a link nobody
// finishes ends its task silently and the scene waits on, its button
// cancelling, until the player presses it.
TEST_F(googleActionsTest, ACancelledLinkAndOneThatRunsOut) {
  signIn("ada", testing::kAdaPassword);
  openAccount();
  // Nobody finishes the page: the (shortened) 960 s run out.
  googleFlowTimeout = 300ms;
  // Counted before the link starts: returning to this number shows that the worker has ended,
  // although the scene itself shows no change.
  const int before = g.tasks->running();
  linkGoogle(g, acct());
  ASSERT_TRUE(drainUntil([&] { return g.tasks->running() == before; })) << "the link's task ends";
  frame();
  EXPECT_TRUE(acct().gCancel) << "still waiting";
  EXPECT_FALSE(acct().statusBad);
  EXPECT_EQ(acct().status, lang::T("scene_account.waiting_for_google_finish_signing_in"));
  EXPECT_EQ(acct().googleButtonLabel(acct().shown(g)), lang::T("scene_account.cancel_the_google_link"));
  clickIn(acct().buttonRect(g, "google"));
  EXPECT_FALSE(acct().gCancel);
  EXPECT_TRUE(acct().status.empty());

  googleFlowTimeout = 960s;
  // At 300 ms per poll the cancel below comes before the first poll. Draining for 700 ms
  // afterwards covers two full periods in which a late "linked" could show up.
  googlePollEvery = 300ms;  // the answer comes after the cancel
  const std::size_t had = pages().size();
  linkGoogle(g, acct());
  const std::string page = nextPage(had);
  cancelGoogleLink(acct());
  EXPECT_FALSE(acct().gCancel);
  EXPECT_TRUE(acct().status.empty());
  finishBrowser(page, "ada.lovelace@gmail.example", "g-ada");
  drainFor(700ms);
  EXPECT_FALSE(acct().gCancel);
  EXPECT_TRUE(acct().status.empty()) << acct().status;
}

// gwen signs in with Google only: Google confirms her for adding an address
// and a password of her own, and for turning two-factor login on; a refused
// confirmation is told in Google's words.
TEST_F(googleActionsTest, AGoogleOnlyAccountConfirmsWithGoogle) {
  // gwen has no password: her session comes from a Google sign-in.
  auto flow = client_.GoogleStart(ctx());
  ASSERT_TRUE(flow);
  finishBrowser(flow->URL, "gwen@gmail.example", "g-gwen");
  auto done = client_.GooglePoll(ctx(), flow->Ticket);
  ASSERT_TRUE(done && done->Status == "ready") << (done ? done->Status : done.error().text());
  // The flow's ticket takes the place of a password. The fallback name serves when the poll's
  // answer gives no login name.
  auto sess = client_.LoginGoogle(ctx(), done->Login.empty() ? "gwen" : done->Login, flow->Ticket, "", nullptr);
  ASSERT_TRUE(sess) << sess.error().text();
  g.sess = {url(), sess->Token, "gwen"};
  openAccount();
  ASSERT_TRUE(GoogleOnly(acct().acct ? &*acct().acct : nullptr));
  EXPECT_EQ(acct().buttonRect(g, "password").w, 0) << "no password to change";
  EXPECT_EQ(acct().buttonRect(g, "google").w, 0) << "a Google-only account cannot unlink";

  // Two-factor on: Google's confirmation, then the authenticator's picture.
  const std::size_t had = pages().size();
  clickIn(acct().buttonRect(g, "2fa"));
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_EQ(form().submit, lang::T("scene_account.confirm_with_google"));
  enter();
  finishBrowser(nextPage(had), "gwen@gmail.example", "g-gwen");
  // The title tells the new form from the one before it, as both are a formScene.
  ASSERT_TRUE(drainUntil([&] { return g.sceneIs("formScene") && form().title == "Scan this in your authenticator app"; }));
  EXPECT_FALSE(form().secret.empty());

  // The wrong Google account: its refusal in Google's words.
  backToAccount(g);
  ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
  g.setScene(deleteAccountGoogleForm(g, *acct().acct));
  // The setup above was never confirmed with a first code, so two-factor is still off and the name
  // is the only box.
  ASSERT_EQ(form().fields.size(), 1u);
  // Capitals on purpose: the name check ignores case, so the refusal that follows can only come
  // from the Google account.
  kit.setValue(form().fields[0].id, "GWEN");
  const std::size_t had2 = pages().size();
  enter();
  finishBrowser(nextPage(had2), "hana@gmail.example", "g-hana");
  ASSERT_TRUE(drainUntil([&] { return !form().busy; }));
  EXPECT_TRUE(form().bad);
  EXPECT_EQ(form().status, "That is not the Google account linked to this account.");
  // Without Google's proof the server takes no password for her.
  auto bare = auth::Client{url(), clientVersion}.AddEmailAndPassword(ctx(), g.sess.Token, "gwen",
                                                                     "gwen.own@example.test", kGwenPassword, "");
  // The server insists on the proof itself; the form's own checks play no part in this call.
  ASSERT_FALSE(bare);
  ASSERT_TRUE(bare.error().api());
  EXPECT_EQ(bare.error().api()->Code, "google_confirm_required");
  backToAccount(g);
  ASSERT_TRUE(drainUntil([&] { return !acct().loading; }));
  frame();
  clickIn(acct().buttonRect(g, "add_password"));
  ASSERT_TRUE(g.sceneIs("formScene"));
  EXPECT_TRUE(form().fields.empty());
  const std::size_t had3 = pages().size();
  enter();
  finishBrowser(nextPage(had3), "gwen@gmail.example", "g-gwen");
  // The confirming form has no boxes, so boxes together with a form at rest show that the second
  // form has taken over.
  ASSERT_TRUE(drainUntil([&] { return g.sceneIs("formScene") && !form().busy && !form().fields.empty(); }));
  EXPECT_EQ(form().intro, lang::T("scene_account.we_send_a_link_to_the_new_address"));
  ASSERT_EQ(form().fields.size(), 3u);
  kit.setValue(form().fields[0].id, "gwen.own@example.test");
  kit.setValue(form().fields[1].id, kGwenPassword);
  // The two passwords differ, so the form stops before sending; this is why the count further down
  // is two and not three.
  kit.setValue(form().fields[2].id, "another one");
  enter();
  EXPECT_EQ(form().status, lang::T("scene_account.the_two_new_passwords_are_not"));
  kit.setValue(form().fields[2].id, kGwenPassword);
  shot("account/form-add-password");
  enter();
  ASSERT_TRUE(drainUntil([&] { return !form().busy; }));
  EXPECT_FALSE(form().bad) << form().status;
  EXPECT_EQ(form().status, lang::T("scene_account.we_sent_a_link_to_s_open_it_to_add", "gwen.own@example.test"));
  auto sent = requestsTo("POST", "/api/google/add-password");
  ASSERT_EQ(sent.size(), 2u) << "the bare one, then the form's";
  // The record shows the header was sent but hides its value, so the proof itself cannot be
  // compared.
  EXPECT_EQ(sent[1]["headers"].value("X-Google-Confirm", ""), "(redacted)") << "the proof goes in its header";
}

}  // namespace
}  // namespace qm::desk
