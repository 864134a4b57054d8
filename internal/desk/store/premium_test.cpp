// The Premium scene: its tables (world rows, tiles, level, subscription,
// prices, the store's buttons) and, against the local peer, ada's purchase
// without a world, the store's checkout in the browser and its arrival, the
// subscription changes and the local prices.
#include "internal/desk/store/premium.h"

#include <gtest/gtest.h>

#include "core/auth/client.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/start/home.h"
#include "internal/desk/store/premium_store.h"
#include "internal/desk/store/premium_world.h"
#include "internal/desk/store/shop.h"
#include "internal/desk/store/storecurrency.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// Fills just the three fields the world rows are built from and leaves the rest of the world at
// its defaults.
game::World world(const char* id, const char* name, bool joined) {
  game::World w;
  w.ID = id;
  w.Name = name;
  w.Joined = joined;
  return w;
}

// A world gets a row when the player joined it or when the account has an entry for it, whatever
// that entry holds. Bravo/w1 and Bravo/w3 share a name and must keep their list order, and w4 is
// neither joined nor in the account, so it gets no row.
TEST(premiumTables, WorldRowsAreJoinedOrPremiumStableByName) {
  auth::Account me;
  me.Premium.Worlds["w2"]["world_membership"] = 1;
  me.Premium.Worlds["w9"]["world_membership"] = 0;  // not in the list: its id stands in
  // An empty entry is still an entry: w5 is listed without the member mark, and since its name in
  // the list is empty, its id is shown as the name.
  me.Premium.Worlds["w5"] = {};
  const std::vector<game::World> list = {world("w1", "Bravo", true), world("w2", "Alpha", false),
                                         world("w3", "Bravo", true), world("w4", "Zulu", false),
                                         world("w5", "", false)};
  // Each row is flattened to name/id with a "+" for a member, so one comparison covers order,
  // names and marks. Only w2, with a value of 1, gets the "+"; the 0 of w9 does not count as
  // membership.
  const auto rows = membershipWorlds(me, list);
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(r.name + "/" + r.id + (r.member ? "+" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"Alpha/w2+", "Bravo/w1", "Bravo/w3", "w5/w5", "w9/w9"}));
  EXPECT_TRUE(membershipWorlds(auth::Account{}, {world("w4", "Zulu", false)}).empty());
}

// Shop items come first in the shop's own order, owned or not. Items that are held but not sold
// follow, sorted by name, with no price and not for sale.
TEST(premiumTables, TilesShopFirstThenHeldByName) {
  auth::PremiumSummary sum;
  // Held items are given out of order, with a zero count and a duplicate. "gone" has count 0 and
  // is not in the shop, so it gets no tile: two shop tiles plus alpha and zeta make the four
  // expected below.
  sum.Items = {{"vision_orb", "Vision Orb", 2}, {"zeta", "Zeta", 1}, {"alpha", "Alpha", 4}, {"gone", "Gone", 0},
               {"vision_orb", "Vision Orb", 3}};
  auth::Shop shop;
  shop.Items = {{"speedup_1h", "Speed-up, 1 hour", 20, false, false, true, ""},
                {"vision_orb", "Vision Orb", 150, false, true, false, "Needs a world membership."}};
  const auto tiles = premiumTiles(&sum, &shop);
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0].id, "speedup_1h");
  EXPECT_EQ(tiles[0].count, 0);
  EXPECT_TRUE(tiles[0].forSale);
  EXPECT_EQ(tiles[1].count, 3) << "a later duplicate replaces the earlier";
  EXPECT_FALSE(tiles[1].allowed);
  EXPECT_EQ(tiles[1].why, "Needs a world membership.");
  EXPECT_EQ(tiles[2].id, "alpha");
  EXPECT_FALSE(tiles[2].forSale);
  EXPECT_EQ(tiles[2].price, 0);
  EXPECT_EQ(tiles[3].id, "zeta");
  EXPECT_TRUE(premiumTiles(nullptr, nullptr).empty());
}

// The second argument says whether a membership runs. Without one an earned level is still named,
// but in yellow and with the remark that it does not work yet.
TEST(premiumTables, LevelTextAndBar) {
  auth::PremiumSummary s;
  EXPECT_EQ(premiumLevelText(s, true).first, "No level yet");
  EXPECT_EQ(premiumLevelText(s, true).second, colDim);
  s.EarnedLevel = 3;
  EXPECT_EQ(premiumLevelText(s, false).first, "Level 3 (works while you have a membership month)");
  EXPECT_EQ(premiumLevelText(s, false).second, colYellow);
  EXPECT_EQ(premiumLevelText(s, true).second, colGood);
  // While the membership runs, the level in force is the one shown: Level 2 wins over the
  // EarnedLevel of 3.
  s.Level = 2;
  EXPECT_EQ(premiumLevelText(s, true).first, "Level 2");

  // The bar runs from the step of the current level to the points of the next. For level 2 the
  // start is 100 and the end 300, so 150 points give (150 - 100) / (300 - 100) = 0.25.
  s.NextLevel = 2;
  s.Steps = {100, 300};
  s.Points = 150;
  s.PointsForNext = 300;
  s.PointsToNext = 150;
  auto [f, line] = premiumProgress(s);
  EXPECT_DOUBLE_EQ(f, 0.25);
  EXPECT_EQ(line, "150 more points to level 2");
  s.PointsToNext = 0;
  EXPECT_EQ(premiumProgress(s).second, "1 more point to level 2") << "at least one point";
  // With an end of 50 below the start of 100 the span is negative, and the fraction must come out
  // as a full bar instead of a negative or overlarge number.
  s.PointsForNext = 50;  // below the start: full
  EXPECT_DOUBLE_EQ(premiumProgress(s).first, 1);
  // A NextLevel of 0 means there is no further level, and the text then ignores the point fields,
  // which still hold the values from above.
  s.NextLevel = 0;
  EXPECT_EQ(premiumProgress(s).second, "You have reached the highest level.");
}

