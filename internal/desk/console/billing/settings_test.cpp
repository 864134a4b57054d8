// The Billing tab's body from its boxes: what is sent, and the six refusals
// in their order.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/settings.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Every test starts from head boxes that collect accepts, so a refusal can only come from what the
// test itself typed. The boxes live in the shared kit, not in t, which is why the helpers need no
// page and no server.
class billingCollectTest : public testing::kitTest {
 protected:
  billingTab t;
  void SetUp() override {
    kitTest::SetUp();
    put("bill.limit", "3");
    put("bill.window", "30");
    put("bill.phone.mode", "regions");
  }
  // Makes the box before typing in it, since nothing is drawn here and an unmade box reads as
  // empty.
  static void put(const std::string& id, const std::string& v) {
    kit.field(id, "", 400);
    kit.setValue(id, v);
  }
  // A row of list with its boxes typed.
  billRow& row(std::vector<std::shared_ptr<billRow>>& list, std::map<std::string, std::string> boxes, bool on = false) {
    // newRow gives the row its own number first: fieldID is built from it, so two rows of one list
    // can hold the same keys without sharing boxes. No check box is made, so enabled itself is
    // what the body must show.
    auto r = t.newRow();
    r->enabled = on;
    for (auto& [k, v] : boxes) put(r->fieldID(k), v);
    list.push_back(r);
    return *r;
  }
};

TEST_F(billingCollectTest, SendsTrimmedTextsNumbersAndNullForEmptyLists) {
  auto c = t.collect();
  ASSERT_TRUE(c.body) << c.refusal;
  EXPECT_EQ(*c.body, json::parse(R"({"refund_limit":3,"refund_window_days":30,"packs":null,"accounts":null,
      "worlds":null,"phone_sales":"regions"})"));  // no phone_regions when none is typed

  // The comma in "1,000" is dropped, giving 1000, and "$4.5" becomes 450 cents. The account row
  // has no level box, which goes out as level 0.
  row(t.packs, {{"id", " qmc_big "}, {"qmc", "1,000"}, {"sku", ""}}, true);
  row(t.accts, {{"id", "m1"}, {"name", " One month "}, {"months", "1"}, {"usd", "$4.5"}, {"plan", "Ab12Cd34"}});
  // Three of the four prices are empty and go out as 0; the 300 QMC alone satisfies the monthly
  // price rule.
  row(t.worlds, {{"id", "w"}, {"qmc", "300"}, {"member_qmc", ""}, {"usd", ""}, {"member_usd", ""}});
  put("bill.phone.mode", "  ALL ");
  put("bill.phone.regions", " us,de  FR ");
  c = t.collect();
  ASSERT_TRUE(c.body) << c.refusal;
  const json& b = *c.body;
  EXPECT_EQ(b["packs"], json::parse(R"([{"id":"qmc_big","qmc":1000,"enabled":true,"xsolla_sku":""}])"));
  EXPECT_EQ(b["accounts"], json::parse(R"([{"id":"m1","name":"One month","months":1,"level":0,"cents":450,
      "enabled":false,"xsolla_plan":"Ab12Cd34"}])"));
  EXPECT_EQ(b["worlds"], json::parse(R"([{"id":"w","qmc":300,"member_qmc":0,"cents":0,"member_cents":0,
      "enabled":false}])"));
  EXPECT_EQ(b["phone_sales"], "all");
  EXPECT_EQ(b["phone_regions"], json::parse(R"(["us","de","FR"])"));
}

TEST_F(billingCollectTest, RefusesTheFirstFaultInOrder) {
  const std::string limits = "The refund limit and the number of days are whole numbers.",
                    pack = "Every QMC pack needs an amount of QMC.",
                    acct = "Every account membership needs months and a price in dollars.",
                    price = "A world membership price is a number: QMC, or dollars. Leave a box empty for no price.",
                    monthly = "Every world membership needs a monthly price in QMC, in dollars, or both.",
                    mode = "The phone app's selling is regions, off or all.",
                    regions = "The phone app's regions are two-letter country codes, like US DE FR.";
  // The cases run from the last check collect makes back to the first and must keep this order:
  // faults pile up in t, and the dollar and QMC cases write to the world row that the monthly
  // price case added.
  struct tc {
    const char* what;
    std::function<void()> set;
    std::string want;
  };
  // Each case adds one fault on top of the ones before, so each refusal
  // shows that every later check waits for it.
  const tc cases[] = {
      {"bad regions", [] { put("bill.phone.regions", "US USA"); }, regions},
      {"bad mode", [] { put("bill.phone.mode", "some"); }, mode},
      {"no monthly price", [&] { row(t.worlds, {{"id", "w"}, {"member_qmc", "10"}}); }, monthly},
      {"negative dollars", [&] { put(t.worlds[0]->fieldID("usd"), "-3"); }, price},
      {"fractional QMC", [&] {
         // The valid "2" replaces the "-3", so the fraction in the QMC box is the only bad price
         // left.
         put(t.worlds[0]->fieldID("usd"), "2");
         put(t.worlds[0]->fieldID("qmc"), "12.5");
       }, price},
      {"empty price", [&] { row(t.accts, {{"id", "a"}, {"months", "1"}, {"usd", ""}}); }, acct},
      {"spaced QMC", [&] { row(t.packs, {{"id", "p"}, {"qmc", "1 000"}}); }, pack},
      {"empty QMC", [&] { row(t.packs, {{"id", "q"}, {"qmc", ""}}); }, pack},
      {"a dot in the days", [] { put("bill.window", "2.5"); }, limits},
  };
  for (const tc& c : cases) {
    c.set();
    auto got = t.collect();
    EXPECT_FALSE(got.body) << c.what;
    EXPECT_EQ(got.refusal, c.want) << c.what;
  }
}

TEST_F(billingCollectTest, ARowNeverTakesTheNumberOfOneBeforeIt) {
  auto a = t.newRow(), b = t.newRow();
  EXPECT_LT(a->uid, b->uid);
  // The reply replaces the lists but must not restart the numbering. With a reused number the new
  // row would find the old row's text still in the kit under the same field id.
  t.takeSettings(json::parse(R"({"settings":{"packs":[{"id":"x","qmc":5}]}})"));
  ASSERT_EQ(t.packs.size(), 1u);
  EXPECT_GT(t.packs[0]->uid, b->uid);
  EXPECT_EQ(t.packs[0]->initial["qmc"], "5");
  EXPECT_EQ(t.phoneMode, "regions");  // no phone_sales read as regions
}

}  // namespace
}  // namespace qm::desk
