// The login-server client against the local test peer, both in this process:
// Google sign-in, the store, the mailbox with old worlds and leaderboards, the
// Vodu Zivaruruv town and the administrative interface, through the real
// call frame over loopback. The test plays the browser where a person would
// (Google's page, the checkout page) with plain HTTP requests to the peer.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/auth/account.h"
#include "core/auth/admin.h"
#include "core/auth/client.h"
#include "core/auth/errors.h"
#include "core/auth/google.h"
#include "core/auth/mailbox.h"
#include "core/auth/signin.h"
#include "core/auth/store.h"
#include "crypto.h"
#include "peer.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qm::auth::APIError;
using qm::auth::Client;
using qm::auth::Ctx;
namespace fs = std::filesystem;

template <class T>
std::string codeOf(const std::expected<T, qm::auth::Error>& r) {
  if (r) return "(success)";
  const APIError* e = r.error().api();
  return e ? e->Code : "(not a refusal: " + r.error().text() + ")";
}
template <class T>
int statusOf(const std::expected<T, qm::auth::Error>& r) {
  const APIError* e = r ? nullptr : r.error().api();
  return e ? e->Status : -1;
}
template <class T>
std::string what(const std::expected<T, qm::auth::Error>& r) {
  return r ? std::string("(success)") : r.error().text();
}

// The query value `key` of an address the peer gave.
std::string queryValue(const std::string& url, const std::string& key) {
  auto at = url.find(key + "=");
  if (at == std::string::npos) return {};
  auto end = url.find('&', at);
  return url.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

struct StringWriter : qm::auth::DownloadWriter {
  std::string got;
  std::expected<void, qm::auth::Error> write(std::string_view chunk) override {
    got.append(chunk);
    return {};
  }
};

// One peer for every test of the class (state carries over, so each test
// works on what no other test touches), and a client pointed at it.
class LoginPeerMore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    peer_ = new qm::peer::Peer(o);
    port_ = peer_->start(0);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(port_, 0) << peer_->error();
    web_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    web_->set_read_timeout(10);
    client_.BaseURL = "http://127.0.0.1:" + std::to_string(port_);
    client_.Version = 7;
    client_.Sleep = [](std::chrono::milliseconds, std::stop_token st) { return !st.stop_requested(); };
  }

  static Ctx ctx() { return Ctx::withTimeout(30s); }

  std::string signIn(const char* login, const char* password) {
    auto s = client_.LoginWith(ctx(), login, password, "", nullptr);
    EXPECT_TRUE(s) << what(s);
    return s ? s->Token : std::string();
  }

  // The browser step of a Google flow, as Google's page would end it: the
  // stand-in's code for the identity brought back to the peer's callback.
  int finishGoogle(const qm::auth::GoogleFlow& flow, const std::string& email, const std::string& sub) {
    auto c = web_->Post("/__peer/google/code", json{{"email", email}, {"sub", sub}}.dump(), "application/json");
    if (!c || c->status != 200) return -1;
    std::string code = json::parse(c->body)["code"];
    auto r = web_->Get("/api/google/callback?state=" + queryValue(flow.URL, "state") + "&code=" + code);
    return r ? r->status : -1;
  }
  std::string idToken(const std::string& email, const std::string& sub, const json& claims = json::object()) {
    auto c = web_->Post("/__peer/google/code", json{{"email", email}, {"sub", sub}, {"claims", claims}}.dump(),
                        "application/json");
    return c && c->status == 200 ? json::parse(c->body)["id_token"].get<std::string>() : "";
  }
  // A whole browser flow: started, finished as the identity, polled once.
  qm::auth::GoogleResult googleAs(const std::string& email, const std::string& sub, std::string* ticket,
                                  const std::string& token = {}, const std::string& purpose = {}) {
    auto flow = token.empty() ? client_.GoogleStart(ctx()) : client_.GoogleStartAuth(ctx(), token, purpose);
    EXPECT_TRUE(flow) << what(flow);
    if (!flow) return {};
    EXPECT_EQ(finishGoogle(*flow, email, sub), 200);
    if (ticket) *ticket = flow->Ticket;
    auto r = client_.GooglePoll(ctx(), flow->Ticket);
    EXPECT_TRUE(r) << what(r);
    return r ? *r : qm::auth::GoogleResult{};
  }
  // A new account of its own for a test that changes a balance, so that no
  // test depends on what another one bought.
  std::string freshAccount(const std::string& name) {
    auto s = client_.RegisterWith(ctx(), name, name + "@example.test", "a long enough test password 7", nullptr, "");
    EXPECT_TRUE(s) << what(s);
    return s ? s->Token : std::string();
  }
  std::int64_t balance(const std::string& token) {
    auto me = client_.Me(ctx(), token);
    return me ? me->Premium.Global["qmc"] : -1;
  }

  static inline qm::peer::Peer* peer_ = nullptr;
  static inline int port_ = 0;
  std::unique_ptr<httplib::Client> web_;
  Client client_;
};

// ---- Google sign-in -----------------------------------------------------------