// Walks one summary through its subscription states. Each state is a copy of the one before with a
// field or two changed, so a change to an early one carries into all later ones.
TEST(premiumTables, MembershipSubscriptionAndStoreButton) {
  auth::PremiumSummary none;
  auth::PremiumSummary autoRenew;
  autoRenew.MembershipActive = true;
  autoRenew.MembershipAuto = true;
  auth::PremiumSummary renewing = autoRenew;
  // The automatic flag is cleared so that the renewal text of this case can come only from the
  // subscription record.
  renewing.MembershipAuto = false;
  renewing.Subscription = auth::Subscription{};
  renewing.Subscription->Renewing = true;
  auth::PremiumSummary renewingPlan = renewing;
  renewingPlan.Subscription->Plan = "Monthly";
  auth::PremiumSummary cancelled = renewing;
  cancelled.Subscription->Renewing = false;
  cancelled.MembershipUntil = 1'800'000'000'000;
  // Without an end date there is nothing to run until, so the cancelled line stays empty, while
  // the button still reads "See plans".
  auth::PremiumSummary lapsed = cancelled;
  lapsed.MembershipUntil = 0;
  struct Case {
    const char* what;
    const auth::PremiumSummary* s;
    std::string line;
    bool cancelable;
    std::string button;
  } cases[] = {
      {"no summary", nullptr, "", false, "Renew premium"},
      {"not active", &none, "", false, "Buy premium"},
      {"auto without a record", &autoRenew, "Renews automatically.", true, "Change plan"},
      {"renewing, no plan", &renewing, "Renews automatically.", true, "Renew premium"},
      {"renewing with a plan", &renewingPlan, "Monthly, renews automatically.", true, "Renew premium"},
      {"cancelled", &cancelled,
       "Cancelled: no more charges. Your membership runs until " + dateText(cancelled.MembershipUntil) +
           ". A plan can be bought again after that.",
       false, "See plans"},
      {"cancelled without an end", &lapsed, "", false, "See plans"},
  };
  for (const auto& k : cases) {
    auto [line, can] = subscriptionLine(k.s);
    EXPECT_EQ(line, k.line) << k.what;
    EXPECT_EQ(can, k.cancelable) << k.what;
    // With no summary the caller's own idea of the membership decides; passing true here is what
    // makes the null case expect "Renew premium" and not "Buy premium".
    const bool active = k.s ? k.s->MembershipActive : true;
    EXPECT_EQ(storeButtonLabel(k.s, active), k.button) << k.what;
  }
  // Set after the loop because the table holds pointers to these summaries: its "renewing with a
  // plan" row expects no charge date, which holds while RenewsAt is still 0.
  renewingPlan.Subscription->RenewsAt = 1'800'000'000'000;
  EXPECT_EQ(subscriptionLine(&renewingPlan).first,
            "Monthly, renews automatically. Next charge " + dateText(1'800'000'000'000) + ".");
  EXPECT_EQ(membershipValue(&none, false).first, "Not active");
  // Without a summary the active flag alone yields "Active", as there is no end date to add.
  EXPECT_EQ(membershipValue(nullptr, true).first, "Active");
  EXPECT_EQ(membershipValue(&cancelled, true).first, "Active until " + dateText(cancelled.MembershipUntil));
}

TEST(premiumTables, DatesAreShortEnglish) {
  // The date is formatted in local time, and the first value is exactly midnight UTC, so any zone
  // west of UTC would show Mar 6. The zone is fixed for that reason and stays set for the rest of
  // the process.
  setenv("TZ", "UTC", 1);
  // Makes the C library take over the changed TZ; setting the variable alone need not affect local
  // time conversions.
  tzset();
  EXPECT_EQ(dateText(1772841600000), "Mar 7, 2026");
  EXPECT_EQ(dateText(0), "Jan 1, 1970");
}

// The amount arrives as text. Surrounding spaces are accepted and the value is rounded to two
// decimals, so " 4.999 " becomes 5.00, for every currency alike, KRW and JPY included. Text that
// is not wholly a finite number, or a missing currency, gives an empty string, which callers can
// treat as no local price.
TEST(storePrices, LocalPriceTexts) {
  struct {
    const char* amount;
    const char* currency;
    const char* want;
  } cases[] = {
      {"1234.5", "EUR", "EUR 1,234.50"}, {"1000000", "KRW", "KRW 1,000,000.00"}, {"999", "KRW", "KRW 999.00"},
      {"-1234.5", "EUR", "EUR -1,234.50"}, {" 4.999 ", "USD", "USD 5.00"},      {"abc", "EUR", ""},
      {"1.5", "", ""},                     {"inf", "EUR", ""},                   {"", "EUR", ""},
      {"12a", "EUR", ""},                  {"100", "JPY", "JPY 100.00"},
  };
  for (const auto& k : cases) EXPECT_EQ(priceText(k.amount, k.currency), k.want) << k.amount << " " << k.currency;
}

