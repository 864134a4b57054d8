// An account's books, hold and membership against the local peer, from
// ada's profile: the log views with their filters and older pages, entries
// opened through their links and closed with Back, a hold that refuses her
// sign-in until it is lifted, and membership given and taken, one Give at a
// time.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/books.h"
#include "tools/peer/peer_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class booksPeerTest : public testing::billingPeerTest {
 protected:
  void TearDown() override {
    adminAccountHooks = {};
    billingPeerTest::TearDown();
  }
  void openAccount(std::int64_t id) {
    users().open(console(), id);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(users().prof);
  }
  void openPremium(std::int64_t id) {
    openAccount(id);
    pressOn("u.premium");
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "u.premium");
  }
  void press(const std::string& note) {
    ASSERT_TRUE(console().gpop);
    pressIn("gp." + console().gpop->key, note);
  }
  void yes() {
    ASSERT_TRUE(kit.modal);
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
  }
  json writes() { return json::parse(ctl_->Get("/__peer/admin/writes")->body); }
  // Whether ada can sign in now.
  bool adaSignsIn() { return client_.LoginWith(ctx(), "ada", qm::peer::kAdaPassword, "", nullptr).has_value(); }
};

TEST_F(booksPeerTest, ItemLogPagesFiltersAndEntriesTwoDeep) {
  openAccount(1001);
  auto v = openBookLog(console(), bookKind::item, 1001, "ada");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "itemlog");
  EXPECT_EQ(console().gpop->title, "Item log: ada");
  ASSERT_EQ(v->entries.size(), 25u);
  EXPECT_EQ(v->total, 31);
  ASSERT_NE(v->next, 0u);
  ASSERT_TRUE(v->audit);
  ASSERT_TRUE(v->held);
  EXPECT_EQ(v->path(0), "/api/admin/users/1001/item-log?limit=25");
  EXPECT_EQ(v->entries[0]["item_name"], "Golden banner");  // newest first
  shot("console/billing/log-item");

  // "Older entries" appends the rest under the same filters.
  const std::uint64_t cursor = v->next;
  EXPECT_EQ(v->path(cursor), "/api/admin/users/1001/item-log?before=" + std::to_string(cursor) + "&limit=25");
  press("itemlog.older");
  ASSERT_TRUE(idle());
  ASSERT_EQ(v->entries.size(), 31u);
  EXPECT_EQ(v->next, 0u);
  EXPECT_EQ(v->entries[0]["item_name"], "Golden banner");  // kept, not read again

  // The entry that refers to another: its page, the linked entry on top,
  // then that one's own link into the billing log: three deep.
  int row = -1;
  for (std::size_t i = 0; i < v->entries.size(); ++i)
    if (v->entries[i]["refs"].size() == 1 && v->entries[i]["refs"][0]["log"] == "item") row = int(i);
  ASSERT_GE(row, 0);
  press("itemlog.details." + std::to_string(row));
  ASSERT_TRUE(idle());
  ASSERT_EQ(v->led.stack.size(), 1u);
  EXPECT_EQ(v->led.stack[0]["_log"], "item");
  EXPECT_EQ(v->led.stack[0]["account_name"], "ada");
  press("ledger.link.Refers to.0");
  ASSERT_TRUE(idle());
  ASSERT_EQ(v->led.stack.size(), 2u);
  const json& first = v->led.stack[1];
  EXPECT_EQ(first["prev"], "");  // the book's first entry
  ASSERT_EQ(first["referenced_by"].size(), 1u);
  EXPECT_EQ(first["referenced_by"][0]["id"], v->led.stack[0]["id"]);
  EXPECT_EQ(v->led.stack[0]["prev"], first["hash"]);  // the chain
  press("ledger.link.Refers to.0");
  ASSERT_TRUE(idle());
  ASSERT_EQ(v->led.stack.size(), 3u);
  EXPECT_EQ(v->led.stack[2]["_log"], "billing");
  EXPECT_EQ(v->led.stack[2]["kind"], "result");
  for (std::size_t left : {2u, 1u, 0u}) {
    press("ledger.back");
    EXPECT_EQ(v->led.stack.size(), left);
  }
  EXPECT_EQ(v->entries.size(), 31u);  // the list as it was

  // The admin's gift: its page with the note and details, drawn.
  press("itemlog.details.0");
  ASSERT_TRUE(idle());
  ASSERT_EQ(v->led.stack.size(), 1u);
  EXPECT_EQ(v->led.stack[0]["actor_name"], "sigrid");
  shot("console/billing/entry-item");
  press("ledger.back");

  // Filters: the kind and a date with blanks around it; the next account's
  // log starts from the same boxes.
  kit.setChoice("itemlog.kind", "use");
  kit.setValue("itemlog.from", " 2000-01-01 ");
  press("itemlog.search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(v->path(0), "/api/admin/users/1001/item-log?from=2000-01-01&kind=use&limit=25");
  EXPECT_EQ(v->total, 15);
  for (const json& e : v->entries) EXPECT_EQ(e["kind"], "use");
  auto other = openBookLog(console(), bookKind::item, 1002, "bea");
  EXPECT_EQ(other->path(0), "/api/admin/users/1002/item-log?from=2000-01-01&kind=use&limit=25");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(other->entries.empty());
  EXPECT_EQ(other->total, 0);

  // A malformed date: the server's words, the list kept.
  kit.setValue("itemlog.from", "yesterday");
  v->load(console(), 0);
  ASSERT_TRUE(idle());
  EXPECT_EQ(v->led.err, "Write the date as 2026-10-26.");
  EXPECT_EQ(v->total, 15);
}

