// The Billing tab against the local peer: the settings read, edited,
// refused and saved (a pack taken off sale leaves the players' catalog),
// the payment service's keys saved and removed without a trace of them, the
// processors switched off and on, the Sign-in tab, and a world moderator
// refused.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/processors.h"
#include "internal/desk/console/billing/settings.h"
#include "core/game/request.h"
#include "internal/desk/shell/trace.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class billingSettingsTest : public testing::billingPeerTest {
 protected:
  void SetUp() override {
    billingPeerTest::SetUp();
    console().openTab(tabBilling);
    ASSERT_TRUE(idle());
    frame();
  }
  billingTab& tab() { return *console().billing; }
  void press(const std::string& note) {
    pressIn("billing.tab", note);
    ASSERT_TRUE(idle());
  }
  // Confirms the open dialog and waits for its call.
  void ok(const std::string& kind) {
    ASSERT_TRUE(kit.modal);
    EXPECT_EQ(kit.modal->kind, kind);
    kit.modal->finish(true);
    frame();
    ASSERT_TRUE(idle());
  }
  json writes() { return json::parse(ctl_->Get("/__peer/admin/writes")->body); }
  std::string requestLog() { return ctl_->Get("/__peer/requests")->body; }
  json catalog() {
    auto r = ctl_->Get("/api/billing/catalog", {{"Authorization", "Bearer " + g.sess.Token}});
    return json::parse(r->body);
  }
};