// The list price in US cents is the base. A usable local price in another currency is added after
// a middle dot, while one in USD replaces the list price: 500 cents with a local 4.99 shows
// US$4.99.
TEST(storePrices, ProductPriceTexts) {
  membershipScene m;
  EXPECT_EQ(storePriceText(m, "qmc_100", 999), "US$9.99") << "no store open";
  m.st = std::make_shared<storePop>();
  // The last three entries are unusable, each in its own way: a zero amount, text that is no
  // number, and no currency. All must fall back to the list price, just as a product without an
  // entry does.
  m.st->prices = {{"eur", {"1234.5", "EUR"}}, {"usd", {"4.99", "USD"}}, {"zero", {"0", "USD"}},
                  {"bad", {"x", "EUR"}},      {"nocur", {"3", ""}}};
  struct {
    const char* key;
    int64_t cents;
    std::string want;
  } cases[] = {
      {"eur", 999, "US$9.99  \xC2\xB7  EUR 1,234.50"}, {"usd", 500, "US$4.99"}, {"zero", 500, "US$5.00"},
      {"bad", 500, "US$5.00"}, {"nocur", 500, "US$5.00"}, {"missing", 199, "US$1.99"},
  };
  for (const auto& k : cases) EXPECT_EQ(storePriceText(m, k.key, k.cents), k.want) << k.key;
  EXPECT_EQ(storeCountries.size(), 24u);
  // The position matters to the list of currencies: DE is the country that the "Euro area (EUR)"
  // choice of the checkout test below selects.
  EXPECT_EQ(storeCountries[3].code, "DE");
}

// The label depends on the subscription: the plan in use can be extended, another plan means a
// switch, and a cancelled subscription has to be resumed before another plan can be bought.
TEST(storeTables, RowButtonsFollowThePlansInUse) {
  auth::PremiumSummary s;
  s.Subscription = auth::Subscription{};
  s.Subscription->Renewing = true;
  // The plan in use is recorded as "member_1m", while the store sells "account:member_1m". The
  // match has to bridge that prefix, and the titles cannot help, since "Account membership, 1
  // month" differs from "Monthly".
  s.Subscription->InUse = {{"Account membership, 1 month", "member_1m", true, 0}};
  EXPECT_EQ(storeRowButtonOf(&s, true, "account:member_1m", "Monthly").label, "Extend") << "by its offer id";
  EXPECT_EQ(storeRowButtonOf(&s, true, "account:member_12m", "Yearly").label, "Switch plan");
  s.Subscription->Renewing = false;
  auto b = storeRowButtonOf(&s, true, "account:member_12m", "Yearly");
  EXPECT_EQ(b.label, "Resume first");
  EXPECT_FALSE(b.enabled);
  // Packs do not depend on the subscription, so the cancelled one that blocks a plan just above
  // leaves this button at "Buy".
  EXPECT_EQ(storeRowButtonOf(&s, false, "pack:qmc_100", "100 QMC").label, "Buy");
  EXPECT_EQ(storeRowButtonOf(nullptr, true, "account:member_1m", "x").label, "Buy");
  EXPECT_EQ(monthsText(0), "");
  EXPECT_EQ(monthsText(1), "1 month");
  EXPECT_EQ(monthsText(12), "12 months");
}

TEST(premiumTables, TileNamesTakeTwoLines) {
  EXPECT_EQ(premiumTileName("Vision Orb"), (std::vector<std::string>{"Vision Orb"}));
  const auto two = premiumTileName("A very long item name that goes on and on and on");
  ASSERT_EQ(two.size(), 2u);
  // Measured at font size 12 against the room for a tile's name; the half pixel leaves a little
  // tolerance for fractional text widths.
  for (const auto& l : two) EXPECT_LE(textWidth(l, 12), 104.5);
  // A name too long with its last bracket keeps the part before it.
  const auto cut = premiumTileName("Town Relocation Scroll of the Old Kings (twelve months)");
  ASSERT_LE(cut.size(), 2u);
  for (const auto& l : cut) EXPECT_EQ(l.find("months"), std::string::npos) << l;
}

