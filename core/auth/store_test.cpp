/*
 * Runs the store calls of Client against a loopback server that records each request and answers
 * with the status and body the test has set. One test pins the method, target, bearer and body of
 * the requests; the others pin how replies become records and how bad replies and refusals become
 * errors. A reply stays in force until the test replaces it, so s.reply has to be set before the
 * call that reads it and the statements cannot be reordered freely.
 */
#include "core/auth/store.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using fixture::ctx;

using storeServer = fixture::recorder;


// The server keeps its default answer here, status 200 with "{}". Each call must still succeed,
// which also pins that a reply lacking every member is accepted, even by calls that return a
// single value such as Checkout.
TEST(Store, EachEndpointSendsThePartsRequest) {
  storeServer s;
  Client c = s.client();
  const std::string tok = "tok-store";
  // Targets are compared as sent, before any decoding, so the escapes are visible: in "w 1&x=2"
  // the space becomes %20, & becomes %26 and = becomes %3D, and x does not turn into a parameter
  // of its own. Cursor 0 means the first page and sends no "before". The billing log has no limit
  // parameter, so its cursor follows "?" rather than "&". Bodies are compared as parsed JSON, so
  // the order of keys does not matter.
  const size_t n = fixture::expectRequests(s, tok, {
      {"shop escapes the world", [&] { return c.Shop(ctx(), tok, "w 1&x=2").has_value(); }, "GET",
       "/api/items/shop?world=w%201%26x%3D2", ""},
      {"buy", [&] { return c.BuyItem(ctx(), tok, "w1", "axe", 3).has_value(); }, "POST", "/api/items/buy",
       R"({"world":"w1","item":"axe","n":3})"},
      {"qmc log, first page", [&] { return c.QMCHistory(ctx(), tok, 0).has_value(); }, "GET", "/api/qmc/log?limit=25",
       ""},
      {"qmc log, cursor 77", [&] { return c.QMCHistory(ctx(), tok, 77).has_value(); }, "GET",
       "/api/qmc/log?limit=25&before=77", ""},
      {"qmc log, largest cursor", [&] { return c.QMCHistory(ctx(), tok, 18446744073709551615u).has_value(); }, "GET",
       "/api/qmc/log?limit=25&before=18446744073709551615", ""},
      {"item log, cursor", [&] { return c.ItemHistory(ctx(), tok, 5).has_value(); }, "GET",
       "/api/items/log?limit=25&before=5", ""},
      {"item log, first page", [&] { return c.ItemHistory(ctx(), tok, 0).has_value(); }, "GET",
       "/api/items/log?limit=25", ""},
      {"billing log, first page", [&] { return c.BillingHistory(ctx(), tok, 0).has_value(); }, "GET",
       "/api/billing/log", ""},
      {"billing log, cursor uses ?", [&] { return c.BillingHistory(ctx(), tok, 9).has_value(); }, "GET",
       "/api/billing/log?before=9", ""},
      {"premium", [&] { return c.Premium(ctx(), tok).has_value(); }, "GET", "/api/premium", ""},
      {"world premium escapes the world", [&] { return c.WorldPremium(ctx(), tok, "w#1").has_value(); }, "GET",
       "/api/billing/world-premium?world=w%231", ""},
      {"join world premium",
       [&] { return c.JoinWorldPremium(ctx(), tok, "w1", "offer-3m", true, 3).has_value(); }, "POST",
       "/api/billing/world-membership", R"({"world":"w1","offer":"offer-3m","recurring":true,"months":3})"},
      {"catalog", [&] { return c.Catalog(ctx(), tok).has_value(); }, "GET", "/api/billing/catalog", ""},
      {"checkout", [&] { return c.Checkout(ctx(), tok, "pack_500").has_value(); }, "POST", "/api/billing/checkout",
       R"({"product":"pack_500"})"},
      {"prices without a country", [&] { return c.Prices(ctx(), tok, "").has_value(); }, "GET", "/api/billing/prices",
       ""},
      {"prices for a country", [&] { return c.Prices(ctx(), tok, "DE").has_value(); }, "GET",
       "/api/billing/prices?country=DE", ""},
      // A country code cannot smuggle in parameters of its own.
      {"prices escape the country", [&] { return c.Prices(ctx(), tok, "DE&admin=1").has_value(); }, "GET",
       "/api/billing/prices?country=DE%26admin%3D1", ""},
      {"use world membership item", [&] { return c.UseWorldMembershipItem(ctx(), tok, "w1").has_value(); }, "POST",
       "/api/billing/world-membership/use", R"({"world":"w1"})"},
      {"free slot", [&] { return c.FreeWorldSlot(ctx(), tok, "w1", "remove").has_value(); }, "POST",
       "/api/billing/free-slot", R"({"world":"w1","action":"remove"})"},
      {"cancel world premium", [&] { return c.CancelWorldPremium(ctx(), tok, "w1").has_value(); }, "POST",
       "/api/billing/world-membership/cancel", R"({"world":"w1"})"},
      {"resume subscription", [&] { return c.ResumeSubscription(ctx(), tok).has_value(); }, "POST",
       "/api/billing/subscription/resume", ""},
      {"cancel subscription", [&] { return c.CancelSubscription(ctx(), tok).has_value(); }, "POST",
       "/api/billing/subscription/cancel", ""},
  });
  // expectRequests looks only at the latest request after each call. The total shows that no call
  // sent a second one, for instance a repeated purchase.
  EXPECT_EQ(s.got().size(), n);
}