TEST_F(billingSettingsTest, EditedRefusedInOrderAndSaved) {
  ASSERT_TRUE(tab().page.loaded);
  ASSERT_EQ(tab().packs.size(), 2u);
  ASSERT_EQ(tab().accts.size(), 2u);
  ASSERT_EQ(tab().worlds.size(), 1u);
  EXPECT_EQ(kit.value(tab().packs[1]->fieldID("qmc")), "550");
  EXPECT_EQ(kit.value(tab().accts[0]->fieldID("usd")), "4.99");
  EXPECT_EQ(kit.value(tab().worlds[0]->fieldID("member_usd")), "");  // 0 cents shows empty
  EXPECT_EQ(kit.value("bill.phone.regions"), "US DE");
  EXPECT_EQ(kit.value("bill.limit"), "3");
  kit.noted.clear();
  frame();
  shot("console/billing/billing");
  // The payment line in the colour of its news, and each pack's worth at
  // the server's rate (1 cent a QMC).
  const rect pay = drawnText("Payments");
  ASSERT_GT(pay.w, 0);
  EXPECT_GT(pixels(pay, tab().ready ? colGood : colBad), 5);
  EXPECT_EQ(pixels(pay, tab().ready ? colBad : colGood), 0);
  EXPECT_GT(drawnText("= $5.50").w, 0);

  // A box the staff member typed in is not refilled by a later read.
  kit.setValue("bill.limit", "5");
  console().openTab(tabBilling);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(kit.value("bill.limit"), "3");  // a read refills once...
  kit.setValue("bill.limit", "5");
  frame();
  EXPECT_EQ(kit.value("bill.limit"), "5");  // ...and never again until the next

  const std::size_t before = writes().size();
  kit.setValue(tab().packs[0]->fieldID("qmc"), "");
  press("bill.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().status, "Every QMC pack needs an amount of QMC.");
  EXPECT_TRUE(console().statusBad);
  shot("console/billing/billing-refused");
  kit.setValue(tab().packs[0]->fieldID("qmc"), "1,000");
  kit.setValue(tab().accts[0]->fieldID("usd"), "2,5");
  press("bill.save");
  EXPECT_EQ(console().status, "Every account membership needs months and a price in dollars.");
  EXPECT_EQ(writes().size(), before);  // nothing was sent

  kit.setValue(tab().accts[0]->fieldID("usd"), "$4.5");
  kit.setValue("bill.phone.mode", " ALL ");
  kit.setCheck(tab().packs[1]->fieldID("on"), false);  // qmc_550 off sale
  press("bill.save");
  ok("danger");
  EXPECT_EQ(console().status, "Saved the billing settings.");
  EXPECT_FALSE(console().statusBad);
  const json w = writes().back();
  EXPECT_EQ(w["path"], "/api/admin/billing/settings");
  EXPECT_EQ(w["body"]["accounts"][0]["cents"], 450);
  EXPECT_EQ(w["body"]["packs"][0]["qmc"], 1000);
  EXPECT_EQ(w["body"]["phone_sales"], "all");
  EXPECT_EQ(w["body"]["refund_limit"], 5);

  // The save reads the settings again, and the players' catalog follows.
  ASSERT_TRUE(tab().page.loaded);
  frame();
  EXPECT_EQ(kit.value(tab().accts[0]->fieldID("usd")), "4.50");
  EXPECT_EQ(kit.value("bill.phone.mode"), "all");
  ASSERT_EQ(tab().packs.size(), 2u);
  EXPECT_FALSE(tab().packs[1]->enabled);
  const json cat = catalog();
  ASSERT_EQ(cat["packs"].size(), 1u);
  EXPECT_EQ(cat["packs"][0]["id"], "qmc_100");
  EXPECT_EQ(cat["packs"][0]["qmc"], 1000);
  EXPECT_EQ(cat["packs"][0]["cents"], 1000);  // 100 QMC always costs $1
}

// With the trace on and recording the login server's requests too, and the
// process log captured.
class billingKeysTraceTest : public billingSettingsTest {
 protected:
  void SetUp() override {
    billingSettingsTest::SetUp();
    dir_ = platform::testing::freshDir("billing-", "trace");
    std::filesystem::create_directories(dir_);
    savedTransport_ = netretry::defaultTransport();
    ::setenv("QM_TRACE", dir_.c_str(), 1);
    ASSERT_TRUE(enableTrace());
    traceWorld(url());
    tr.begin(traceClock::now(), true);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    if (!captured_) (void)::testing::internal::GetCapturedStderr();
    game::Trace = nullptr;
    forgetTraceWorlds();
    netretry::setDefaultTransport(savedTransport_);
    ::unsetenv("QM_TRACE");
    {
      std::lock_guard lock(tr.mu);
      tr.on = false;
      tr.evs.clear();
      tr.status.clear();
    }
    tr.enabled = false;
    std::filesystem::remove_all(dir_);
    billingSettingsTest::TearDown();
  }
  // Everything the trace and the log hold: the events, the report written
  // to the trace folder and standard error.
  std::string traceAndLog() {
    std::string all = ::testing::internal::GetCapturedStderr();
    captured_ = true;
    {
      std::lock_guard lock(tr.mu);
      for (const auto& e : tr.evs) all += e.kind + " " + e.what + "\n";
    }
    all += tr.finish(dir_.string(), traceClock::now(), traceWall::now());
    for (const auto& f : std::filesystem::directory_iterator(dir_)) all += platform::testing::readAll(f.path());
    return all;
  }
  std::filesystem::path dir_;
  netretry::TransportPtr savedTransport_;
  bool captured_ = false;
};

TEST_F(billingKeysTraceTest, KeysAreSavedRemovedAndNeverKept) {
  const std::string api = "ak-typed-7f3a91c2", secret = "sk-typed-d04be6aa";
  EXPECT_EQ(xsStateLine(tab().xs).text, "Not complete (keys from: none): API key missing, secret key missing.");
  // The merchant box is needed first; nothing goes out.
  press("bill.xs.save");
  EXPECT_EQ(tab().xsMsg, "The merchant id and the project id are needed (the project id is a number).");
  EXPECT_TRUE(tab().xsBad);

  kit.setValue("bill.xs.merchant", " 301877 ");
  kit.setValue("bill.xs.project", "12,345");
  kit.setValue("bill.xs.api", api);
  kit.setValue("bill.xs.secret", secret);
  EXPECT_TRUE(kit.fields.at("bill.xs.api").masked);
  EXPECT_TRUE(kit.fields.at("bill.xs.secret").masked);
  press("bill.xs.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Save the payment service keys?\n\nMerchant 301877, project 12345, TEST mode (no real money).\n\nThe keys "
            "are kept on the login server and never shown again.");
  ok("good");
  frame();
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(tab().xsMsg, "The keys were saved.");
  EXPECT_EQ(kit.value("bill.xs.api"), "");
  EXPECT_EQ(kit.value("bill.xs.secret"), "");
  EXPECT_EQ(kit.value("bill.xs.project"), "12345");
  EXPECT_EQ(xsStateLine(tab().xs).text, "Set up (keys from the admin), in TEST mode.");
  EXPECT_TRUE(tab().ready);  // the settings read again with the keys in place
  kit.scroll("billing.tab").y = 1e6;
  frame();
  shot("console/billing/keys");

  // Saving with empty key boxes keeps the keys.
  press("bill.xs.save");
  ok("good");
  ASSERT_TRUE(tab().xs);
  EXPECT_TRUE((*tab().xs)["has_api_key"].get<bool>());

  press("bill.xs.remove");
  ok("danger");
  EXPECT_EQ(tab().xsMsg, "The keys were removed.");
  EXPECT_EQ(xsStateLine(tab().xs).text, "Not complete (keys from: none): API key missing, secret key missing.");
  // "Remove" is for keys entered here only: now it is off.
  kit.noted.clear();
  press("bill.xs.remove");
  EXPECT_FALSE(kit.modal);

  const std::string log = requestLog(), w = writes().dump(), traced = traceAndLog();
  EXPECT_NE(traced.find("/api/admin/billing/xsolla"), std::string::npos) << "the trace saw the save";
  for (const std::string& k : {api, secret}) {
    EXPECT_EQ(traced.find(k), std::string::npos) << "the trace or the log holds a key";
    EXPECT_EQ(log.find(k), std::string::npos) << "the peer's request log holds a key";
    EXPECT_EQ(w.find(k), std::string::npos) << "the writes record holds a key";
    for (auto& [id, f] : kit.fields) EXPECT_EQ(f.value.find(k), std::string::npos) << id;
  }
}

TEST_F(billingSettingsTest, ARefusedSaveLeavesNoKeysInTheBoxes) {
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/billing/xsolla"},
                           {"method", "POST"},
                           {"answer", {{"status", 502}, {"body", {{"error", "upstream"}, {"message", "Xsolla is down."}}}}},
                           {"times", 1}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  kit.setValue("bill.xs.merchant", "301877");
  kit.setValue("bill.xs.project", "12345");
  kit.setValue("bill.xs.api", "ak-refused-1");
  kit.setValue("bill.xs.secret", "sk-refused-2");
  press("bill.xs.save");
  ok("good");
  EXPECT_EQ(tab().xsMsg, "Xsolla is down.");
  EXPECT_TRUE(tab().xsBad);
  // The keys went, the editors' copies with them; the ids stay for another try.
  for (const char* id : {"bill.xs.api", "bill.xs.secret"}) {
    EXPECT_EQ(kit.value(id), "") << id;
    EXPECT_TRUE(kit.fields.at(id).ed.seen.empty()) << id;
    EXPECT_TRUE(kit.fields.at(id).masked) << id;
  }
  EXPECT_EQ(kit.value("bill.xs.merchant"), "301877");
  EXPECT_EQ(kit.value("bill.xs.project"), "12345");
  // Saving again with the boxes empty sends no key: the server has none still.
  press("bill.xs.save");
  ok("good");
  EXPECT_EQ(tab().xsMsg, "The keys were saved.");
  ASSERT_TRUE(tab().xs);
  EXPECT_FALSE((*tab().xs)["has_api_key"].get<bool>());
  EXPECT_FALSE((*tab().xs)["has_secret_key"].get<bool>());
}

TEST_F(billingSettingsTest, AProcessorSwitchedOffAndOnAgain) {
  press("bill.procs");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "billing-procs");
  frame();
  ASSERT_TRUE(tab().procs.data);

  // Without keys the payment service's check fails, and says so per row.
  pressIn("gp.billing-procs", "pp.test");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().procs.msg, "The check is done.");
  EXPECT_FALSE(tab().procs.bad);
  EXPECT_EQ((*tab().procs.data)["clients"][0]["rows"][0]["state"], "failing");

  // A processor the client does not have has no switch that does anything.
  const std::size_t before = writes().size();
  pressIn("gp.billing-procs", "Switch PC client Steam wallet -");
  ASSERT_TRUE(idle());
  EXPECT_EQ(console().gpop->key, "billing-procs");
  EXPECT_FALSE(kit.modal);

  pressIn("gp.billing-procs", "Switch PC client Xsolla On");
  ASSERT_EQ(console().gpop->key, "billing-switch");
  EXPECT_EQ(console().gpop->title, "Turn off Xsolla for PC client");
  for (const char* reason : {"ab", "     "}) {
    kit.setValue("pp.reason", reason);
    pressIn("gp.billing-switch", "pp.off");
    ASSERT_TRUE(idle());
    EXPECT_EQ(console().gpop->key, "billing-switch") << '"' << reason << '"';
  }
  EXPECT_EQ(writes().size(), before);
  kit.setValue("pp.reason", " chargebacks ");
  pressIn("gp.billing-switch", "pp.off");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "billing-procs");
  EXPECT_EQ(tab().procs.msg, "Done: Xsolla is off for PC client: new purchases are refused.");
  const json w = writes().back();
  EXPECT_EQ(w["body"], json::parse(R"({"client":"pc","processor":"xsolla","off":true,"reason":"chargebacks"})"));
  frame();
  const json row = (*tab().procs.data)["clients"][0]["rows"][0];
  EXPECT_TRUE(processorOff(row));
  EXPECT_EQ(offWords(row["off"]).substr(0, 10), "OFF since ");
  EXPECT_NE(offWords(row["off"]).find(" by sigrid: chargebacks"), std::string::npos);
  shot("console/billing/processors");

  pressIn("gp.billing-procs", "Switch PC client Xsolla Off");
  ok("good");
  EXPECT_EQ(tab().procs.msg, "Done: Xsolla is on again for PC client.");
  EXPECT_FALSE(processorOff((*tab().procs.data)["clients"][0]["rows"][0]));

  // A switch the server refuses (someone else switched it off meanwhile)
  // keeps the window with the refusal under "Test connections".
  pressIn("gp.billing-procs", "Switch Phone app Google Play billing On");
  ASSERT_EQ(console().gpop->key, "billing-switch");
  const json elsewhere = json::parse(R"({"client":"phone","processor":"google_play","off":true,"reason":"outage"})");
  ASSERT_TRUE(client_.AdminCall(ctx(), g.sess.Token, "POST", "/api/admin/billing/switch", &elsewhere));
  kit.setValue("pp.reason", "store outage");
  pressIn("gp.billing-switch", "pp.off");
  ASSERT_TRUE(idle());
  EXPECT_EQ(console().gpop->key, "billing-procs");
  EXPECT_TRUE(tab().procs.bad);
  EXPECT_EQ(tab().procs.msg, "That processor is off already.");
}