// The page state is tested without a scene, by changing one field at a time; later checks build on
// the fields set earlier, so their order matters.
TEST(worldPremiumTables, FreeChoiceItemRowAndMonths) {
  worldPremiumPop p;
  // Before the details have loaded, d is null, and both helpers must still answer: one month and
  // no free choice.
  EXPECT_EQ(p.maxMonths(), 1);
  EXPECT_EQ(p.freeChoice(), "");
  p.d = std::make_shared<auth::WorldPremium>();
  p.d->MaxMonths = 0;
  EXPECT_EQ(p.maxMonths(), 1) << "0 or below allows one month";
  p.d->MaxMonths = 6;
  EXPECT_EQ(p.maxMonths(), 6);
  p.d->Free = auth::WorldFree{};
  EXPECT_EQ(p.freeChoice(), "") << "no slots";
  p.d->Free->Slots = 2;
  EXPECT_EQ(p.freeChoice(), "use");
  p.d->Free->Used = 2;
  EXPECT_EQ(p.freeChoice(), "") << "all used";
  // A world that already holds a free slot can give it back even when all slots are used, so this
  // check comes before the count of 2 used out of 2.
  p.d->Free->Here = true;
  EXPECT_EQ(p.freeChoice(), "remove");

  // The free slot is dropped first because it would itself be a reason to show the item row, which
  // would hide the staff case below.
  p.d->Free.reset();
  p.d->Sold = true;
  p.d->ItemCount = 2;
  EXPECT_TRUE(p.itemRowShown());
  p.d->Member = true;  // member, no end, no renewal, no free slot: given by staff
  EXPECT_FALSE(p.itemRowShown());
  p.d->Until = 1;
  EXPECT_TRUE(p.itemRowShown());
  // A pause hides the row although the end date set above would show it, and a permanent
  // membership does the same further down.
  p.d->Paused = true;
  EXPECT_FALSE(p.itemRowShown());
  p.d->Paused = false;
  p.d->Permanent = true;
  EXPECT_FALSE(p.itemRowShown());
}

// ---- against the local peer ----

class premiumPeer : public testing::DeskPeerOver<testing::kitTest> {
 protected:
  // The size given to g and the canvas must agree, since clicks use the coordinates of the drawn
  // layout. Page addresses are collected in opened, so that no test starts a real browser.
  void SetUp() override {
    DeskPeerOver::SetUp();
    g.w = 1280;
    g.h = 720;
    screen = canvas(1280, 720);
    openURL = [this](const std::string& a) { opened.push_back(a); };
  }
  // The opener holds a pointer to this fixture and is put back first. The scenes are then
  // destroyed before the base tears down, while what they were built on still stands.
  void TearDown() override {
    openURL = openURLDefault;
    g.retired.clear();
    g.current.reset();
    DeskPeerOver::TearDown();
  }
  // Signs in, loads the account record and returns once the scene's first load has ended, well or
  // badly, so callers check m.sum themselves. The reference is good only while this scene exists;
  // setting another one and clearing the retired ones ends it.
  membershipScene& open(const char* who, const char* password) {
    signIn(who, password);
    auto me = client_.Me(ctx(), g.sess.Token);
    EXPECT_TRUE(me);
    if (me) g.me = *me;
    g.setScene(newPremiumScene(g));
    membershipScene& m = scene();
    EXPECT_TRUE(drainUntil([&] { return !m.loading; }));
    return m;
  }
  // The cast to a reference throws std::bad_cast when another scene has become current, so a wrong
  // scene cannot pass unnoticed.
  membershipScene& scene() { return dynamic_cast<membershipScene&>(*g.current); }
  // The default position of -1, -1 lies outside the canvas, which makes this a plain redraw;
  // clickIn passes a point inside to click.
  void frame(int x = -1, int y = -1) { testing::sceneFrame(g, screen, x, y); }
  void clickIn(rect r) { frame(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)); }
  // Draws a frame, then clicks the button of that name as it was drawn.
  void press(const std::string& name) {
    frame();
    rect r = scene().button(name);
    ASSERT_GT(r.w, 0) << name << " is not drawn";
    clickIn(r);
  }
  // Draws a frame of its own first, so the picture shows the state at the call and not that of the
  // last click.
  void shot(const std::string& name) {
    frame();
    testing::saveShot(screen, "store/" + name);
  }
  // Pays the open checkout at the peer's stand-in provider.
  void pay(const std::string& url) {
    // Everything after "session=", which is 8 characters long, is sent as the session id, so it
    // has to be the last parameter of the address.
    auto at = url.find("session=");
    ASSERT_NE(at, std::string::npos);
    httplib::Client web("127.0.0.1", peer_->port());
    auto r = web.Post("/__pay/checkout", httplib::Params{{"session", url.substr(at + 8)}});
    ASSERT_TRUE(r && r->status == 200);
  }
  Image screen = Image();
  std::vector<std::string> opened;
};