// Two replies to the same call: a full one, whose unknown key must be ignored, and one with
// damaged members, which must cost those members alone and not the record.
TEST(Store, PremiumSummaryDecodesExactlyAndLeniently) {
  storeServer s;
  s.reply = R"({
    "qmc": 9007199254740993, "level": 4, "earned_level": 3, "points": 120, "months_bought": 7,
    "qmc_bought": 5000, "qmc_per_point": 10, "next_level": 5, "points_for_next": 200, "points_to_next": 80,
    "membership_active": true, "membership_until": 1767225600123, "membership_permanent": false,
    "membership_auto": true,
    "subscription": {"status": "active", "plan": "m3", "renewing": true, "renews_at": 1767225600000,
                     "ends_at": 0, "in_use": [{"plan": "m3", "offer": "o1", "renewing": true, "until": 5}]},
    "subscription_debug": "dbg", "steps": [0, 100, 9007199254740993],
    "world_permanent": {"w1": true, "w2": false}, "world_paused": {"w3": true},
    "items": [{"id": "wm", "name": "World membership", "n": 2}],
    "member_rewards": {"enabled": true, "member": true, "level": 2, "monthly_words": "m",
                       "deals": [{"title": "T", "text": "x", "at": 7, "window_hours": 48, "words": "w", "open": true}]},
    "unknown_key": {"ignored": true}
  })";
  auto p = s.client().Premium(ctx(), "t");
  ASSERT_TRUE(p.has_value()) << p.error().text();
  // The number is 2^53 + 1, the first whole number a double cannot hold; a detour through one
  // would give 9007199254740992.
  EXPECT_EQ(p->QMC, 9007199254740993);  // exact: never through a double
  EXPECT_EQ(p->Level, 4);
  EXPECT_EQ(p->PointsToNext, 80);
  EXPECT_EQ(p->MembershipUntil, 1767225600123);
  EXPECT_TRUE(p->MembershipAuto);
  ASSERT_TRUE(p->Subscription.has_value());
  EXPECT_EQ(p->Subscription->RenewsAt, 1767225600000);
  ASSERT_EQ(p->Subscription->InUse.size(), 1u);
  EXPECT_EQ(p->Subscription->InUse[0].Offer, "o1");
  // List elements need the same exactness as plain members, hence the large number again at the
  // end.
  EXPECT_EQ(p->Steps, (std::vector<int64_t>{0, 100, 9007199254740993}));
  // A world listed as false stays in the map with that value; it is not dropped as if it were
  // missing.
  EXPECT_EQ(p->WorldPermanent, (std::map<std::string, bool>{{"w1", true}, {"w2", false}}));
  EXPECT_TRUE(p->WorldPaused.at("w3"));
  ASSERT_EQ(p->Items.size(), 1u);
  EXPECT_EQ(p->Items[0].N, 2);
  ASSERT_EQ(p->MemberRewards.Deals.size(), 1u);
  EXPECT_EQ(p->MemberRewards.Deals[0].WindowHours, 48);
  EXPECT_TRUE(p->MemberRewards.Deals[0].Open);

  // Members of the wrong type, out of range or missing leave zero values;
  // the rest of the record still decodes.
  s.reply = R"({"qmc": "12", "level": 1.5, "earned_level": 4294967296, "points": 3,
               "subscription": null, "steps": "none", "items": [{"id": 5, "name": "A", "n": 1}]})";
  auto q = s.client().Premium(ctx(), "t");
  ASSERT_TRUE(q.has_value()) << q.error().text();
  // A number inside a string is not converted: "12" counts as the wrong type, not as 12.
  EXPECT_EQ(q->QMC, 0);
  // A fraction is not cut down to 1; the whole member is ignored.
  EXPECT_EQ(q->Level, 0);
  // 4294967296 is 2^32, beyond the range of the 32-bit int that holds EarnedLevel, so the member
  // counts as unreadable.
  EXPECT_EQ(q->EarnedLevel, 0);
  EXPECT_EQ(q->Points, 3);
  // null leaves the optional empty, so callers can tell "no subscription" from a subscription
  // whose fields are all zero.
  EXPECT_FALSE(q->Subscription.has_value());
  EXPECT_TRUE(q->Steps.empty());
  // The leniency works member by member inside lists too: the numeric id is dropped, while the
  // item stays in the list with its name.
  ASSERT_EQ(q->Items.size(), 1u);
  EXPECT_EQ(q->Items[0].ID, "");
  EXPECT_EQ(q->Items[0].Name, "A");
}