TEST_F(billingSettingsTest, SignInTabOpensThePolicyPopUp) {
  console().openTab(tabSignIn);
  ASSERT_TRUE(idle());
  pressIn("phones", "phones.sec");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "phones.sec");
  EXPECT_EQ(console().gpop->title, "Remember this device (two-factor login)");
  frame();
  shot("console/billing/sign-in");
  // The tab's own note is the one drawn under the pop-up.
  EXPECT_GT(drawnText("Administration on a phone is done in the separate administration app").w, 0);
}

// The world moderator: staff, but without full rights.
class billingModeratorTest : public testing::consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
    installConsoleBilling();
    signInConsole("moss", testing::kMossPassword, testing::kMossSecret);
    ASSERT_TRUE(idle());
  }
};

TEST_F(billingModeratorTest, SeesTheRefusalAndCannotForgeASave) {
  console().openTab(tabBilling);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(console().billing->page.err, "This needs full staff rights.");

  const json before = json::parse(ctl_->Get("/__peer/admin/writes")->body);
  const json body = json::parse(R"({"refund_limit":0,"refund_window_days":1,"packs":null,"accounts":null,
      "worlds":null,"phone_sales":"off"})");
  auto r = client_.AdminCall(ctx(), g.sess.Token, "POST", "/api/admin/billing/settings", &body);
  ASSERT_FALSE(r);
  auth::APIError api;
  ASSERT_TRUE(asAPI(r.error(), api));
  EXPECT_EQ(api.Status, 403);
  EXPECT_EQ(api.Code, "forbidden");
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/admin/writes")->body), before);
  auto cat = json::parse(ctl_->Get("/api/billing/catalog", {{"Authorization", "Bearer " + g.sess.Token}})->body);
  EXPECT_EQ(cat["packs"].size(), 2u);
}