TEST_F(LoginPeerMore, GoogleNewAccountRegistersThenSignsIn) {
  EXPECT_TRUE(client_.GoogleEnabled(ctx()));
  EXPECT_EQ(client_.GoogleClientID(ctx()), "qmpeer.apps.test");

  auto flow = client_.GoogleStart(ctx());
  ASSERT_TRUE(flow) << what(flow);
  // The browser's addresses name the flow by its state, never by the ticket
  // that signs in.
  EXPECT_EQ(flow->URL.find(flow->Ticket), std::string::npos);
  EXPECT_EQ(queryValue(flow->LaunchURL, "state"), queryValue(flow->URL, "state"));
  auto pending = client_.GooglePoll(ctx(), flow->Ticket);
  ASSERT_TRUE(pending) << what(pending);
  EXPECT_EQ(pending->Status, "pending");
  // Registering before the browser step is done is refused.
  EXPECT_EQ(codeOf(client_.GoogleRegisterWith(ctx(), flow->Ticket, "newcomer", nullptr, "")), "google_expired");

  // A code that the stand-in did not sign does not finish the step.
  auto forged = web_->Get("/api/google/callback?state=" + queryValue(flow->URL, "state") + "&code=eyJ9.AAAA");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 401);
  EXPECT_EQ(client_.GooglePoll(ctx(), flow->Ticket)->Status, "pending");

  ASSERT_EQ(finishGoogle(*flow, "newcomer@gmail.example", "g-newcomer"), 200);
  auto done = client_.GooglePoll(ctx(), flow->Ticket);
  ASSERT_TRUE(done) << what(done);
  EXPECT_EQ(done->Status, "new");
  EXPECT_EQ(done->Email, "newcomer@gmail.example");

  EXPECT_EQ(codeOf(client_.GoogleRegisterWith(ctx(), flow->Ticket, "ada", nullptr, "")), "username_taken");
  auto reg = client_.GoogleRegisterWith(ctx(), flow->Ticket, "newcomer", nullptr, "");
  ASSERT_TRUE(reg) << what(reg);
  auto me = client_.Me(ctx(), reg->Token);
  ASSERT_TRUE(me) << what(me);
  EXPECT_EQ(me->Username, "newcomer");
  EXPECT_EQ(me->Email, "newcomer@gmail.example");
  EXPECT_TRUE(me->Verified);
  EXPECT_TRUE(me->GoogleOnly());
  EXPECT_TRUE(me->LegalNeeded);  // nothing was accepted
  // The ticket is spent.
  EXPECT_EQ(codeOf(client_.GoogleRegisterWith(ctx(), flow->Ticket, "newcomer2", nullptr, "")), "google_expired");

  // The same Google account now finds the account and signs it in.
  std::string ticket;
  auto again = googleAs("newcomer@gmail.example", "g-newcomer", &ticket);
  EXPECT_EQ(again.Status, "ready");
  EXPECT_EQ(again.Login, "newcomer");
  EXPECT_EQ(codeOf(client_.LoginGoogle(ctx(), "ada", ticket, "", nullptr)), "google_expired");
  auto s = client_.LoginGoogle(ctx(), "newcomer", ticket, "", nullptr);
  ASSERT_TRUE(s) << what(s);
  EXPECT_TRUE(client_.Me(ctx(), s->Token));
  EXPECT_EQ(codeOf(client_.LoginGoogle(ctx(), "newcomer", ticket, "", nullptr)), "google_expired");
  // It has no password to sign in with.
  EXPECT_EQ(codeOf(client_.LoginWith(ctx(), "newcomer", "any password at all 1", "", nullptr)),
            "invalid_credentials");
}

TEST_F(LoginPeerMore, GoogleLinksAnExistingAccountAndRefusesATakeover) {
  // An unlinked Google account with the address of an existing account does
  // not sign into it.
  auto taken = googleAs("grace@example.test", "g-grace", nullptr);
  EXPECT_EQ(taken.Status, "google_email_taken");
  EXPECT_FALSE(taken.Message.empty());

  std::string ada = signIn("ada", "correct horse battery staple");
  EXPECT_EQ(codeOf(client_.GoogleStartAuth(ctx(), ada, "confirm")), "no_google");
  EXPECT_EQ(codeOf(client_.GoogleStartAuth(ctx(), ada, "elevate")), "bad_purpose");
  EXPECT_EQ(statusOf(client_.GoogleStartAuth(ctx(), "", "link")), 401);
  auto linked = googleAs("ada.lovelace@gmail.example", "g-ada", nullptr, ada, "link");
  EXPECT_EQ(linked.Status, "linked");
  EXPECT_EQ(linked.Email, "ada.lovelace@gmail.example");
  auto me = client_.Me(ctx(), ada);
  ASSERT_TRUE(me && me->Google);
  EXPECT_EQ(me->Google->Email, "ada.lovelace@gmail.example");
  EXPECT_FALSE(me->GoogleOnly());

  std::string ticket;
  auto ready = googleAs("ada.lovelace@gmail.example", "g-ada", &ticket);
  EXPECT_EQ(ready.Status, "ready");
  EXPECT_EQ(ready.Login, "ada");
  auto s = client_.LoginGoogle(ctx(), "ada", ticket, "", nullptr);
  EXPECT_TRUE(s) << what(s);

  // Another account cannot link the same Google account.
  std::string mira = signIn("mira", "staff keys open doors");
  EXPECT_EQ(googleAs("ada.lovelace@gmail.example", "g-ada", nullptr, mira, "link").Status, "google_taken");

  // Unlinking asks for the password.
  EXPECT_EQ(codeOf(client_.GoogleUnlink(ctx(), ada, "ada", "not her password 9")), "invalid_credentials");
  ASSERT_TRUE(client_.GoogleUnlink(ctx(), ada, "ada", "correct horse battery staple"));
  me = client_.Me(ctx(), ada);
  ASSERT_TRUE(me);
  EXPECT_FALSE(me->Google);
}