// Follows the balance from 250: two speed-ups at 20 leave 210, and one more whose answer is lost
// leaves 190.
TEST_F(premiumPeer, LoadsAndBuysAnItemForTheAccount) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  ASSERT_TRUE(m.sum && m.shop) << m.status;
  EXPECT_EQ(m.sum->QMC, 250);
  shot("premium");
  const auto t = m.tileOf("speedup_1h");
  ASSERT_TRUE(t && t->forSale);

  press("tile:speedup_1h");
  EXPECT_EQ(m.buyFor, "speedup_1h");
  EXPECT_EQ(kit.value("prem.buy.n"), "1");
  kit.setValue("prem.buy.n", "2");
  shot("premium-buy");
  press("buy");
  ASSERT_TRUE(kit.modalOn()) << "a confirmation first";
  // Answers the confirmation with OK, which is what starts the purchase; pressing "buy" alone
  // sends nothing.
  kit.modal->finish(true);
  EXPECT_TRUE(m.buying);
  m.buy(g, *t, 2);  // a second OK while it runs sends nothing more
  ASSERT_TRUE(drainUntil([&] { return !m.buying; }));
  EXPECT_EQ(m.note, "Bought 2 x Speed-up, 1 hour.");
  EXPECT_FALSE(m.noteBad);
  // 250 - 2 x 20 = 210, taken from the purchase answer. The item count follows only with the
  // reload, which is waited for separately below.
  EXPECT_EQ(m.sum->QMC, 210) << "the balance before the reload";
  EXPECT_TRUE(m.buyFor.empty());
  ASSERT_TRUE(drainUntil([&] { return m.tileOf("speedup_1h")->count > t->count; }));
  // Asks the server directly instead of trusting the scene, since the balance shown would also be
  // 210 if only the display had been right.
  EXPECT_EQ(client_.Me(ctx(), g.sess.Token)->Premium.Global["qmc"], 210) << "debited once";
  EXPECT_EQ(requestsTo("POST", "/api/items/buy").size(), 1u);

  // The answer lost after the purchase was made: not "failed" but unknown,
  // and no other buy until the reload has read the balance, which shows it.
  m.buyFn = [](const std::string& login, const std::string& token, const std::string& world, const std::string& item,
               int n) -> loginResult<int64_t> {
    if (auto r = buyItem(login, token, world, item, n); !r) return r;
    return std::unexpected(auth::Error(auth::ErrDeadline));
  };
  m.buy(g, *t, 1);
  ASSERT_TRUE(drainUntil([&] { return !m.buying; }));
  EXPECT_EQ(m.note,
            "The login server's answer did not come, so the purchase may or may not have been made. Your balance is "
            "read again before you can buy more.");
  EXPECT_TRUE(m.unsure);
  // buying has already ended here, so it is the unsure flag alone that holds this call back.
  m.buy(g, *t, 1);
  EXPECT_FALSE(m.buying) << "nothing goes while the outcome is unknown";
  ASSERT_TRUE(drainUntil([&] { return !m.unsure; }));
  EXPECT_EQ(m.sum->QMC, 190) << "the reload's balance shows the charge";
  // One request from the first purchase and one from the lost answer; the two calls made while a
  // purchase ran or was in doubt added none.
  EXPECT_EQ(requestsTo("POST", "/api/items/buy").size(), 2u);
  m.buyFn = nullptr;

  // Too little QMC: the button says so and stays off.
  m.openBuy("relocation");
  kit.setValue("prem.buy.n", "1");
  frame();
  frame();
  EXPECT_FALSE(m.buyFor.empty());
  press("buy");
  EXPECT_FALSE(kit.modalOn());
}

TEST_F(premiumPeer, QmcCheckoutOpensOnlyHttpsAndArrives) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  ASSERT_TRUE(m.sum);
  press("get_more");
  ASSERT_TRUE(m.st);
  // The catalog and the local prices arrive separately, and the rows are complete only when both
  // are there.
  ASSERT_TRUE(drainUntil([&] { return m.st->cat && !m.st->priceBusy; }));
  frame();
  EXPECT_EQ(storePriceText(m, "qmc_100", 199), "US$1.99");
  // The currency field and its list are found through the rectangles the kit notes while
  // recording, so a frame has to be drawn after switching it on and before the first lookup.
  kit.recording = true;
  frame();
  clickIn(kit.noted["currency"]);
  ASSERT_TRUE(m.st->pickOpen);
  // Besides the picture this draws a frame with the list open, so the rows have been noted before
  // the next click looks one up.
  shot("currency-list");
  clickIn(kit.noted["Euro area (EUR)"]);
  EXPECT_FALSE(m.st->pickOpen);
  EXPECT_EQ(m.st->country, "DE");
  ASSERT_TRUE(drainUntil([&] { return !m.st->priceBusy; }));
  EXPECT_EQ(storePriceText(m, "qmc_550", 999), "US$9.99  \xC2\xB7  EUR 9.49");
  shot("store-qmc");

  // A plain http page is never opened.
  script({{"path", "/api/billing/checkout"}, {"answer", {{"status", 200}, {"body", {{"url", "http://pay.example/x"}}}}}});
  press("buy:pack:qmc_550");
  ASSERT_TRUE(drainUntil([&] { return !m.st->busy; }));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(m.st->msg, "The payment page address was not secure, so it was not opened.");
  // Without an opened page there is no payment to wait for, so the polling must not start.
  EXPECT_FALSE(m.st->waiting);

  storeClock::time_point now = storeClock::now();
  // Replaced before the second checkout, so that the wait's deadline and first poll are counted
  // from this clock. The function refers to the local variable now and must be replaced again
  // before the test returns.
  storeClockNow = [&] { return now; };
  press("buy:pack:qmc_550");
  ASSERT_TRUE(drainUntil([&] { return !m.st->busy; }));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].starts_with("https://"));
  EXPECT_TRUE(m.st->waiting);
  EXPECT_EQ(m.st->kind, "pack");
  shot("store-waiting");
  frame();
  EXPECT_FALSE(m.st->polling) << "4 s before the first poll";
  // 5 s is past the 4 s pause, and it is the next frame that notices and sends the poll; moving
  // the clock alone does nothing.
  now += 5s;
  frame();
  ASSERT_TRUE(m.st->polling);
  ASSERT_TRUE(drainUntil([&] { return !m.st->polling; }));
  EXPECT_TRUE(m.st) << "nothing paid yet";
  pay(opened[0]);
  // The pause starts anew after each answer, so the second poll needs the clock moved once more.
  now += 5s;
  frame();
  // The store closes itself when the purchase shows, which resets m.st; the condition must not
  // look inside it.
  ASSERT_TRUE(drainUntil([&] { return !m.st; }));
  EXPECT_EQ(m.note, "Your QMC arrived.");
  // 250 held at the start plus the pack of 550.
  EXPECT_EQ(m.sum->QMC, 800);
  storeClockNow = [] { return storeClock::now(); };
}