// Walks through the other reply shapes with one client, each block replacing s.reply first. Some
// calls return a record, others unwrap a single member of the reply.
TEST(Store, LedgersShopAndSmallAnswersDecode) {
  storeServer s;
  Client c = s.client();

  s.reply = R"({"qmc": 50, "next": 18446744073709551615, "total": 3,
               "entries": [{"id": "e1", "at": 1700000000000, "kind": "buy", "text": "Axe", "amount": -30, "balance": 50}]})";
  auto h = c.QMCHistory(ctx(), "t", 0);
  ASSERT_TRUE(h.has_value()) << h.error().text();
  // The cursor is 2^64 - 1, which a signed 64-bit integer cannot hold, so it has to be read as
  // unsigned. The request test sends the same value back as "before".
  EXPECT_EQ(h->Next, 18446744073709551615u);
  EXPECT_EQ(h->Total, 3);
  ASSERT_EQ(h->Entries.size(), 1u);
  // Spending is a negative amount, so the sign must survive decoding.
  EXPECT_EQ(h->Entries[0].Amount, -30);
  EXPECT_EQ(h->Entries[0].At, 1700000000000);

  // A negative cursor is no cursor.
  s.reply = R"({"next": -4, "entries": [{"id": "b1", "at": 2, "text": "Pack"}]})";
  auto b = c.BillingHistory(ctx(), "t", 0);
  ASSERT_TRUE(b.has_value());
  // Converted blindly to unsigned, -4 would become 18446744073709551612 and look like a further
  // page. Zero ends the paging instead.
  EXPECT_EQ(b->Next, 0u);
  ASSERT_EQ(b->Entries.size(), 1u);
  EXPECT_EQ(b->Entries[0].Text, "Pack");

  s.reply = R"({"qmc": 1200,
               "items": [{"id": "axe", "name": "Axe", "price": 30, "need_account": true, "need_world": false,
                          "allowed": false, "why": "Needs a membership."}],
               "purchases": [{"at": 1, "world": "w1", "item": "axe", "item_name": "Axe", "n": 2, "price": 30,
                              "total": 60, "before": 1260, "after": 1200}]})";
  auto shop = c.Shop(ctx(), "t", "w1");
  ASSERT_TRUE(shop.has_value());
  EXPECT_EQ(shop->QMC, 1200);
  ASSERT_EQ(shop->Items.size(), 1u);
  EXPECT_TRUE(shop->Items[0].NeedAccount);
  EXPECT_EQ(shop->Items[0].Why, "Needs a membership.");
  ASSERT_EQ(shop->Purchases.size(), 1u);
  // Before and After are read from the reply, not computed by the client; the sample agrees with
  // itself, as 2 axes at 30 make 60 and 1260 - 60 = 1200.
  EXPECT_EQ(shop->Purchases[0].Before, 1260);
  EXPECT_EQ(shop->Purchases[0].After, 1200);

  s.reply = R"({"world": "w1", "sold": true, "offer": "o", "price": 300, "features": ["a", "b"], "item_count": 2})";
  auto wp = c.WorldPremium(ctx(), "t", "w1");
  ASSERT_TRUE(wp.has_value());
  EXPECT_TRUE(wp->Sold);
  EXPECT_EQ(wp->Features, (std::vector<std::string>{"a", "b"}));
  // Absent objects leave these optionals empty, so they must be checked before use.
  EXPECT_FALSE(wp->Subscription.has_value());
  EXPECT_FALSE(wp->Free.has_value());

  s.reply = R"({"packs": [{"id": "p1", "qmc": 500, "cents": 499, "what": "500 QMC"}],
               "accounts": [{"id": "a1", "name": "Month", "months": 1, "cents": 999}],
               "payments_ready": true, "method": "google_play"})";
  auto cat = c.Catalog(ctx(), "t");
  ASSERT_TRUE(cat.has_value());
  ASSERT_EQ(cat->Packs.size(), 1u);
  EXPECT_EQ(cat->Packs[0].Cents, 499);
  EXPECT_EQ(cat->Accounts[0].Months, 1);
  EXPECT_EQ(cat->Method, "google_play");

  s.reply = R"({"prices": {"p1": {"amount": "4,99 €", "currency": "EUR"}}})";
  auto pr = c.Prices(ctx(), "t", "DE");
  ASSERT_TRUE(pr.has_value());
  // The map is keyed by product identifier and taken from inside "prices". Amount is display text,
  // so the comma and the currency sign pass through unchanged.
  EXPECT_EQ(pr->at("p1").Amount, "4,99 €");
  EXPECT_EQ(pr->at("p1").Currency, "EUR");

  s.reply = R"({"qmc": 9007199254740993})";
  auto bal = c.BuyItem(ctx(), "t", "w1", "axe", 1);
  ASSERT_TRUE(bal.has_value());
  // BuyItem returns the bare balance from "qmc", and with the same exactness as the balance in a
  // record.
  EXPECT_EQ(*bal, 9007199254740993);

  s.reply = R"({"url": "https://pay.example/c/1"})";
  auto url = c.Checkout(ctx(), "t", "p1");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(*url, "https://pay.example/c/1");

  s.reply = R"({"until": 1767225600000, "items": 4})";
  auto use = c.UseWorldMembershipItem(ctx(), "t", "w1");
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(use->Until, 1767225600000);
  EXPECT_EQ(use->Items, 4);
}