TEST_F(booksPeerTest, BillingAndQmcLogs) {
  openAccount(1001);
  auto b = openBookLog(console(), bookKind::billing, 1001, "ada");
  ASSERT_TRUE(idle());
  EXPECT_EQ(b->total, 6);
  EXPECT_EQ(b->next, 0u);
  EXPECT_FALSE(b->onHold);
  EXPECT_EQ(b->openAttempts, 0);
  EXPECT_EQ(b->entries[0]["kind"], "acceptance");
  shot("console/billing/log-billing");
  kit.setChoice("billinglog.kind", "result");
  press("billinglog.search");
  ASSERT_TRUE(idle());
  ASSERT_EQ(b->entries.size(), 2u);
  EXPECT_EQ(b->entries[0]["status"], "denied");

  // The QMC log: what staff changed, newest first, with its summary.
  users().change(console(), "/qmc", {{"add", 100}, {"reason", "a gift"}}, nullptr);
  ASSERT_TRUE(idle());
  auto q = openBookLog(console(), bookKind::qmc, 1001, "ada");
  ASSERT_TRUE(idle());
  ASSERT_EQ(q->entries.size(), 1u);
  EXPECT_EQ(q->entries[0]["note"], "a gift");
  ASSERT_TRUE(q->summary);
  EXPECT_EQ((*q->summary)["total"], 350);
  press("qmclog.details.0");
  ASSERT_TRUE(idle());
  ASSERT_EQ(q->led.stack.size(), 1u);
  EXPECT_EQ(q->led.stack[0]["_log"], "qmc");

  // An entry that is not there: the error under Back, the stack kept.
  q->openEntry(console(), "B-999999");
  ASSERT_TRUE(idle());
  EXPECT_EQ(q->led.stack.size(), 1u);
  EXPECT_EQ(q->led.err, "There is no such entry.");
}