TEST_F(premiumPeer, PlanThenCancelAndResume) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  m.openStore(g, "premium");
  ASSERT_TRUE(drainUntil([&] { return m.st->cat && !m.st->priceBusy; }));
  shot("store-plans");
  press("buy:account:member_1m");
  ASSERT_TRUE(drainUntil([&] { return !m.st->busy; }));
  ASSERT_EQ(opened.size(), 1u);
  pay(opened[0]);
  // The store is closed by hand and the summary fetched directly, which keeps the payment wait and
  // its clock out of this test.
  m.st.reset();
  m.fetch(g, false);
  ASSERT_TRUE(drainUntil([&] { return m.sum->MembershipActive; }));
  frame();
  EXPECT_EQ(m.button("store").w, 170);
  ASSERT_GT(m.button("cancel_sub").w, 0);
  press("cancel_sub");
  ASSERT_TRUE(kit.modalOn());
  kit.modal->finish(true);
  // Waiting for subBusy alone would be too early: the summary that shows the cancellation may come
  // after the answer to the request.
  ASSERT_TRUE(drainUntil([&] { return !m.subBusy && m.sum->Subscription && !m.sum->Subscription->Renewing; }));
  EXPECT_EQ(m.note, "Your subscription was cancelled. You will not be charged again.");
  frame();
  ASSERT_GT(m.button("resume_sub").w, 0);
  press("resume_sub");
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return !m.subBusy && m.sum->Subscription->Renewing; }));
  EXPECT_EQ(m.note, "Your subscription was resumed. It renews again at the end of the paid time.");
  EXPECT_GE(g.me.Premium.Global["premium_level"], 1) << "the account record follows";

  // A refusal keeps the button usable and says why.
  script({{"path", "/api/billing/subscription/cancel"},
          {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "Try again later."}}}}}});
  // Called directly, past the button and its confirmation, as only the handling of the answer
  // matters here.
  m.cancelSubscription(g);
  ASSERT_TRUE(drainUntil([&] { return !m.subBusy; }));
  EXPECT_TRUE(m.noteBad);
  EXPECT_EQ(m.note, "The subscription could not be cancelled: Try again later.");
}

