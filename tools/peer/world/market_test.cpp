// The world side's market over a real socket: what its orders check (the
// asker's own market, amounts, payments, flags, standing, rights) and what
// they move between the stores and the holds.
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

// Wraps a market request in the envelope for entity 5304, the market of ada's that most of these
// orders go through. Orders aimed at another entity spell the envelope out instead.
json mk(json req) { return json{{"entity", 5304}, {"market", std::move(req)}}; }

// Runs in three stages on one market: read its state, try orders that must be refused, then list
// one and cancel it. The last stage counts on the refusals leaving no order behind, since a second
// order on the same market gets "order_listed".
TEST_F(WorldOrders, MarketOrdersListFromStockAndCancelWithTheirRefund) {
  const json info = ada_->order("market_info", {{"entity", 5304}});
  ASSERT_TRUE(info.value("ok", false)) << info.dump();
  const json& d = info["data"];
  EXPECT_EQ(d.value("level", 0), 2);
  EXPECT_EQ(d.value("cap", 0), 2500);
  EXPECT_EQ(d.value("step", 0), 100);
  EXPECT_EQ(d["worth"], (json{{"food", 100}, {"iron", 120}, {"gold", 300}, {"wood", 100}}));
  EXPECT_TRUE(d["order"].empty());
  EXPECT_EQ(d["trades"].size(), 2u) << "the trades on hold at her other market";
  // The default passed to value() is the opposite of what is expected, so a reply that lacks the
  // field fails here instead of passing unnoticed.
  EXPECT_FALSE(d.value("busy", true)) << "others took those orders";
  EXPECT_EQ(d["black"], (json::array({{{"name", "vex"}}})));

  // One refused request: a label for the failure trace, the whole order body and the error code it
  // must give.
  struct refused {
    const char* what;
    json fields;
    const char* code;
  };
  // A valid order that the refusals below are derived from. Its null flags are accepted and come
  // back as an empty array once it is listed.
  const json sell = {{"buy", false}, {"res", "wood"}, {"qty", 500}, {"opts", {"gold", "iron"}}, {"flags", nullptr},
                     {"max_minutes", 0}};
  // Copies the valid order and replaces one field, so a refusal can only come from that field.
  auto with = [&](const char* k, json v) {
    json r = sell;
    r[k] = std::move(v);
    return mk(r);
  };
  // The iron row is written out in full because changing only "res" would leave iron among its own
  // payments and could end in "bad_payment" rather than "not_enough".
  for (const refused& r : {
           refused{"not a multiple of the step", with("qty", 150), "bad_qty"},
           refused{"above the cap", with("qty", 2600), "bad_qty"},
           refused{"the goods as payment", with("opts", {"wood", "gold"}), "bad_payment"},
           refused{"no payment", with("opts", json::array()), "bad_payment"},
           refused{"an unknown flag", with("flags", {"friends"}), "bad_flags"},
           refused{"a negative longest trade", with("max_minutes", -30), "bad_max_minutes"},
           refused{"more than the stores hold",
                   mk({{"buy", false}, {"res", "iron"}, {"qty", 500}, {"opts", {"gold"}}, {"max_minutes", 0}}),
                   "not_enough"},
           refused{"another's market", json{{"entity", 5491}, {"market", sell}}, "forbidden"},
           refused{"no market", json{{"entity", 5002}, {"market", sell}}, "not_found"},
       }) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ada_->order("market_order", r.fields).value("error", ""), r.code);
  }

  // Taken before listing, as the baseline for both the 500 that leave the stores and the full
  // refund after the cancel.
  const std::int64_t wood = ada_->record().value("wood", 0);
  const json listed = ada_->order("market_order", mk(sell));
  ASSERT_TRUE(listed.value("ok", false)) << listed.dump();
  const json& o = listed["data"]["order"];
  EXPECT_EQ(o.value("rem", 0), 500);
  // Prices are per 100 wood and follow the worths, rounded up: 100 * 100 / 300 = 33.3 gives 34
  // gold, and 100 * 100 / 120 = 83.3 gives 84 iron.
  EXPECT_EQ(o["options"], (json::array({{{"res", "gold"}, {"per", 34}}, {{"res", "iron"}, {"per", 84}}})));
  EXPECT_EQ(o["flags"], json::array());
  EXPECT_EQ(ada_->me.value("wood", 0), wood - 500) << "the goods went from her stores into the market";
  EXPECT_EQ(ada_->order("market_order", mk(sell)).value("error", ""), "order_listed");

  // A trade on hold at the market blocks its cancellation, so this is sent to 5333 and the order
  // just listed at 5304 stays in place for the next step.
  EXPECT_EQ(ada_->order("market_cancel", {{"entity", 5333}, {"market", json::object()}}).value("error", ""),
            "trade_on_hold");
  const json cancelled = ada_->order("market_cancel", mk(json::object()));
  ASSERT_TRUE(cancelled.value("ok", false)) << cancelled.dump();
  EXPECT_TRUE(cancelled["data"]["order"].empty());
  EXPECT_EQ(ada_->me.value("wood", 0), wood);
  EXPECT_EQ(cancelled["data"].value("cool_ms", 1), 0) << "one cancellation costs nothing";
}

