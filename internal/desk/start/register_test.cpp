#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/legal.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/desk/start/standards.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The sign-in scene against a peer whose new accounts wait for their address
// to be confirmed, with a fake clipboard and a fake web opener.
class registerTest : public testing::signInTest {
 protected:
  void tunePeer(qm::peer::PeerOptions& o) override { o.confirmEmail = true; }
  void SetUp() override {
    signInTest::SetUp();
    clipGet = [this] { return clip; };
    openURL = [this](const std::string& a) { opened.push_back(a); };
  }
  void TearDown() override {
    clipGet = clipboardText;
    openURL = openURLDefault;
    signInTest::TearDown();
  }

  // The sign-in scene switched to registration: the legal step, its box loaded.
  void openRegistration() {
    openSignIn();
    frame();
    ASSERT_TRUE(runOnePost()) << "the answer whether Google sign-in is offered";
    clickIn(login().layout(g).mode);
    ASSERT_TRUE(login().registering);
    ASSERT_TRUE(login().legalStep);
    ASSERT_TRUE(runOnePost()) << "the legal box's answer";
    frame();
  }
  // Waits for the next posted closure and runs it; false on time-out.
  bool runOnePost() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (auto f = g.events->take()) {
        f();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Where row i of the legal step begins, and its link's middle.
  double rowTop(int i) {
    const legalBox& b = *login().legal;
    double y = login().layout(g).panel.y + 178;
    for (int k = 0; k < i; ++k)
      if (b.show[k]) y += 34 + 20 * (static_cast<double>(b.rowLines(panelW - 60, k).size()) - 1);
    return y;
  }
  double left() { return login().layout(g).panel.x + 30; }
  void clickTick(int i) { frame(static_cast<int>(left() + 10), static_cast<int>(rowTop(i) + 13)); }
  void clickLink(int i) {
    legalRow r = login().legal->rows()[i];
    frame(static_cast<int>(left() + 30 + textWidth(r.before, 15) + textWidth(r.link, 15) / 2),
          static_cast<int>(rowTop(i) + 12));
  }

  std::string clip;
  std::vector<std::string> opened;
};

// Registration starts with the legal step; Continue needs all five ticks;
// the new account waits for its address, so the scene returns to signing in
// with both password boxes empty, and the mailed link then lets it in.
TEST_F(registerTest, RegistrationWaitsForTheAddressThenSignsIn) {
  clip = "  https://quellmarch.example/r/abcd-2345/ ";
  openRegistration();
  shot("register-legal");
  EXPECT_EQ(kit.value(loginRefID), "ABCD-2345") << "the clipboard's referral code";
  loginLayout l = login().layout(g);
  for (int i = 0; i < 4; ++i) clickTick(i);
  clickIn(l.main);
  enter();
  EXPECT_TRUE(login().legalStep) << "four ticks are not enough";
  clickTick(4);
  shot("register-ticked");
  EXPECT_GT(pixels(l.main, colMainButton), 1000) << "Continue is enabled";
  enter();
  ASSERT_FALSE(login().legalStep);
  EXPECT_EQ(kit.focus, loginUserID);
  EXPECT_EQ(login().fields(), (std::vector<std::string>{loginServerID, loginUserID, loginEmailID, loginPassID,
                                                         loginConfirmID, loginRefID}));

  kit.setValue(loginUserID, " new-comer_1 ");
  kit.setValue(loginEmailID, "newcomer@example.test");
  kit.setValue(loginPassID, "lanterns over the harbour");
  kit.setValue(loginConfirmID, "lanterns over the harbour");
  shot("register-form");
  enter();
  ASSERT_TRUE(login().busy);
  shot("register-pending");
  ASSERT_TRUE(settled());
  EXPECT_FALSE(login().registering);
  EXPECT_FALSE(login().statusBad);
  EXPECT_EQ(login().status, "Check your email for a link to confirm your address, then sign in.");
  EXPECT_EQ(kit.value(loginPassID), "");
  EXPECT_EQ(kit.value(loginConfirmID), "");
  EXPECT_EQ(kit.value(loginUserID), "new-comer_1");

  auto regs = requestsTo("POST", "/api/register");
  ASSERT_EQ(regs.size(), 1u);
  const json& body = regs[0]["body"];
  EXPECT_EQ(body["username"], "new-comer_1");
  EXPECT_EQ(body["ref"], "ABCD-2345");
  EXPECT_EQ(body["accept"], (json{{"version", "2026-01"}, {"tos", true}, {"eula", true}, {"privacy", true},
                                  {"age13", true}, {"standards", true}}))
      << "the server's terms version, every tick";

  auto outbox = ctl_->Get("/__peer/outbox");
  ASSERT_TRUE(outbox);
  auto mail = json::parse(outbox->body);
  ASSERT_FALSE(mail.empty());
  ASSERT_EQ(ctl_->Get("/confirm?token=" + mail.back()["token"].get<std::string>())->status, 200);
  kit.setValue(loginPassID, "lanterns over the harbour");
  enter();
  ASSERT_TRUE(waitFor("homeScene"));
  EXPECT_EQ(g.sess.Username, "new-comer_1");
}

// What the registration form refuses before sending, and the peer's refusal
// of a bad user name in its own words, the boxes kept.
TEST_F(registerTest, RegistrationRefusals) {
  openRegistration();
  login().legal->ticks = {true, true, true, true, true};
  enter();
  ASSERT_FALSE(login().legalStep);
  struct Case {
    const char* user;
    const char* email;
    const char* confirm;
    std::string want;
  } cases[] = {
      {"newbie", "  ", "lanterns over the harbour", lang::T("scene_login.fill_in_every_box")},
      {"newbie", "n@example.test", "", lang::T("scene_login.fill_in_every_box")},
      {"newbie", "n@example.test", "lanterns over the harbour ",
       lang::T("scene_login.the_two_passwords_are_not_the_same")},
  };
  for (const auto& c : cases) {
    kit.setValue(loginUserID, c.user);
    kit.setValue(loginEmailID, c.email);
    kit.setValue(loginPassID, "lanterns over the harbour");
    loginBox(loginConfirmID).value = c.confirm;
    login().submit(g);
    EXPECT_FALSE(login().busy) << c.confirm;
    EXPECT_EQ(login().status, c.want);
    EXPECT_TRUE(login().statusBad);
  }
  EXPECT_TRUE(requestsTo("POST", "/api/register").empty());

  kit.setValue(loginUserID, "no.dots.here");
  loginBox(loginConfirmID).value = "lanterns over the harbour";
  login().submit(g);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(login().registering);
  EXPECT_TRUE(login().statusBad);
  EXPECT_EQ(login().status, "A user name has 3 to 20 letters, digits, \"_\" or \"-\".");
  EXPECT_EQ(kit.value(loginConfirmID), "lanterns over the harbour");
}

// A link click opens its page and never toggles; a click elsewhere on the
// row does. The standards link opens the reader; Escape closes it and the
// ticks are as they were. Back to signing in and again to registering
// starts with no ticks.
TEST_F(registerTest, LegalRowsLinksAndTheReader) {
  openRegistration();
  clickLink(0);
  EXPECT_FALSE(login().legal->ticks[0]);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://quellmarch.example/tos/") << "the server's page";
  clickTick(0);
  clickTick(3);
  EXPECT_TRUE(login().legal->ticks[0]);
  EXPECT_TRUE(login().legal->ticks[3]);

  clickLink(4);
  EXPECT_FALSE(login().legal->ticks[4]);
  ASSERT_TRUE(login().legal->reader.open);
  EXPECT_EQ(opened.size(), 1u);
  shot("standards");
  EXPECT_GT(pixels({0, 0, W, 60}, colGold), 100) << "the reader's title";
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  EXPECT_FALSE(login().legal->reader.open);
  EXPECT_TRUE(login().legalStep);
  EXPECT_EQ(login().legal->ticks, (std::array<bool, 5>{true, false, false, true, false}));

  // A referral box that holds text keeps it.
  clip = "abcd2345";
  loginBox(loginRefID).value = "MINE";
  clickIn(login().layout(g).mode);
  EXPECT_FALSE(login().registering);
  clickIn(login().layout(g).mode);
  ASSERT_TRUE(login().legalStep);
  EXPECT_EQ(login().legal->ticks, (std::array<bool, 5>{}));
  EXPECT_EQ(kit.value(loginRefID), "MINE");
}

// The server's list counts only with a version and exactly three documents;
// a document address that is not https gives way to the built-in page.
TEST_F(registerTest, LegalBoxTakesOnlyAWholeListOfThree) {
  auto doc = [](const char* id, const std::string& url) { return json{{"id", id}, {"title", id}, {"url", url}}; };
  const json three = json::array({doc("tos", "http://plain.example/tos"), doc("eula", "https://docs.example/eula"),
                                  doc("privacy", "javascript:alert(1)")});
  json two = three;
  two.erase(2);
  json four = three;
  four.push_back(doc("cookies", "https://docs.example/cookies"));
  struct Case {
    json body;
    bool taken;
  } cases[] = {{{{"version", "v2"}, {"documents", two}}, false},
               {{{"version", "v2"}, {"documents", four}}, false},
               {{{"version", ""}, {"documents", three}}, false},
               {{{"version", "v2"}, {"documents", three}}, true}};
  const std::string site(webSite);
  for (const auto& c : cases) {
    script({{"path", "/api/legal"}, {"answer", {{"status", 200}, {"body", c.body}}}});
    legalBox b;
    b.load(g, url());
    ASSERT_TRUE(runOnePost());
    auto rows = b.rows();
    EXPECT_EQ(b.accept().Version, c.taken ? "v2" : std::string(legalVersionBuiltin)) << c.body.dump();
    EXPECT_EQ(rows[0].url, site + "/tos/") << c.body.dump();
    EXPECT_EQ(rows[1].url, c.taken ? "https://docs.example/eula" : site + "/eula/");
    EXPECT_EQ(rows[2].url, site + "/privacy/");
    EXPECT_EQ(rows[4].url, "") << "the standards open the reader";
  }
  legalBox none;
  none.load(g, "");  // no address: no request
  none.show = {false, false, true, false, true};
  none.ticks = {true, false, true, false, true};
  auth::LegalAccept a = none.accept();
  EXPECT_TRUE(none.complete());
  EXPECT_FALSE(a.ToS);
  EXPECT_TRUE(a.Privacy && a.Standards);
}

TEST(referralFromText, CodesOutOfLinksAndText) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"https://quellmarch.example/r/abcd-2345/", "ABCD-2345"},
      {"abcd2345", "ABCD-2345"},
      {"  \tAbCd-2345\n", "ABCD-2345"},
      {"https://x.example/r/old/r/ wxyz-6789 //", "WXYZ-6789"},
      {"abci2345", ""},   // no I
      {"abcd-23456", ""}, // nine characters
      {"ab-cd-23-45", "ABCD-2345"},
      {"https://x.example/invite/abcd2345", ""},
      {"", ""},
      {"ABCD2345ABCD2345", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(referralFromText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace qm::desk