// ada joins w1 by hand for two months, turns the renewal on and off, then
// with an account membership takes a free slot, meets its lock and, once the
// lock has passed, gives it back.
TEST_F(premiumPeer, WorldMembershipJoinRenewalAndFreeSlot) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  // Two packs of 550 on top of 250 give the 1350 awaited below. They are paid through the client,
  // without the store page.
  for (const char* product : {"pack:qmc_550", "pack:qmc_550"}) {
    auto url = client_.Checkout(ctx(), g.sess.Token, product);
    ASSERT_TRUE(url);
    pay(*url);
  }
  m.fetch(g, false);
  ASSERT_TRUE(drainUntil([&] { return m.sum && m.sum->QMC == 1350; }));
  frame();
  m.openWorldPremium(g, {"Aldermoor", false, "w1"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  ASSERT_TRUE(m.wp->d) << m.wp->err;
  EXPECT_EQ(m.wp->d->Price, 300);
  shot("world-join");
  // Automatic renewal is on when the page opens, so this press turns it off.
  press("wp_auto");  // by hand: the stepper shows
  EXPECT_FALSE(m.wp->autoRenew);
  press("wp_plus");
  EXPECT_EQ(m.wp->months, 2);
  press("wp_join");
  ASSERT_TRUE(kit.modalOn());
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return !m.wp; }));
  EXPECT_EQ(m.note, "You are now a premium member in Aldermoor.");
  auto joined = requestsTo("POST", "/api/billing/world-membership");
  ASSERT_EQ(joined.size(), 1u);
  // The request must carry what the page showed: two months and no renewal.
  EXPECT_EQ(joined[0]["body"]["months"], 2);
  EXPECT_EQ(joined[0]["body"]["recurring"], false);
  // Two months at 300 take 600 from 1350 and leave 750. The summary and the account record are
  // read separately, so both are awaited.
  ASSERT_TRUE(drainUntil([&] { return m.sum->QMC == 750 && g.me.Premium.Worlds["w1"]["world_membership"] == 1; }));

  m.openWorldPremium(g, {"Aldermoor", true, "w1"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  shot("world-manage");
  // Turning the renewal on closes the page when it succeeds, while turning it off below leaves the
  // page open with a message and reads its details again.
  press("wp_on");
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return !m.wp; }));
  m.openWorldPremium(g, {"Aldermoor", true, "w1"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  ASSERT_TRUE(m.wp->d->Subscription && m.wp->d->Subscription->Active);
  press("wp_off");
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return !m.wp->busy && !m.wp->msg.empty(); }));
  EXPECT_EQ(m.wp->msg, "Auto-renewal is off. Your membership stays until the end of the month you paid for.");
  ASSERT_TRUE(drainUntil([&] { return !m.wp->d->Subscription; })) << "the details are read again";
  m.wp.reset();

  // The account membership is what brings the free slots, so it has to be paid before the page for
  // w2 is opened.
  auto plan = client_.Checkout(ctx(), g.sess.Token, "account:member_12m");
  ASSERT_TRUE(plan);
  pay(*plan);
  m.openWorldPremium(g, {"Brightfen", false, "w2"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  ASSERT_EQ(m.wp->freeChoice(), "use");
  shot("world-free");
  press("wp_free");
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return !m.wp; }));
  EXPECT_EQ(m.note, "Brightfen is now one of your free memberships.");
  // A chosen world stays chosen for the lock's 30 days.
  m.openWorldPremium(g, {"Brightfen", true, "w2"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  ASSERT_EQ(m.wp->freeChoice(), "remove");
  shot("world-free-locked");
  press("wp_free");
  EXPECT_FALSE(kit.modalOn()) << "locked: the button is off";
  EXPECT_TRUE(m.button("wp_join").w == 0 && m.button("wp_pay").w == 0) << "a free world has only its free button";
  m.wp.reset();
  // 31 days, one more than the lock. That is 2,678,400,000 ms, more than a 32-bit int can hold,
  // hence the LL.
  constexpr int64_t month = 31LL * 24 * 3600 * 1000;
  advanceClock(month);
  signIn("ada", testing::kAdaPassword);  // a month later the session has ended
  // The page judges the lock by its own clock, apart from the peer's, which was moved above. Both
  // must be a month ahead, or the button would stay off or the server would still see the lock.
  worldPremiumNow = [] { return std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch()).count() + month; };
  m.openWorldPremium(g, {"Brightfen", true, "w2"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  press("wp_free");
  ASSERT_TRUE(kit.modalOn());
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return !m.wp; }));
  EXPECT_EQ(m.note, "Your free membership in Brightfen was removed.");
  // Puts the real time back, since this function is global and would carry the extra month into
  // later tests.
  worldPremiumNow = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };

  // A paused world shows its line and no buttons, also for members.
  m.wpFetch = [](const std::string&, const std::string&, const std::string& w) -> loginResult<auth::WorldPremium> {
    auth::WorldPremium d;
    d.World = w;
    d.Sold = true;
    d.Member = true;
    d.Until = 1'900'000'000'000;
    d.Paused = true;
    d.ItemCount = 3;
    return d;
  };
  m.openWorldPremium(g, {"Cindervale", true, "w3"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  shot("world-paused");
  EXPECT_EQ(m.button("wp_pay").w, 0);
  EXPECT_EQ(m.button("wp_item").w, 0);
}

// A membership paid for whose answer was lost: the page says it may have
// been done, keeps its buttons off and reads the world again, which shows
// the membership; nothing was charged twice.
TEST_F(premiumPeer, AWorldMembershipWhoseAnswerWasLostIsReadAgain) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  auto url = client_.Checkout(ctx(), g.sess.Token, "pack:qmc_550");
  ASSERT_TRUE(url);
  pay(*url);
  // Joins for real and then reports a timeout, so the membership exists on the server although the
  // page was told otherwise.
  m.wpJoin = [this](const std::string&, const std::string& token, const std::string& world, const std::string& offer,
                    bool recurring, int months) -> loginResult<int64_t> {
    if (auto r = client_.JoinWorldPremium(ctx(), token, world, offer, recurring, months); !r) return r;
    return std::unexpected(auth::Error(auth::ErrDeadline));
  };
  m.openWorldPremium(g, {"Aldermoor", false, "w1"});
  ASSERT_TRUE(drainUntil([&] { return !m.wp->loading; }));
  ASSERT_TRUE(m.wp->d && !m.wp->d->Member) << m.wp->err;
  // The reread comes a little late, so the page is seen waiting for it.
  script({{"path", "/api/billing/world-premium"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 400}});
  // Keeps the page's state alive for the checks even if the scene lets go of its own pointer.
  const auto p = m.wp;
  m.worldPremiumJoin(g, false, 1);
  ASSERT_TRUE(drainUntil([&] { return p->unsure; }));
  EXPECT_EQ(p->msg,
            "The login server's answer did not come, so it may or may not have been done. The page is read again "
            "before you can do more.");
  EXPECT_TRUE(p->msgBad);
  EXPECT_TRUE(p->busy) << "nothing more goes until the page is read again";
  // The page is still busy with the reread, so this second call must send nothing; the request
  // count at the end proves it.
  m.worldPremiumJoin(g, false, 1);
  ASSERT_TRUE(drainUntil([&] { return !p->unsure; }));
  EXPECT_FALSE(p->busy);
  EXPECT_TRUE(p->d->Member) << "the reread shows the membership the lost answer made";
  EXPECT_EQ(requestsTo("POST", "/api/billing/world-membership").size(), 1u) << "charged once";
}