TEST_F(WorldOrders, MarketBrowseIsNearestFirstAndATakeHoldsUntilItEndsEarly) {
  const json b = ada_->order("market_browse", mk({{"res", "wood"}, {"buy", true}, {"filter", json::object()}}));
  ASSERT_TRUE(b.value("ok", false)) << b.dump();
  // Each row is cut down to the four fields under test, so a single comparison checks order, trip
  // time, permission and relation together.
  std::vector<std::tuple<std::uint64_t, std::int64_t, bool, std::string>> rows;
  for (const json& r : b["data"]["orders"])
    rows.emplace_back(r["market"].get<std::uint64_t>(), r.value("minutes", 0), r.value("allowed", false),
                      r.value("relation", ""));
  // 6104 comes before 6103, which shows that the sort goes by minutes and not by market id. Orders
  // she may not take are still listed, with allowed false.
  const std::vector<std::tuple<std::uint64_t, std::int64_t, bool, std::string>> want = {
      {6101, 30, true, "member"}, {6102, 60, true, "ally"}, {6104, 90, false, "none"}, {6103, 120, false, "enemy"}};
  EXPECT_EQ(rows, want) << "rook is of ada's empire; mira's order stands in another zone; osric blacklists ada; brann shuts enemies out";
  const json friendly =
      ada_->order("market_browse", mk({{"res", "wood"}, {"buy", true}, {"filter", {{"friendly", true}}}}));
  EXPECT_EQ(friendly["data"]["orders"].size(), 2u) << "her empire's and her ally's";

  // This request has no "filter" at all, so the field is optional.
  const json sells = ada_->order("market_browse", mk({{"res", "iron"}, {"buy", false}}));
  ASSERT_EQ(sells["data"]["orders"].size(), 2u);
  const json& big = sells["data"]["orders"][0];
  EXPECT_TRUE(big["market"].is_number_unsigned());
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a pass through floating point would
  // turn it into 9007199254740992.
  EXPECT_EQ(big["market"].get<std::uint64_t>(), 9007199254740993ull) << "an id above 2^53 stays exact";
  EXPECT_TRUE(big.value("suspicious", false));
  EXPECT_FALSE(sells["data"]["orders"][1].value("allowed", true)) << "a trip past its longest trade time";

  // The order id is passed as json so that small ids and the 64-bit one both go through unchanged.
  auto take = [&](json order, std::int64_t qty, const char* pay) {
    return ada_->order("market_take", mk({{"order", std::move(order)}, {"qty", qty}, {"pay", pay}}));
  };
  // Each refusal has its own cause: 6104 was listed as not allowed, 250 is no multiple of 100, 900
  // is one but is still refused as an amount, and food is not an accepted payment.
  EXPECT_EQ(take(6104, 100, "iron").value("error", ""), "not_allowed");
  EXPECT_EQ(take(6101, 250, "gold").value("error", ""), "bad_qty");
  EXPECT_EQ(take(6101, 900, "gold").value("error", ""), "bad_qty");
  EXPECT_EQ(take(6101, 200, "food").value("error", ""), "bad_payment");
  const std::int64_t gold = ada_->record().value("gold", 0);
  const json t = take(6101, 200, "gold");
  ASSERT_TRUE(t.value("ok", false)) << t.dump();
  EXPECT_TRUE(t["data"].value("busy", false));
  EXPECT_EQ(ada_->me.value("gold", 0), gold - 68) << "200 at 34 per 100";
  // Stays null unless a trade is marked as hers. The assertion after the loop must come before any
  // field is read, because value() throws on null.
  json trade;
  for (const json& x : t["data"]["trades"])
    if (x.value("mine", false)) trade = x;
  ASSERT_FALSE(trade.is_null());
  EXPECT_EQ(trade.value("other", ""), "rook");
  // The end time is set against the peer's own clock, with five seconds of slack for the time the
  // order itself takes.
  EXPECT_NEAR(static_cast<double>(trade.value("end_ms", std::int64_t{0}) - peer_->nowMs()), 30 * 60000.0, 5000.0)
      << "a trip of 30 minutes";
  EXPECT_EQ(take(9007199254740993ull, 100, "gold").value("error", ""), "trade_running");

  // Ending a running trade refunds the payment but counts as a cancel and starts a cooldown,
  // unlike withdrawing an untaken order. The next take is refused for that reason, although the
  // same market and payment worked before.
  const json ended = ada_->order("market_end", mk({{"trade", trade["id"]}}));
  ASSERT_TRUE(ended.value("ok", false)) << ended.dump();
  EXPECT_EQ(ended["data"].value("cancels", 0), 1);
  EXPECT_GT(ended["data"].value("cool_ms", 0), 0);
  EXPECT_EQ(ada_->me.value("gold", 0), gold) << "the payment came back";
  EXPECT_EQ(take(6101, 100, "gold").value("error", ""), "cooling_down");
  const json log = ada_->order("market_log", json::object());
  const json& events = log["data"]["log"];
  // Guards the index size() - 2 below. The events are read from the end, so earlier log entries do
  // not matter.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].value("kind", ""), "started");
  EXPECT_EQ(events.back().value("kind", ""), "ended");
  EXPECT_EQ(events.back().value("by", ""), "ada");
}