// Separates three outcomes: an answer of the wrong shape, an answer that is no JSON at all, and a
// refusal by the server that carries a code.
TEST(Store, BadRepliesAndRefusals) {
  storeServer s;
  Client c = s.client();

  s.reply = "[1, 2]";  // JSON, but not a record
  auto a = c.Premium(ctx(), "t");
  ASSERT_FALSE(a.has_value());
  // An array parses without trouble, so the shape needs its own check. It applies to calls that
  // return a record and to those that return one number.
  EXPECT_TRUE(a.error().is(ErrReplyShape));
  auto b = c.BuyItem(ctx(), "t", "w", "i", 1);
  ASSERT_FALSE(b.has_value());
  EXPECT_TRUE(b.error().is(ErrReplyShape));

  s.reply = "null";  // the zero record
  auto n = c.Catalog(ctx(), "t");
  // null is the one value besides an object that counts as success, and it decodes as if every
  // member were missing.
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(n->Packs.empty());

  s.reply = "<html>oops</html>";
  auto bad = c.Shop(ctx(), "t", "w");
  ASSERT_FALSE(bad.has_value());
  // The status was still 200, so this is a failure to read the answer, not a refusal, and there is
  // no APIError to inspect.
  EXPECT_EQ(bad.error().api(), nullptr);

  s.status = 402;
  s.reply = R"({"error": "not_enough_qmc", "message": "You need 30 more QMC.", "field": "n"})";
  // With a status of 402 the body is read as an error: "error" becomes Code and "field" becomes
  // Field, which lets a caller react to the code instead of the text.
  auto r = c.BuyItem(ctx(), "t", "w", "axe", 1);
  ASSERT_FALSE(r.has_value());
  const APIError* e = r.error().api();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Status, 402);
  EXPECT_EQ(e->Code, "not_enough_qmc");
  EXPECT_EQ(e->Field, "n");
  // Status and reply are still those of the refused purchase. A call without a result to decode
  // must report the refusal as well.
  auto v = c.CancelSubscription(ctx(), "t");
  ASSERT_FALSE(v.has_value());
  ASSERT_NE(v.error().api(), nullptr);
}

}  // namespace
}  // namespace qm::auth
