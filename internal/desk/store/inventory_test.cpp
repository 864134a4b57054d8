#include "internal/desk/store/inventory.h"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::storeFixture;

class inventoryPoll : public testing::storeTest {};

// One read at a time, reads at least 10 s apart counted from a read's start.
TEST_F(inventoryPoll, OneReadInFlightAndTenSecondsFromItsStart) {
  tickInventory(*s);
  tickInventory(*s);  // a second view in the same frame
  ASSERT_EQ(count("inventory"), 1);
  EXPECT_TRUE(orders[0].fields.empty());
  advance(10s);
  tickInventory(*s);
  EXPECT_EQ(count("inventory"), 1) << "the first read is still under way";
  answer(orders[0], true, storeFixture().dump());
  advance(-100ms);  // 9.9 s after the start
  tickInventory(*s);
  EXPECT_EQ(count("inventory"), 1);
  advance(100ms);
  tickInventory(*s);
  EXPECT_EQ(count("inventory"), 2);
}

TEST_F(inventoryPoll, AFailedReadKeepsTheItemsAndRetriesTenSecondsLater) {
  tickInventory(*s);
  answer(orders[0], true, storeFixture().dump());
  EXPECT_TRUE(invOf(*s).err.empty());
  advance(10s);
  tickInventory(*s);
  answer(orders[1], false);
  EXPECT_EQ(invOf(*s).err, "The inventory is resting.");
  EXPECT_EQ(invOf(*s).data, storeFixture()) << "a failed read leaves the earlier record";
  advance(9s);
  tickInventory(*s);
  EXPECT_EQ(count("inventory"), 2);
  advance(1s);
  tickInventory(*s);
  ASSERT_EQ(count("inventory"), 3);
  answer(orders[2], true, R"({"items": []})");
  EXPECT_TRUE(invOf(*s).err.empty());
}

// An item order's completion applies the record it carries: the record is
// replaced whole, null empties it, anything but an object changes nothing.
TEST_F(inventoryPoll, ApplyingReplacesTheRecordAndRefusesWhatIsNoObject) {
  loadFixture();
  struct {
    const char* name;
    bool ok;
    std::string data;
    bool took;
    json after;
  } cases[] = {
      {"refusal", false, R"({"items": []})", false, storeFixture()},
      {"a list", true, "[1, 2]", false, storeFixture()},
      {"broken JSON", true, "{\"items\": [", false, storeFixture()},
      {"new record, no merge", true, R"({"orb_hours": 24})", true, json{{"orb_hours", 24}}},
      {"null empties", true, "null", true, json::object()},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    loadFixture();
    game::Result r;
    r.OK = k.ok;
    r.Data = k.data;
    EXPECT_EQ(applyInventory(*s, r), k.took);
    EXPECT_EQ(invOf(*s).data, k.after);
  }
}

TEST_F(inventoryPoll, UseWindowDaysOfAnItem) {
  struct {
    json record, item;
    int want;
  } cases[] = {
      {{{"period_days", 7}}, {{"days", 3}}, 3},
      {{{"period_days", 7}}, {{"days", 0}}, 7},
      {json::object(), json::object(), 30},
      {{{"period_days", -2}}, {{"days", -1}}, 30},
      {{{"period_days", "14"}}, "not an item", 14},
  };
  for (const auto& k : cases) {
    invOf(*s).data = k.record;
    EXPECT_EQ(invDays(*s, k.item), k.want) << k.record << " " << k.item;
  }
}

// The balance label follows the shop reads: waiting, the balance, "-" after
// a failure (the cached offer stays), the balance again after a success.
TEST_F(inventoryPoll, TheBalanceLabelFollowsTheShopReads) {
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
  invOf(*s).qmcFetch = [&](const std::string&, const std::string&, const std::string& world)
      -> std::expected<auth::Shop, auth::Error> {
    ++calls;
    EXPECT_EQ(world, "w1");
    if (fail) return std::unexpected(auth::Error(std::string("auth: the login server is away")));
    auth::Shop sh;
    sh.QMC = 12345;
    return sh;
  };
  EXPECT_EQ(qmcLabel(*s), "QMC: ...");
  tickQMC(*s);
  tickQMC(*s);
  waitShop();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(qmcLabel(*s), "QMC: 12,345");
  fail = true;
  advance(10s);
  tickQMC(*s);
  waitShop();
  EXPECT_EQ(qmcLabel(*s), "QMC: -");
  ASSERT_TRUE(invOf(*s).shop);
  EXPECT_EQ(invOf(*s).shop->QMC, 12345) << "the last good offer is kept";
  fail = false;
  advance(9s);
  tickQMC(*s);
  EXPECT_EQ(calls, 2);
  advance(1s);
  tickQMC(*s);
  waitShop();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(qmcLabel(*s), "QMC: 12,345");
}

TEST_F(inventoryPoll, WithoutALoginAddressTheBalanceIsNeverRead) {
  g.sess.LoginURL.clear();
  tickInventory(*s);
  advance(60s);
  tickQMC(*s);
  EXPECT_FALSE(invOf(*s).qmcBusy);
  EXPECT_EQ(qmcLabel(*s), "QMC: ...");
}

// Opening the pop-up reads both at the next frame even right after a read,
// and forgets an open buy window.
TEST_F(inventoryPoll, OpeningReadsBothAtOnceAndClosesTheBuyWindow) {
  std::atomic<int> calls{0};
  invOf(*s).qmcFetch = [&](const std::string&, const std::string&, const std::string&)
      -> std::expected<auth::Shop, auth::Error> {
    ++calls;
    return auth::Shop{};
  };
  tickInventory(*s);
  answer(orders[0], true, "{}");
  waitShop();
  advance(1s);
  invOf(*s).buyFor = "vision_orb";
  openInventory(*s);
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "inventory");
  EXPECT_EQ(s->pop->title, "Premium");
  EXPECT_EQ(s->pop->note(), "QMC: 0") << "the title bar shows the balance label";
  EXPECT_TRUE(invOf(*s).buyFor.empty());
  EXPECT_FALSE(s->pop->overOn());
  tickInventory(*s);
  waitShop();
  EXPECT_EQ(count("inventory"), 2);
  EXPECT_EQ(calls, 2);
}

// After an accepted item use the next read waits 10 s from the answer;
// after a refused one it comes at the next tick.
TEST_F(inventoryPoll, ItemOrdersStampOrClearTheReadTime) {
  tickInventory(*s);
  answer(orders[0], true, "{}");
  advance(8s);
  game::Result used;
  used.OK = true;
  used.Data = storeFixture().dump();
  ASSERT_TRUE(applyInventory(*s, used));
  invOf(*s).at = storeNow();  // what every item order's completion does
  advance(9s);
  tickInventory(*s);
  EXPECT_EQ(count("inventory"), 1);
  invOf(*s).at = {};  // a refused item use
  tickInventory(*s);
  EXPECT_EQ(count("inventory"), 2);
}

}  // namespace
}  // namespace qm::desk