// The steps build on each other: vex is listed at the start, rook is added behind him, then vex is
// removed. "Rook" is stored as "rook", so the lookup ignores case.
TEST_F(WorldOrders, MarketBlacklistTakesKnownNames) {
  EXPECT_EQ(ada_->order("market_black", mk({{"player", "nobody"}, {"add", true}})).value("error", ""), "not_found");
  const json a = ada_->order("market_black", mk({{"player", "Rook"}, {"add", true}}));
  EXPECT_EQ(a["data"]["black"], (json::array({{{"name", "vex"}}, {{"name", "rook"}}})));
  const json r = ada_->order("market_black", mk({{"player", "vex"}, {"add", false}}));
  EXPECT_EQ(r["data"]["black"], (json::array({{{"name", "rook"}}})));
}

TEST_F(WorldOrders, MarketRatesNeedTwoFactorStaffOfLevelTwo) {
  EXPECT_EQ(ada_->order("market_admin", json::object()).value("error", ""), "forbidden");
  // Number of the current 30-second TOTP period, from which the sign-in codes are computed.
  const std::int64_t step = peer_->nowMs() / 30000;
  // Sets the staff level first and signs in afterwards, so each session starts with the level
  // under test.
  auto grace = [&](int level, std::int64_t s) {
    setAccount("grace", {{"world_roles", {{"w1", level}}}});
    return std::make_unique<orderSocket>(
        peer_->worldPort(),
        signIn("grace", "two factors are better", totpAt(*unbase32(kOrdersGraceSecret), s)));
  };
  // Level one can open a session but may neither read nor change the rates, while orders on her
  // own market still work.
  auto one = grace(1, step);
  ASSERT_TRUE(one->open());
  EXPECT_EQ(one->order("market_admin", json::object()).value("error", ""), "forbidden");
  EXPECT_EQ(one->order("market_worth", {{"market", {{"worth", {{"wood", 150}}}}}}).value("error", ""), "forbidden");
  // Her own market carries the standing of a suspicious trader.
  const json info = one->order("market_info", {{"entity", 5491}});
  ASSERT_TRUE(info.value("ok", false)) << info.dump();
  EXPECT_TRUE(info["data"].value("suspicious", false));
  EXPECT_EQ(info["data"].value("cancels", 0), 4);
  EXPECT_GT(info["data"].value("cool_ms", 0), 0);
  EXPECT_EQ(info["data"].value("daily_cap", 0), 5000);
  EXPECT_EQ(info["data"].value("daily", 0), 1200);
  one.reset();

  // Signs in with the code of the following period, so the first session's code is not used twice.
  // This relies on the server accepting a code one period ahead.
  auto two = grace(2, step + 1);
  ASSERT_TRUE(two->open());
  const json a = two->order("market_admin", json::object());
  ASSERT_TRUE(a.value("ok", false)) << a.dump();
  EXPECT_EQ(a["data"]["worth"].value("gold", 0), 300);
  EXPECT_EQ(a["data"]["base"].value("iron", 0), 120);
  // A worth of zero is refused.
  EXPECT_EQ(two->order("market_worth", {{"market", {{"worth", {{"wood", 0}}}}}}).value("error", ""), "bad_worth");
  // Only wood is sent, and food keeps its 100: the update merges into the existing rates instead
  // of replacing the set.
  const json w = two->order("market_worth", {{"market", {{"worth", {{"wood", 150}}}, {"adjust", false}}}});
  ASSERT_TRUE(w.value("ok", false)) << w.dump();
  EXPECT_EQ(w["data"]["worth"].value("wood", 0), 150);
  EXPECT_EQ(w["data"]["worth"].value("food", 0), 100);
  EXPECT_FALSE(w["data"].value("adjust", true));
}

}  // namespace
}  // namespace qm::peer