TEST_F(LoginPeerMore, GoogleConfirmationProvesAGoogleOnlyAccountOnce) {
  std::string ticket;
  ASSERT_EQ(googleAs("gwen@gmail.example", "g-gwen", &ticket).Status, "ready");
  auto s = client_.LoginGoogle(ctx(), "gwen", ticket, "", nullptr);
  ASSERT_TRUE(s) << what(s);
  std::string gwen = s->Token;
  // Without a password she can leave Google only once she has one.
  EXPECT_EQ(codeOf(client_.GoogleUnlink(ctx(), gwen, "gwen", "any password at all 1")), "no_password");

  EXPECT_EQ(googleAs("newcomer@gmail.example", "g-someone-else", nullptr, gwen, "confirm").Status,
            "google_mismatch");
  auto ok = googleAs("gwen@gmail.example", "g-gwen", nullptr, gwen, "confirm");
  ASSERT_EQ(ok.Status, "confirmed");
  ASSERT_FALSE(ok.Confirm.empty());

  Client confirmed = client_;
  confirmed.GoogleConfirm = ok.Confirm;
  auto setup = confirmed.StartTwoFactor(ctx(), gwen, "gwen", "");
  EXPECT_TRUE(setup) << what(setup);
  // A confirmation proves one action only.
  EXPECT_EQ(codeOf(confirmed.StartTwoFactor(ctx(), gwen, "gwen", "")), "invalid_credentials");

  // Adding a password of her own needs a confirmation of its own.
  EXPECT_EQ(codeOf(client_.AddEmailAndPassword(ctx(), gwen, "gwen", "gwen@mail.example", "saffron lanterns drift slowly 8", "")),
            "google_confirm_required");
  auto again = googleAs("gwen@gmail.example", "g-gwen", nullptr, gwen, "confirm");
  ASSERT_EQ(again.Status, "confirmed");
  Client toAdd = client_;
  toAdd.GoogleConfirm = again.Confirm;
  auto added = toAdd.AddEmailAndPassword(ctx(), gwen, "gwen", "gwen@mail.example", "saffron lanterns drift slowly 8", "");
  ASSERT_TRUE(added) << what(added);
  EXPECT_EQ(codeOf(client_.AddEmailAndPassword(ctx(), gwen, "gwen", "gwen@mail.example", "saffron lanterns drift slowly 8", "")),
            "has_password");
  EXPECT_TRUE(signIn("gwen", "saffron lanterns drift slowly 8").size());
  auto me = client_.Me(ctx(), gwen);
  ASSERT_TRUE(me && me->Google);
  EXPECT_TRUE(me->Google->HasPassword);
  EXPECT_EQ(me->Email, "gwen@mail.example");
}

TEST_F(LoginPeerMore, GoogleNativeTokenIsVerifiedAndGoodOnce) {
  std::string token = idToken("gwen@gmail.example", "g-gwen");
  ASSERT_FALSE(token.empty());
  std::string forged = token;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string token;
  } refused[] = {
      {"a forged signature", forged},
      {"another issuer", idToken("gwen@gmail.example", "g-gwen", {{"iss", "someone-else"}})},
      {"another audience", idToken("gwen@gmail.example", "g-gwen", {{"aud", "another.apps.test"}})},
      {"expired", idToken("gwen@gmail.example", "g-gwen", {{"exp", 1}})},
      {"an unverified address", idToken("gwen@gmail.example", "g-gwen", {{"email_verified", false}})},
  };
  for (const Case& c : refused) {
    ASSERT_FALSE(c.token.empty()) << c.what;
    EXPECT_EQ(codeOf(client_.GoogleNative(ctx(), c.token)), "bad_id_token") << c.what;
  }

  auto flow = client_.GoogleNative(ctx(), token);
  ASSERT_TRUE(flow) << what(flow);
  auto r = client_.GooglePoll(ctx(), flow->Ticket);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Status, "ready");
  EXPECT_EQ(r->Login, "gwen");
  EXPECT_EQ(codeOf(client_.GoogleNative(ctx(), token)), "bad_id_token");  // replayed

  auto unknown = client_.GooglePoll(ctx(), "g-no-such-ticket");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->Status, "expired");
  EXPECT_EQ(unknown->Code, "google_expired");
}

// ---- the store ------------------------------------------------------------------

// A purchase takes 1 to 1000 pieces and debits once.
TEST_F(LoginPeerMore, StoreBuysUpToAThousandAtOnce) {
  std::string who = freshAccount("bulkbuyer");
  for (int i = 0; i < 2; ++i) {
    auto url = client_.Checkout(ctx(), who, "qmc_550");
    ASSERT_TRUE(url) << what(url);
    httplib::Params form{{"session", queryValue(*url, "session")}};
    auto paid = web_->Post("/__pay/checkout", form);
    ASSERT_TRUE(paid && paid->status == 200);
  }
  ASSERT_EQ(balance(who), 1100);
  EXPECT_EQ(codeOf(client_.BuyItem(ctx(), who, "w1", "speedup_1m", 1001)), "bad_n");
  EXPECT_EQ(balance(who), 1100);
  auto after = client_.BuyItem(ctx(), who, "w1", "speedup_1m", 1000);
  ASSERT_TRUE(after) << what(after);
  EXPECT_EQ(*after, 100);
  auto shop = client_.Shop(ctx(), who, "w1");
  ASSERT_TRUE(shop && shop->Purchases.size() == 1);
  EXPECT_EQ(shop->Purchases[0].N, 1000);
  EXPECT_EQ(shop->Purchases[0].Total, 1000);
}