TEST_F(booksPeerTest, HoldPutAndLifted) {
  openPremium(1001);
  const std::size_t before = writes().size();
  kit.setValue("u.hold.reason", "  abcd ");
  press("u.hold");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(users().msg, "Write the reason first (5 characters or more): it is kept in the player's billing log.");
  EXPECT_EQ(writes().size(), before);

  kit.setValue("u.hold.reason", "  chargeback under review ");
  press("u.hold");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Put on hold");
  EXPECT_EQ(kit.modal->text,
            "Put \"ada\" on hold?\n\nReason: chargeback under review\n\nThe player can still sign in but sees only a "
            "notice that the account is on hold, and no world lets them in.");
  yes();
  EXPECT_EQ(users().msg, "Done: the account is on hold.");
  EXPECT_TRUE((*users().billState)["on_hold"]);
  EXPECT_EQ(writes().back()["body"], json({{"on", true}, {"reason", "chargeback under review"}}));
  EXPECT_FALSE(adaSignsIn());
  const rect held = drawnText("ON HOLD: the player can sign in");
  ASSERT_GT(held.w, 0);
  EXPECT_GT(pixels(held, colBad), 5);
  shot("console/billing/hold");

  // While another account's state is on its way the part keeps showing the
  // state it held; its own reply then decides the button.
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/users/1002/billing-log"}, {"answer", "stall"}, {"delay_ms", 600}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  users().open(console(), 1002);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return users().prof.has_value();
  }));
  const std::string bea = (*users().prof)["username"];
  pressOn("u.premium");
  ASSERT_TRUE((*users().billState)["on_hold"]);  // ada's, still standing
  press("u.hold");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Lift the hold");
  kit.modal->finish(false);
  ASSERT_TRUE(idle());
  EXPECT_FALSE((*users().billState)["on_hold"]);
  press("u.hold");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Put on hold");
  EXPECT_EQ(kit.modal->text.substr(0, 6 + bea.size()), "Put \"" + bea + "\"");
  kit.modal->finish(false);
  EXPECT_EQ(writes().back()["body"], json({{"on", true}, {"reason", "chargeback under review"}}));  // nothing sent

  openPremium(1001);
  press("u.hold");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Lift the hold");
  yes();
  EXPECT_EQ(users().msg, "Done: the hold was lifted.");
  EXPECT_FALSE((*users().billState)["on_hold"]);
  EXPECT_TRUE(adaSignsIn());
  const rect free = drawnText("Not on hold.");
  ASSERT_GT(free.w, 0);
  EXPECT_GT(inked(free), 5);
  EXPECT_EQ(pixels(free, colBad), 0);

  // The part's "Billing log..." takes the pop-up's place; the log holds
  // both changes, newest first, under the staff member's name.
  press("u.billlog");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "billinglog");
  EXPECT_EQ(console().gpop->title, "Billing log: ada");
  press("billinglog.details.1");
  ASSERT_TRUE(idle());
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["ledger.back"].w, 0);  // the put hold's page
  auto b = openBookLog(console(), bookKind::billing, 1001, "ada");
  ASSERT_TRUE(idle());
  EXPECT_EQ(b->entries[0]["status"], "off");
  EXPECT_EQ(b->entries[1]["status"], "on");
  EXPECT_EQ(b->entries[1]["actor_name"], "sigrid");
  EXPECT_EQ(billingWhat(b->entries[1]), "Hold on: chargeback under review");
}

TEST_F(booksPeerTest, AuditRunFromThePremiumPopUp) {
  openPremium(1001);
  press("u.audit");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(users().msgBad) << users().msg;
  EXPECT_EQ(users().msg,
            "The audit passed: the QMC log, the item log and the billing log are sound and agree with each other.");
}

// Signed in without two-factor, the hold and the membership buttons of the
// Premium pop-up are greyed before anything is asked, the server's sentence
// under each row in view; the reason typed stays and nothing is sent.
TEST_F(booksPeerTest, WithoutTwoFactorTheHoldAndTheMembershipAreGreyedWithTheReason) {
  smallWindow();
  signInConsole("mira", testing::kMiraPassword, nullptr);
  ASSERT_TRUE(idle());
  ASSERT_FALSE(console().twoFactor);
  const std::string refusal = "Turn on two-factor sign-in before you change anything here.";
  const std::size_t before = writes().size();
  openPremium(1001);
  ASSERT_TRUE(idle());
  kit.setValue("u.hold.reason", "chargeback under review");
  for (const char* button : {"u.hold", "u.mgive.go"}) {
    SCOPED_TRACE(button);
    press(button);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(kit.modal) << "nothing is asked";
    EXPECT_EQ(users().msg, "");
    // The sentence stands under the greyed button, in view.
    const rect at = kit.noted[button];
    bool under = false;
    for (const rect& r : drawnBoxes(refusal))
      under = under || (r.y >= at.y + at.h && r.y + r.h <= g.h && r.y - at.y < 80);
    EXPECT_TRUE(under);
  }
  EXPECT_EQ(kit.value("u.hold.reason"), "chargeback under review");
  shot("console/billing/hold-refused-without-two-factor");
  EXPECT_EQ(writes().size(), before);
}