// Signed in without two-factor, a super administrator reads the billing
// pages with every change greyed, the server's sentence once in view under
// the page's heading; nothing is asked or sent, and what was typed stays.
TEST_F(billingSettingsTest, WithoutTwoFactorEveryPagesChangesAreGreyedWithTheReason) {
  smallWindow();
  signInConsole("mira", testing::kMiraPassword, nullptr);
  auto me = client_.Me(ctx(), g.sess.Token);
  ASSERT_TRUE(me) << me.error().text();
  g.me = *me;
  ASSERT_TRUE(idle());
  ASSERT_FALSE(console().twoFactor);
  forgetRequests();
  const std::size_t before = writes().size();
  struct tc {
    int tab;
    const char* pane;
    const char* box;  // "" for none
    const char* typed;
    const char* button;
  } cases[] = {
      {tabBilling, "billing.tab", "bill.limit", "5", "bill.save"},
      {tabPremium, "premium.tab", "", "", "prem.save"},
      {tabMemberRewards, "memberrewards.tab", "mr.d.title", "Spring gift", "mr.savedeal"},
      {tabEmailTemplates, "mailtpl.tab", "", "", "mt.preview"},
      {tabReferrals, "referrals", "ref.threshold", "7", "ref.savelimit"},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.button);
    console().openTab(c.tab);
    ASSERT_TRUE(idle());
    frame();
    ASSERT_TRUE(idle());
    if (*c.box) kit.setValue(c.box, c.typed);
    pressIn(c.pane, c.button);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(kit.modal) << "nothing is asked";
    if (*c.box) EXPECT_EQ(kit.value(c.box), c.typed) << "what was typed stays";
    kit.scroll(c.pane).y = 0;
    expectOnceInView("Turn on two-factor sign-in before you change anything here.");
    if (c.tab == tabBilling) shot("console/billing/refused-without-two-factor");
  }
  EXPECT_EQ(writes().size(), before);
  EXPECT_TRUE(requestsTo("POST", "/api/admin/email-templates/preview").empty());
  EXPECT_TRUE(requestsTo("POST", "/api/admin/referrals/threshold").empty());
}

}  // namespace
}  // namespace qm::desk