// The Premium scene's shop has no world: every item but those that need a
// world membership may be bought there, and the purchase debits once.
TEST_F(LoginPeerMore, StoreAccountWideShop) {
  std::string who = freshAccount("hubbuyer");
  auto url = client_.Checkout(ctx(), who, "qmc_100");
  ASSERT_TRUE(url) << what(url);
  ASSERT_TRUE(web_->Post("/__pay/checkout", httplib::Params{{"session", queryValue(*url, "session")}}));
  auto shop = client_.Shop(ctx(), who, "");
  ASSERT_TRUE(shop) << what(shop);
  ASSERT_EQ(shop->Items.size(), 9u);
  EXPECT_TRUE(shop->Items[0].Allowed);
  EXPECT_FALSE(shop->Items[1].Allowed);  // needs a world membership
  EXPECT_EQ(codeOf(client_.BuyItem(ctx(), who, "", "second_builder", 1)), "need_world_membership");
  EXPECT_EQ(codeOf(client_.BuyItem(ctx(), who, "", "speedup_1h", 1001)), "bad_n");
  auto after = client_.BuyItem(ctx(), who, "", "speedup_1h", 2);
  ASSERT_TRUE(after) << what(after);
  EXPECT_EQ(*after, 60);
  EXPECT_EQ(balance(who), 60);
  auto sum = client_.Premium(ctx(), who);
  ASSERT_TRUE(sum);
  ASSERT_EQ(sum->Items.size(), 1u);
  EXPECT_EQ(sum->Items[0].N, 2);
}

TEST_F(LoginPeerMore, StoreShopPurchaseAndLedgers) {
  std::string bounced = freshAccount("shopper");
  EXPECT_EQ(statusOf(client_.Shop(ctx(), "", "w1")), 401);
  EXPECT_EQ(codeOf(client_.Shop(ctx(), bounced, "no such world")), "unknown_world");

  // A pack bought at the stand-in checkout: no money, QMC credited once.
  auto url = client_.Checkout(ctx(), bounced, "qmc_550");
  ASSERT_TRUE(url) << what(url);
  std::string session = queryValue(*url, "session");
  auto page = web_->Get("/__pay/checkout?session=" + session);
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("USD 9.99"), std::string::npos);
  httplib::Params form{{"session", session}};
  auto paid = web_->Post("/__pay/checkout", form);
  ASSERT_TRUE(paid && paid->status == 200);
  auto twice = web_->Post("/__pay/checkout", form);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->status, 409);
  EXPECT_EQ(balance(bounced), 550);
  EXPECT_EQ(codeOf(client_.Checkout(ctx(), bounced, "qmc_free")), "unknown_product");
  EXPECT_EQ(codeOf(client_.Checkout(ctx(), bounced, "account:qmc_550")), "unknown_product") << "a pack is no plan";
  auto bills = client_.BillingHistory(ctx(), bounced, 0);
  ASSERT_TRUE(bills) << what(bills);
  ASSERT_EQ(bills->Entries.size(), 1u);
  EXPECT_NE(bills->Entries[0].Text.find("550 QMC"), std::string::npos);

  auto shop = client_.Shop(ctx(), bounced, "w1");
  ASSERT_TRUE(shop) << what(shop);
  EXPECT_EQ(shop->QMC, 550);
  ASSERT_EQ(shop->Items.size(), 9u);
  EXPECT_TRUE(shop->Items[0].Allowed);
  EXPECT_FALSE(shop->Items[1].Allowed);  // needs a world membership
  EXPECT_FALSE(shop->Items[1].Why.empty());

  auto after = client_.BuyItem(ctx(), bounced, "w1", "speedup_1h", 3);
  ASSERT_TRUE(after) << what(after);
  EXPECT_EQ(*after, 490);
  EXPECT_EQ(codeOf(client_.BuyItem(ctx(), bounced, "w1", "second_builder", 1)), "need_world_membership");
  EXPECT_EQ(codeOf(client_.BuyItem(ctx(), bounced, "w1", "speedup_1h", 0)), "bad_n");
  EXPECT_EQ(codeOf(client_.BuyItem(ctx(), bounced, "w1", "speedup_1h", 99)), "not_enough_qmc");
  EXPECT_EQ(balance(bounced), 490);  // refusals take nothing
  shop = client_.Shop(ctx(), bounced, "w1");
  ASSERT_TRUE(shop && shop->Purchases.size() == 1);
  EXPECT_EQ(shop->Purchases[0].Before, 550);
  EXPECT_EQ(shop->Purchases[0].After, 490);
  EXPECT_EQ(shop->Purchases[0].N, 3);

  // 23 more purchases: 25 ledger entries after the pack, 26 in all. Pages
  // of 25 meet without a gap or an overlap.
  for (int i = 0; i < 23; ++i) ASSERT_TRUE(client_.BuyItem(ctx(), bounced, "w1", "speedup_1h", 1));
  auto first = client_.QMCHistory(ctx(), bounced, 0);
  ASSERT_TRUE(first) << what(first);
  EXPECT_EQ(first->Total, 25);
  EXPECT_EQ(first->QMC, 30);
  ASSERT_EQ(first->Entries.size(), 25u);
  EXPECT_EQ(first->Entries[0].Balance, 30);  // newest first
  EXPECT_EQ(first->Entries[0].Amount, 20);  // a spending is a positive debit
  EXPECT_EQ(first->Entries[0].Kind, "debit");
  EXPECT_EQ(first->Next, 0u);
  ASSERT_TRUE(client_.BuyItem(ctx(), bounced, "w1", "speedup_1h", 1));
  first = client_.QMCHistory(ctx(), bounced, 0);
  ASSERT_TRUE(first);
  ASSERT_NE(first->Next, 0u);
  auto second = client_.QMCHistory(ctx(), bounced, first->Next);
  ASSERT_TRUE(second) << what(second);
  ASSERT_EQ(second->Entries.size(), 1u);
  EXPECT_EQ(second->Entries[0].Amount, 550);
  EXPECT_EQ(second->Next, 0u);
  auto items = client_.ItemHistory(ctx(), bounced, 0);
  ASSERT_TRUE(items);
  EXPECT_EQ(items->Total, 25);
}