TEST_F(booksPeerTest, MembershipGivenAndTaken) {
  openPremium(1001);
  kit.setChoice("u.mgive", "permanent");
  press("u.mgive.go");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(kit.modal->text.substr(0, 38), "Give \"ada\" a permanent membership?\n\nNo");
  yes();
  EXPECT_EQ(users().msg, "Done: a permanent membership given to ada.");
  EXPECT_EQ(writes().back()["body"], json({{"mode", "permanent"}}));
  EXPECT_TRUE((*users().prof)["membership"]["permanent"]);
  EXPECT_TRUE((*users().prof)["membership"]["active"]);
  EXPECT_FALSE(kit.modal);  // no notice: no second dialog
  shot("console/billing/membership");

  kit.setChoice("u.mgive", "3");
  press("u.mgive.go");
  yes();
  EXPECT_EQ(users().msg, "Done: 3 month(s) of membership given to ada.");
  EXPECT_EQ(writes().back()["body"], json({{"mode", "months"}, {"months", 3}}));
  EXPECT_EQ((*users().prof)["membership"]["admin_terms"], 1);

  press("u.mremove");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  yes();
  EXPECT_EQ(users().msg, "Done: 1 term(s) removed and the permanent membership.");
  EXPECT_FALSE((*users().prof)["membership"]["active"]);
}

// A second Give while the first is on its way sends nothing: each Give adds
// its months.
TEST_F(booksPeerTest, GiveIsOffWhileAMembershipIsOnItsWay) {
  openPremium(1001);
  script({{"path", "/api/admin/users/1001/membership"}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", 1500}});
  forgetRequests();
  kit.setChoice("u.mgive", "3");
  press("u.mgive.go");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  press("u.mgive.go");
  EXPECT_FALSE(kit.modal) << "Give is off while the membership is on its way";
  if (kit.modal) kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("POST", "/api/admin/users/1001/membership").size(), 1u);
  EXPECT_EQ(users().msg, "Done: 3 month(s) of membership given to ada.");
  EXPECT_EQ((*users().prof)["membership"]["admin_terms"], 1);
}

TEST_F(booksPeerTest, LegalBlockOnTheProfile) {
  openAccount(1001);  // ada: three current documents
  kit.scroll("u.prof").y = 0;
  kit.noted.clear();
  frame();
  kit.scroll("u.prof").y += kit.noted["legal.line.0"].y - 300;
  kit.noted.clear();
  frame();
  // Each line's mark: a tick in the good colour, drawn where the line begins.
  auto marked = [&](const rect& line, RGBA want) {
    for (int y = int(line.y) + 1; y < int(line.y) + 17; ++y)
      for (int x = int(line.x) + 2; x < int(line.x) + 18; ++x) {
        auto c = screen.at(x, y);
        if (std::abs(c.r - want.r) < 24 && std::abs(c.g - want.g) < 24 && std::abs(c.b - want.b) < 24) return true;
      }
    return false;
  };
  for (int i = 0; i < 4; ++i) {
    const rect line = kit.noted["legal.line." + std::to_string(i)];
    ASSERT_GT(line.w, 0) << i;
    EXPECT_TRUE(marked(line, colGood)) << i;
    EXPECT_FALSE(marked(line, colBad)) << i;
  }
  testing::saveShot(screen, "console/billing/legal");
}

}  // namespace
}  // namespace qm::desk
