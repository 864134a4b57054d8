// The Items tab's words and readers: the limit words, the card order, the
// shop terms and when Save is on, the New world defaults form read back,
// the purchase slices, the chart's query and the Where choices.
#include "internal/desk/console/items/itemstab.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(itemLimits, InWords) {
  const struct {
    double n, d;
    const char* words;
  } cases[] = {
      {-1, 30, "no limit"}, {-0.5, 30, "cannot be used"},  // cut toward zero first
      {0, 30, "cannot be used"}, {3, 30, "3 per 30 days"}, {3.9, 7.2, "3 per 7 days"}, {100000, 366, "100000 per 366 days"},
  };
  for (const auto& c : cases) EXPECT_EQ(limitWords(c.n, c.d), c.words) << c.n << " " << c.d;
}

std::vector<std::string> ids(const std::vector<const json*>& rows) {
  std::vector<std::string> out;
  for (const json* r : rows) out.push_back(r->value("id", "-"));
  return out;
}

TEST(itemRows, EachOrderIsStableAndNameIsByteOrder) {
  const json reply = {{"items",
                       {{{"id", "a"}, {"name", "bolt"}, {"used", 5}, {"held", 1}, {"given_admin", 1}},
                        {{"id", "b"}, {"name", "Anvil"}, {"used", 9}, {"held", 1}, {"given_quest", 4}},
                        42,
                        {{"id", "c"}, {"name", "anvil"}, {"used", 5}, {"held", 7}, {"given_buy", 2}},
                        {{"id", "d"}, {"name", "Bolt"}, {"used", "9"}, {"held", 0}}}}};
  using v = std::vector<std::string>;
  EXPECT_EQ(ids(itemRows(reply, "name")), (v{"-", "b", "d", "c", "a"})) << "upper case first, the empty name before";
  EXPECT_EQ(ids(itemRows(reply, "used")), (v{"b", "d", "a", "c", "-"})) << "equal keys keep the reply's order";
  EXPECT_EQ(ids(itemRows(reply, "whatever")), ids(itemRows(reply, "used")));
  EXPECT_EQ(ids(itemRows(reply, "held")), (v{"c", "a", "b", "-", "d"}));
  EXPECT_EQ(ids(itemRows(reply, "given")), (v{"b", "c", "a", "-", "d"}));
  EXPECT_TRUE(itemRows(json::object(), "name").empty());
  EXPECT_TRUE(itemRows(json{{"items", "none"}}, "used").empty());
}