TEST_F(LoginPeerMore, StoreMembershipsPricesAndSubscription) {
  std::string mira = freshAccount("subscriber");
  auto cat = client_.Catalog(ctx(), mira);
  ASSERT_TRUE(cat) << what(cat);
  EXPECT_EQ(cat->Packs.size(), 2u);
  EXPECT_TRUE(cat->PaymentsReady);
  auto de = client_.Prices(ctx(), mira, "DE");
  ASSERT_TRUE(de) << what(de);
  EXPECT_EQ((*de)["qmc_100"].Currency, "EUR");
  auto plain = client_.Prices(ctx(), mira, "");
  ASSERT_TRUE(plain);
  // Amounts are decimal text; plans are keyed "account:" and their id.
  EXPECT_EQ((*plain)["qmc_100"].Amount, "1.99");
  EXPECT_EQ((*de)["account:member_12m"].Amount, "1234.5");
  EXPECT_EQ(de->count("member_12m"), 0u);
  EXPECT_EQ(codeOf(client_.Prices(ctx(), mira, "D&E")), "bad_country");

  // An account membership through the checkout, then its subscription.
  auto url = client_.Checkout(ctx(), mira, "account:member_1m");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
  EXPECT_EQ(client_.Me(ctx(), mira)->Premium.Global["premium_level"], 0);
  ASSERT_TRUE(web_->Post("/__pay/checkout", httplib::Params{{"session", queryValue(*url, "session")}}));
  auto sum = client_.Premium(ctx(), mira);
  ASSERT_TRUE(sum) << what(sum);
  EXPECT_TRUE(sum->MembershipActive);
  EXPECT_GE(client_.Me(ctx(), mira)->Premium.Global["premium_level"], 1);  // follows the membership
  ASSERT_TRUE(sum->Subscription);
  EXPECT_TRUE(sum->Subscription->Renewing);
  ASSERT_TRUE(client_.CancelSubscription(ctx(), mira));
  EXPECT_FALSE(client_.Premium(ctx(), mira)->Subscription->Renewing);
  ASSERT_TRUE(client_.ResumeSubscription(ctx(), mira));
  EXPECT_TRUE(client_.Premium(ctx(), mira)->MembershipAuto);

  // A free world slot of the membership makes a world member.
  auto wp = client_.WorldPremium(ctx(), mira, "w1");
  ASSERT_TRUE(wp) << what(wp);
  EXPECT_FALSE(wp->Member);
  EXPECT_EQ(wp->Price, 240);  // the member price
  ASSERT_TRUE(wp->Free);
  EXPECT_EQ(wp->Free->Slots, 2);
  ASSERT_TRUE(client_.FreeWorldSlot(ctx(), mira, "w1", "use"));
  EXPECT_EQ(codeOf(client_.FreeWorldSlot(ctx(), mira, "w1", "use")), "already_used");
  EXPECT_EQ(codeOf(client_.FreeWorldSlot(ctx(), mira, "w1", "steal")), "bad_action");
  EXPECT_TRUE(client_.WorldPremium(ctx(), mira, "w1")->Member);
  EXPECT_EQ(client_.Me(ctx(), mira)->Premium.Worlds["w1"]["world_membership"], 1);
  EXPECT_EQ(codeOf(client_.UseWorldMembershipItem(ctx(), mira, "w1")), "no_items");
}

TEST_F(LoginPeerMore, StoreWorldMembershipPaidInQmc) {
  std::string ada = freshAccount("worldmember");
  // A new account has no QMC: the purchase is refused and changes nothing.
  auto wp = client_.WorldPremium(ctx(), ada, "w1");
  ASSERT_TRUE(wp) << what(wp);
  EXPECT_EQ(wp->Offer, "wm-2026");
  EXPECT_EQ(codeOf(client_.JoinWorldPremium(ctx(), ada, "w1", wp->Offer, true, 1)), "not_enough_qmc");
  auto url = client_.Checkout(ctx(), ada, "qmc_550");
  ASSERT_TRUE(url);
  ASSERT_TRUE(web_->Post("/__pay/checkout", httplib::Params{{"session", queryValue(*url, "session")}}));
  EXPECT_EQ(codeOf(client_.JoinWorldPremium(ctx(), ada, "w1", "old-offer", true, 1)), "offer_changed");
  EXPECT_EQ(codeOf(client_.JoinWorldPremium(ctx(), ada, "w1", wp->Offer, true, 7)), "bad_months");
  auto left = client_.JoinWorldPremium(ctx(), ada, "w1", wp->Offer, true, 1);
  ASSERT_TRUE(left) << what(left);
  EXPECT_EQ(*left, 250);
  wp = client_.WorldPremium(ctx(), ada, "w1");
  ASSERT_TRUE(wp);
  EXPECT_TRUE(wp->Member);
  ASSERT_TRUE(wp->Subscription);
  EXPECT_TRUE(wp->Subscription->Active);
  EXPECT_TRUE(client_.Shop(ctx(), ada, "w1")->Items[1].Allowed);
  ASSERT_TRUE(client_.CancelWorldPremium(ctx(), ada, "w1"));
  EXPECT_EQ(codeOf(client_.CancelWorldPremium(ctx(), ada, "w1")), "not_recurring");
  EXPECT_TRUE(client_.WorldPremium(ctx(), ada, "w1")->Member);  // paid time stays
}