// Payments that cannot be made here disable every Buy and say why.
TEST_F(premiumPeer, PaymentsNotReadyExplainAndDisableBuying) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  struct Case {
    const char* method;
    bool notSoldHere;
    const char* starts;
  } cases[] = {{"google_play", false, "In your country purchases in the app go through Google Play."},
               {"checkout", true, "Purchases are not available in the app where you are."},
               {"checkout", false, "Payments are not available yet."}};
  for (const auto& k : cases) {
    // The function stays on the scene beyond this round of the loop, so it holds its own copy of
    // the case.
    m.stCatalog = [k](const std::string&, const std::string&) -> loginResult<auth::Catalog> {
      auth::Catalog c;
      c.Packs = {{"qmc_100", 100, 199, "100 QMC"}};
      c.PaymentsReady = false;
      c.NotSoldHere = k.notSoldHere;
      c.Method = k.method;
      return c;
    };
    m.openStore(g, "qmc");
    ASSERT_TRUE(drainUntil([&] { return m.st->cat && !m.st->priceBusy; }));
    frame();
    if (std::string(k.method) == "google_play") shot("store-not-ready");
    // The button is drawn although it is off, otherwise press would fail; the click just must not
    // start a checkout.
    press("buy:pack:qmc_100");
    EXPECT_FALSE(m.st->busy) << k.method << ": the button is off";
    EXPECT_TRUE(opened.empty());
  }
  // Counted after the loop, so it covers all the cases together.
  EXPECT_TRUE(requestsTo("POST", "/api/billing/checkout").empty());
}

// Answers for a Premium scene that is gone change nothing, the account
// record included.
TEST_F(premiumPeer, LateAnswersOfALeftSceneAreDropped) {
  signIn("ada", testing::kAdaPassword);
  // Read before the stall is scripted, so that this call does not use up the delay meant for the
  // scene.
  g.me = *client_.Me(ctx(), g.sess.Token);
  // A name the server does not hold: if the late answer were applied, it would overwrite this one.
  g.me.Username = "kept";
  script({{"path", "/api/me"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 800}});
  g.setScene(newPremiumScene(g));
  g.setScene(std::make_unique<soonScene>("elsewhere"));
  // Destroys the left scene while its request is still out, so the answer finds it gone.
  g.retired.clear();
  // 1500 ms is well past the 800 ms stall, so the answer has had time to arrive and be handled
  // before the check.
  drainFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(g.me.Username, "kept") << "the left scene's answer was dropped";
}

// Overlapping loads each apply their answer when it comes: an older run's
// answer that comes last is the one shown.
TEST_F(premiumPeer, OverlappingLoadsApplyInArrivalOrder) {
  membershipScene& m = open("ada", testing::kAdaPassword);
  ASSERT_TRUE(m.sum);
  const int64_t held = m.sum->QMC;
  // The two answers are told apart by their balance, so the real one must not happen to be 999.
  ASSERT_NE(held, 999);
  // Opening the scene has already asked for the summary, so the wait below compares with this
  // count and not with zero.
  const size_t asked = requestsTo("GET", "/api/premium").size();
  // The first run's summary is held back; the second run's says 999.
  script({{"path", "/api/premium"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 600}});
  script({{"path", "/api/premium"}, {"method", "GET"}, {"answer", {{"body", {{"qmc", 999}}}}}});
  m.fetch(g, false);
  // The scripts are used up in order. The second run may start only when the first run's request
  // has reached the peer, or it could take the stalled answer itself.
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/premium").size() > asked; }));
  m.fetch(g, false);
  ASSERT_TRUE(drainUntil([&] { return m.sum->QMC == 999; })) << "the second run's answer came first";
  ASSERT_TRUE(drainUntil([&] { return m.sum->QMC == held; })) << "the first run's answer, later, applies too";
}

TEST_F(premiumPeer, LoadingFailureAndNarrowWindow) {
  signIn("ada", testing::kAdaPassword);
  // Fails one account request. The fetch further down gets a real answer and loads the account.
  script({{"path", "/api/me"}, {"answer", {{"status", 500}, {"body", {{"error", "oops"}}}}}});
  g.setScene(newPremiumScene(g));
  membershipScene& m = scene();
  shot("premium-loading");
  // While loading, the panel's height already holds the narrow layout's
  // extra row. In a short window the panel starts at its top, so "Back"
  // moves down by it; the item-limit sentence wraps alike at both widths.
  ASSERT_EQ(wrap(lang::Of(kLimitSentence), 12, 579 - 60).size(), wrap(lang::Of(kLimitSentence), 12, 581 - 60).size());
  g.h = 400;
  auto backAt = [&](double w) {
    g.w = w;
    frame();
    return scene().button("back").y;
  };
  EXPECT_DOUBLE_EQ(backAt(611) - backAt(613), 22) << "611 is narrow (a panel of 579), 613 is not";
  g.w = 1280, g.h = 720;
  // Confirms that the layout was measured in the loading state, before the failure is let in.
  ASSERT_TRUE(m.loading);
  ASSERT_TRUE(drainUntil([&] { return !m.loading; }));
  EXPECT_TRUE(m.status.starts_with("Could not load your account: ")) << m.status;
  shot("premium-failed");
  m.fetch(g, false);
  // The account was never stored in this test, so a nonzero ID shows that the second load went
  // through.
  ASSERT_TRUE(drainUntil([&] { return g.me.ID != 0; }));
  g.w = 560;
  // The canvas is made anew to match the new window width.
  screen = canvas(560, 720);
  shot("premium-narrow");
  // Makes Escape count as just pressed for one frame; the real key check is put back right after
  // it, so later frames do not see the key.
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

}  // namespace
}  // namespace qm::desk