TEST(shopTerms, WordsAndWhenSaveIsOn) {
  EXPECT_EQ(shopWords(0, false, false), "not for sale");
  EXPECT_EQ(shopWords(0, true, true), "not for sale, for account and world members only");
  EXPECT_EQ(shopWords(2500, false, true), "2,500 QMC, for world members only");
  EXPECT_EQ(shopWords(1000000000, true, false), "1,000,000,000 QMC, for account members only");

  const struct {
    const char* typed;
    bool acct, world;
    bool on;
  } cases[] = {
      {"1000000000", false, false, true}, {"1000000001", false, false, false}, {"-5", false, false, false},
      {" 250 ", false, false, true},      {"150", false, false, false},  // the current terms
      {"150", true, false, true},         {"150", false, true, true},    // a tick alone
      {"1,000", false, false, false},     {"2.5", false, false, false},  {"", false, false, false},
      {"abc", false, false, false},       {"0", false, false, true},     {"99999999999999999999", false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(priceSavable(typedPrice(c.typed), c.acct, c.world, 150, false, false), c.on) << "[" << c.typed << "]";
  EXPECT_EQ(typedPrice(" 250 "), 250);
}

class itemDefaultsForm : public testing::kitTest {
 protected:
  itemsTab t;
  void SetUp() override {
    kitTest::SetUp();
    t.data = json{{"items",
                   {{{"id", "orb"}, {"name", "Vision Orb"}, {"limit", 2}, {"premium", 5}, {"days", 0},
                     {"premium_days", 14}},
                    {{"id", "s1"}, {"name", "Speed-up"}, {"category", "speedups"}, {"limit", 10}, {"premium", 20},
                     {"days", 0}, {"premium_days", 0}},
                    {{"id", "mv"}, {"name", "Move"}, {"limit", -1}, {"premium", 0}, {"days", 7},
                     {"premium_days", 0}, {"members_only", true}}}}};
    t.fillDefaults();
  }
};

TEST_F(itemDefaultsForm, FilledFromTheOverviewAndReadBack) {
  EXPECT_EQ(kit.value("idef.n.orb"), "2");
  EXPECT_EQ(kit.value("idef.d.orb"), "30") << "days 0 are the standard 30";
  EXPECT_EQ(kit.value("idef.pd.orb"), "14");
  EXPECT_EQ(kit.value("idef.n.mv"), "") << "no limit leaves the box empty";
  EXPECT_TRUE(kit.checks["idef.u.mv"]);
  EXPECT_EQ(kit.value("idef.pd.mv"), "7") << "member days 0 take the regular days";
  EXPECT_TRUE(kit.checks["idef.mo.mv"]);
  EXPECT_EQ(kit.fields["idef.d.orb"].max, 3);

  const itemDefaults got = t.collectDefaults();
  ASSERT_EQ(got.failure, "");
  EXPECT_EQ(got.items, json::parse(R"([
    {"id":"orb","limit":2,"days":30,"premium":5,"premium_days":14,"members_only":false},
    {"id":"s1","limit":10,"premium":20,"days":30,"premium_days":30,"members_only":false},
    {"id":"mv","limit":-1,"days":7,"premium":0,"premium_days":7,"members_only":true}])"));
  EXPECT_EQ(got.summary,
            "Vision Orb: 2 per 30 days (members 5 per 14 days)\nMove: no limit (members cannot be used), members only")
      << "one line per item with limits of its own";
}

TEST_F(itemDefaultsForm, TheFirstBadItemIsNamed) {
  const struct {
    const char* box;
    const char* value;
    const char* failure;
  } cases[] = {
      {"idef.n.orb", "", "Vision Orb: a limit is a whole number from 0 to 100,000, or tick No limit."},
      {"idef.p.orb", "100001", "Vision Orb: a limit is a whole number from 0 to 100,000, or tick No limit."},
      {"idef.n.orb", "-1", "Vision Orb: a limit is a whole number from 0 to 100,000, or tick No limit."},
      {"idef.d.orb", "0", "Vision Orb: the days are a whole number from 1 to 366."},
      {"idef.pd.orb", "367", "Vision Orb: the days are a whole number from 1 to 366."},
      {"idef.pd.mv", "x", "Move: the days are a whole number from 1 to 366."},
  };
  for (const auto& c : cases) {
    SetUp();
    kit.setValue(c.box, c.value);
    const itemDefaults got = t.collectDefaults();
    EXPECT_EQ(got.failure, c.failure) << c.box << "=" << c.value;
    EXPECT_TRUE(got.items.empty() && got.summary.empty());
  }
  // With the tick on the box is not read; with it off an empty box fails.
  SetUp();
  kit.setValue("idef.n.mv", "junk");
  EXPECT_EQ(t.collectDefaults().failure, "");
  kit.setCheck("idef.u.mv", false);
  EXPECT_EQ(t.collectDefaults().failure, "Move: a limit is a whole number from 0 to 100,000, or tick No limit.");
  kit.setValue("idef.n.mv", " +12 ");
  EXPECT_EQ(t.collectDefaults().items[2]["limit"], 12);
}

json rows(std::initializer_list<std::pair<const char*, std::pair<double, double>>> list) {
  json out = json::array();
  for (const auto& [name, v] : list) out.push_back({{"name", name}, {"units", v.first}, {"qmc", v.second}});
  return out;
}

TEST(pieSlices, NineSlicesAtMostAndColoursByRowPlace) {
  json nine = rows({{"a", {5, 0}}, {"b", {9, 0}}, {"c", {1, 0}}, {"d", {2, 0}}, {"e", {3, 0}},
                    {"f", {4, 0}}, {"g", {6, 0}}, {"h", {7, 0}}, {"i", {8, 0}}});
  auto [s9, t9] = pieSlices(nine, "units");
  ASSERT_EQ(s9.size(), 9u);
  EXPECT_EQ(t9, 45);
  EXPECT_EQ(s9[0].name, "b");
  EXPECT_EQ(s9[8].name, "c");
  EXPECT_EQ(s9[0].col, piePalette[1]) << "the colour of its row, not of its rank";
  for (const pieSlice& s : s9) EXPECT_NE(s.name, "Other");

  json ten = nine;
  ten.push_back({{"name", "j"}, {"units", 0.5}});
  ten.insert(ten.begin() + 2, json("not a row"));
  auto [s10, t10] = pieSlices(ten, "units");
  ASSERT_EQ(s10.size(), 9u);
  EXPECT_EQ(t10, 45.5) << "the joining does not change the total";
  EXPECT_EQ(s10[8].name, "Other");
  EXPECT_EQ(s10[8].value, 1.5) << "the two smallest";
  EXPECT_EQ(s10[8].col, pieOther);
  EXPECT_EQ(s10[7].name, "d");
  EXPECT_EQ(s10[0].col, piePalette[1]);
  EXPECT_EQ(s10[3].name, "g");
  EXPECT_EQ(s10[3].col, piePalette[7]) << "rows after a non-object keep their place";
  EXPECT_EQ(s10[1].name, "i");
  EXPECT_EQ(s10[1].col, piePalette[0]) << "rows nine apart share a colour";

  // By QMC the items bought only for free make no slice.
  json free = rows({{"paid", {3, 60}}, {"free", {10, 0}}, {"tie1", {1, 20}}, {"tie2", {1, 20}}});
  auto [q, tq] = pieSlices(free, "qmc");
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(tq, 100);
  EXPECT_EQ(q[1].name, "tie1") << "equal values keep the rows' order";
  EXPECT_EQ(q[2].name, "tie2");
  auto [u, tu] = pieSlices(free, "units");
  EXPECT_EQ(u[0].name, "free");
  EXPECT_EQ(tu, 15);
  EXPECT_TRUE(pieSlices(json(), "units").first.empty());
  EXPECT_EQ(pieSlices(rows({{"x", {-4, 0}}}), "units").second, 0);
}

TEST(pieQuery, PeriodThenEscapedWorld) {
  const struct {
    const char* period;
    const char* world;
    const char* q;
  } cases[] = {
      {"all", "", ""},
      {"7d", "w1", "period=7d&world=w1"},
      {"all", "spring cup", "world=spring%20cup"},
      {"24h", "", "period=24h"},
      {"30d", "a&b=c", "period=30d&world=a%26b%3Dc"},
  };
  for (const auto& c : cases) EXPECT_EQ(pieQuery(c.period, c.world), c.q) << c.period << " " << c.world;
}

TEST(pieWorlds, ByLowerCaseNameWithUnknownIdsUnderTheirIds) {
  itemsTab t;
  EXPECT_EQ(t.pieWorlds().size(), 1u);
  t.data = json{{"worlds", {{{"id", "w2"}, {"name", "brightfen"}}, {{"id", "w1"}, {"name", "Aldermoor"}}, 7}}};
  t.shop = json{{"worlds", {"w1", "w9", "Zed"}}};
  std::vector<std::string> got;
  for (const opt& o : t.pieWorlds()) got.push_back(o.v + "=" + o.t);
  EXPECT_EQ(got, (std::vector<std::string>{"=All worlds", "w1=Aldermoor", "w2=brightfen", "w9=w9", "Zed=Zed"}))
      << "a world without an id is no choice";
}

}  // namespace
}  // namespace qm::desk