// ---- the mailbox, old worlds and leaderboards ------------------------------------

TEST_F(LoginPeerMore, MailboxReadClaimDeleteAndAnotherAccountsMail) {
  std::string ada = signIn("ada", "correct horse battery staple");
  std::string mira = signIn("mira", "staff keys open doors");
  std::int64_t before = balance(ada);
  auto box = client_.Mailbox(ctx(), ada);
  ASSERT_TRUE(box) << what(box);
  ASSERT_EQ(box->Mails.size(), 8u);
  EXPECT_EQ(box->Mails[0].ID, "m-1001-3");  // newest first
  EXPECT_EQ(box->Unread, 4);
  EXPECT_EQ(box->Unclaimed, 3);
  ASSERT_TRUE(box->Mails[0].Link);
  EXPECT_EQ(box->Mails[0].Link->Board, "top empires");

  auto read = client_.MailRead(ctx(), ada, "m-1001-1");
  ASSERT_TRUE(read) << what(read);
  EXPECT_EQ(read->Unread, 3);

  // Mira's mail is not there for Ada: not read, not deleted, not claimed.
  EXPECT_EQ(codeOf(client_.MailRead(ctx(), ada, "m-1003-1")), "mail_not_found");
  EXPECT_EQ(codeOf(client_.MailDelete(ctx(), ada, "m-1003-1")), "mail_not_found");
  EXPECT_EQ(codeOf(client_.MailClaim(ctx(), ada, "m-1003-1", "")), "mail_not_found");
  auto hers = client_.Mailbox(ctx(), mira);
  ASSERT_TRUE(hers && hers->Mails.size() == 1);
  EXPECT_FALSE(hers->Mails[0].Read);

  // A reward is not lost with its mail.
  EXPECT_EQ(codeOf(client_.MailDelete(ctx(), ada, "m-1001-2")), "unclaimed_reward");
  auto claimed = client_.MailClaim(ctx(), ada, "m-1001-2", "");
  ASSERT_TRUE(claimed) << what(claimed);
  EXPECT_EQ(claimed->Unclaimed, 2);
  EXPECT_EQ(balance(ada), before + 100);
  EXPECT_EQ(codeOf(client_.MailClaim(ctx(), ada, "m-1001-2", "")), "already_claimed");
  EXPECT_EQ(balance(ada), before + 100);

  // World months for a named world need it running; without a world they
  // arrive as world-membership items.
  EXPECT_EQ(codeOf(client_.MailClaim(ctx(), ada, "m-1001-3", "w0")), "unknown_world");  // it has ended
  ASSERT_TRUE(client_.MailClaim(ctx(), ada, "m-1001-3", "w2"));
  EXPECT_TRUE(client_.WorldPremium(ctx(), ada, "w2")->Member);
  EXPECT_EQ(client_.WorldPremium(ctx(), ada, "w2")->ItemCount, 0);
  ASSERT_TRUE(client_.MailClaim(ctx(), ada, "m-1001-4", ""));
  EXPECT_EQ(client_.WorldPremium(ctx(), ada, "w2")->ItemCount, 2);

  ASSERT_TRUE(client_.MailDelete(ctx(), ada, "m-1001-2"));
  box = client_.Mailbox(ctx(), ada);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Mails.size(), 7u);
  EXPECT_EQ(box->Unclaimed, 0);
}

TEST_F(LoginPeerMore, OldWorldsWinnersAndEventBoardsByEscapedNames) {
  std::string ada = signIn("ada", "correct horse battery staple");

  auto old = client_.OldWorlds(ctx(), ada);
  ASSERT_TRUE(old) << what(old);
  ASSERT_EQ(old->size(), 13u);
  EXPECT_EQ((*old)[0].ID, "winter cup");  // the latest to close first
  EXPECT_TRUE((*old)[0].Event);
  EXPECT_FALSE((*old)[0].Rules);
  ASSERT_TRUE((*old)[1].Rules);
  EXPECT_EQ((*old)[1].Rules->Changes.size(), 1u);

  // A blank, and names that would leave their segment if pasted as they are.
  auto cup = client_.OldWorld(ctx(), ada, "winter cup");
  ASSERT_TRUE(cup) << what(cup);
  EXPECT_EQ(cup->Name, "Winter Cup");
  for (const char* name : {"w0/../winter cup", "winter cup?x=1", "w0#top", "w0%2F"})
    EXPECT_EQ(codeOf(client_.OldWorld(ctx(), ada, name)), "unknown_world") << name;

  auto page = client_.WorldWinners(ctx(), ada, "winter cup", "top empires", 0, 2);
  ASSERT_TRUE(page) << what(page);
  EXPECT_EQ(page->Name, "Winter Cup");
  EXPECT_EQ(page->Boards.size(), 2u);
  EXPECT_EQ(page->Total, 30);
  ASSERT_EQ(page->Rows.size(), 2u);
  EXPECT_EQ(page->Rows[0].Name, "grace");
  ASSERT_TRUE(page->Rows[0].Reward);
  EXPECT_EQ(page->Rows[0].Reward->QMC, 500);
  EXPECT_EQ(page->Mine["top empires"].Rank, 3);
  EXPECT_EQ(page->Mine["kings"].Rank, 1);
  auto tail = client_.WorldWinners(ctx(), ada, "winter cup", "top empires", 4, 50);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->Offset, 4);
  ASSERT_EQ(tail->Rows.size(), 26u);
  EXPECT_EQ(tail->Rows[0].Rank, 5);
  auto firstBoard = client_.WorldWinners(ctx(), ada, "w0", "", 0, 10);
  ASSERT_TRUE(firstBoard);
  EXPECT_EQ(firstBoard->Board, "top empires");
  EXPECT_EQ(codeOf(client_.WorldWinners(ctx(), ada, "winter cup", "top & bottom", 0, 10)), "unknown_board");
  EXPECT_EQ(codeOf(client_.WorldWinners(ctx(), ada, "winter cup", "kings", -1, 10)), "bad_offset");
  EXPECT_EQ(codeOf(client_.WorldWinners(ctx(), ada, "w1", "kings", 0, 10)), "unknown_world");

  auto ev = client_.WorldEventBoards(ctx(), ada, "winter cup");
  ASSERT_TRUE(ev) << what(ev);
  ASSERT_EQ(ev->Boards.size(), 1u);
  EXPECT_EQ(ev->Boards[0].MyPlace, 1);
  EXPECT_EQ(ev->Boards[0].Mine, 910);
  auto w1 = client_.WorldEventBoards(ctx(), ada, "w1");
  ASSERT_TRUE(w1 && w1->Boards.size() == 1);
  EXPECT_EQ(w1->Boards[0].MyPlace, 2);
  EXPECT_EQ(client_.WorldEventBoards(ctx(), ada, "w2")->Boards.size(), 0u);
  EXPECT_EQ(statusOf(client_.WorldEventBoards(ctx(), "", "w1")), 401);
}

TEST_F(LoginPeerMore, ExcursionTownOrders) {
  std::string ada = signIn("ada", "correct horse battery staple");
  auto x = client_.Excursion(ctx(), ada);
  ASSERT_TRUE(x) << what(x);
  EXPECT_EQ(x->Look, 2);
  EXPECT_EQ(x->Total.Villages, 4);
  ASSERT_TRUE(x->Town);
  ASSERT_EQ(x->Town->Buildings.size(), 9u);
  ASSERT_EQ(x->Town->Stored.size(), 2u);

  // A free small spot at (2135, 1600) takes a tavern once; a large one is no size of it.
  qm::auth::TownAction build{"build", "tavern", "small", 2135, 1600, 0};
  auto t = client_.ExcursionTownAct(ctx(), ada, build);
  ASSERT_TRUE(t) << what(t);
  EXPECT_EQ(t->Buildings.size(), 10u);
  EXPECT_EQ(codeOf(client_.ExcursionTownAct(ctx(), ada, build)), "no_spot");  // taken now
  EXPECT_EQ(codeOf(client_.ExcursionTownAct(ctx(), ada, {"build", "tavern", "large", 2000, 1600, 0})), "bad_size");
  EXPECT_EQ(codeOf(client_.ExcursionTownAct(ctx(), ada, {"build", "castle", "large", 2000, 1600, 0})), "bad_kind");

  // The small house 12 goes to the store and frees its spot; a gone building is not found.
  t = client_.ExcursionTownAct(ctx(), ada, {"store", "", "", 0, 0, 12});
  ASSERT_TRUE(t) << what(t);
  EXPECT_EQ(t->Stored.size(), 3u);
  EXPECT_EQ(codeOf(client_.ExcursionTownAct(ctx(), ada, {"store", "", "", 0, 0, 12})), "not_found");
  // A stored house placed on a locked spot finds none; on the free large one it stands again.
  EXPECT_EQ(codeOf(client_.ExcursionTownAct(ctx(), ada, {"place", "", "large", 2245, 1600, 31})), "no_spot");
  t = client_.ExcursionTownAct(ctx(), ada, {"place", "", "large", 2000, 1600, 31});
  ASSERT_TRUE(t) << what(t);
  EXPECT_EQ(t->Stored.size(), 2u);
  EXPECT_EQ(client_.Excursion(ctx(), ada)->Town->Buildings.size(), 10u);

  // mira's own account has a record but no town.
  std::string mira = signIn("mira", "staff keys open doors");
  auto none = client_.Excursion(ctx(), mira);
  ASSERT_TRUE(none) << what(none);
  EXPECT_FALSE(none->Town);
  EXPECT_EQ(codeOf(client_.ExcursionTownAct(ctx(), mira, build)), "no_town");
}

// ---- the administrative interface ---------------------------------------------------

TEST_F(LoginPeerMore, AdminCallAndDownloadNeedStaffRights) {
  std::string mira = signIn("mira", "staff keys open doors");
  std::string ada = signIn("ada", "correct horse battery staple");

  auto found = client_.AdminCall(ctx(), mira, "GET", "/api/admin/users?q=ada&offset=0&limit=10", nullptr);
  ASSERT_TRUE(found) << what(found);
  ASSERT_EQ((*found)["users"].size(), 1u);
  EXPECT_EQ((*found)["users"][0]["username"], "ada");
  EXPECT_EQ((*found)["world_names"]["w1"], "Aldermoor");
  auto profile = client_.AdminCall(ctx(), mira, "GET", "/api/admin/users/1001", nullptr);
  ASSERT_TRUE(profile) << what(profile);
  EXPECT_EQ((*profile)["user"]["email"], "ada@example.test");
  EXPECT_EQ(codeOf(client_.AdminCall(ctx(), mira, "GET", "/api/admin/users/99", nullptr)), "no_account");
  EXPECT_EQ(codeOf(client_.AdminCall(ctx(), mira, "GET", "/api/admin/no-such-page", nullptr)), "not_found");

  // A ban takes hold at once: the account's sessions end and sign-in stops.
  // Writes need two-factor sign-in, which mira lacks and sigrid has.
  std::string bounced = signIn("bounced", "my mail bounces back");
  json ban = {{"banned", true}, {"reason", "testing the ban"}};
  EXPECT_EQ(codeOf(client_.AdminCall(ctx(), mira, "POST", "/api/admin/users/1006/ban", &ban)), "two_factor_required");
  auto sigridIn = client_.LoginWith(
      ctx(), "sigrid", "sigrid signs twice",
      qm::peer::totpAt(*qm::peer::unbase32("2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK"), peer_->nowMs() / 30000), nullptr);
  ASSERT_TRUE(sigridIn) << what(sigridIn);
  std::string sigrid = sigridIn->Token;
  json noState = {{"reason", "no"}};
  EXPECT_EQ(codeOf(client_.AdminCall(ctx(), sigrid, "POST", "/api/admin/users/1006/ban", &noState)), "bad_banned");
  auto banned = client_.AdminCall(ctx(), sigrid, "POST", "/api/admin/users/1006/ban", &ban);
  ASSERT_TRUE(banned) << what(banned);
  EXPECT_GE((*banned)["sessions_ended"].get<int>(), 1);
  EXPECT_EQ(statusOf(client_.Me(ctx(), bounced)), 401);
  EXPECT_EQ(codeOf(client_.LoginWith(ctx(), "bounced", "my mail bounces back", "", nullptr)), "account_banned");
  json lift = {{"banned", false}, {"reason", ""}};
  ASSERT_TRUE(client_.AdminCall(ctx(), sigrid, "POST", "/api/admin/users/1006/ban", &lift));
  EXPECT_FALSE(signIn("bounced", "my mail bounces back").empty());

  StringWriter pdf;
  auto got = client_.AdminDownload(ctx(), mira, "/api/admin/users/1001/premium-report.pdf", pdf);
  ASSERT_TRUE(got.Result) << got.Result.error().text();
  EXPECT_EQ(got.Bytes, pdf.got.size());
  EXPECT_TRUE(pdf.got.starts_with("%PDF-"));
  EXPECT_NE(pdf.got.find("ada"), std::string::npos);

  std::string dir = (fs::temp_directory_path() / ("qm-admin-dl-" + std::to_string(::getpid()))).string();
  fs::create_directories(dir);
  auto file = client_.AdminDownloadFile(ctx(), mira, "/api/admin/users/1001/premium-report.pdf", dir, "report.pdf");
  ASSERT_TRUE(file) << what(file);
  struct stat st {};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), pdf.got.size());
  fs::remove_all(dir);

  // Ada has no staff rights: every path under the prefix is refused, served
  // or not, and the download writes nothing.
  for (const char* path : {"/api/admin/users?q=", "/api/admin/users/1001", "/api/admin/worlds", "/api/admin/nothing"}) {
    auto r = client_.AdminCall(ctx(), ada, "GET", path, nullptr);
    EXPECT_EQ(statusOf(r), 403) << path;
    EXPECT_EQ(codeOf(r), "forbidden") << path;
  }
  EXPECT_EQ(codeOf(client_.AdminCall(ctx(), ada, "POST", "/api/admin/users/1001/ban", &ban)), "forbidden");
  EXPECT_TRUE(signIn("ada", "correct horse battery staple").size());  // not banned
  StringWriter none;
  auto refused = client_.AdminDownload(ctx(), ada, "/api/admin/users/1001/premium-report.pdf", none);
  ASSERT_FALSE(refused.Result);
  ASSERT_TRUE(refused.Result.error().api());
  EXPECT_EQ(refused.Result.error().api()->Status, 403);
  EXPECT_EQ(refused.Result.error().api()->Code, "forbidden");
  EXPECT_EQ(refused.Bytes, 0u);
  EXPECT_TRUE(none.got.empty());
  EXPECT_EQ(statusOf(client_.AdminCall(ctx(), "", "GET", "/api/admin/worlds", nullptr)), 401);

  auto worlds = client_.AdminCall(ctx(), mira, "GET", "/api/admin/worlds", nullptr);
  ASSERT_TRUE(worlds) << what(worlds);
  // A super administrator runs every world of the fixture; the peer's own
  // notes on a world stay with the peer.
  EXPECT_EQ((*worlds)["worlds"].size(), 13u);
  for (const auto& w : (*worlds)["worlds"]) EXPECT_FALSE(w.contains("peer")) << w["id"];
}

}  // namespace
