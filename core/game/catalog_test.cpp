/*
 * Checks how catalog and rule book JSON become a Catalog, how its texts are translated and how Num
 * groups digits. Most cases pass JSON literals through the helper decode, which expects success,
 * then look at the result by id, key or position. The case for wrong types calls DecodeCatalog
 * itself, because there a failure is the expected result. The tests share no state, so they can
 * run in any order.
 */
#include "core/game/catalog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace qm::game {
namespace {

using json = nlohmann::json;

// A failed decode is recorded but does not stop the caller, which goes on with an empty Catalog.
// The streamed c.error() is evaluated only when the check fails, so it is not called on a good
// result.
Catalog decode(const char* catalog, const char* book = "{}") {
  auto c = DecodeCatalog(json::parse(catalog), json::parse(book));
  EXPECT_TRUE(c.has_value()) << c.error();
  return c ? std::move(*c) : Catalog{};
}

// The rows with 999, 100000 and -100 have digit counts that divide by three, where a separator
// could wrongly land in front, as in "-,100". The smallest int64_t is here because its magnitude
// does not fit the type, so plain negation would overflow.
TEST(Num, GroupsThreeDigitsFromTheRight) {
  struct Row {
    int64_t n;
    const char* want;
  } rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {-100, "-100"},
      {-1234567, "-1,234,567"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& r : rows) EXPECT_EQ(Num(r.n), r.want) << r.n;
}

TEST(DecodeCatalog, ObjectsTechsUpgradesAndFactors) {
  Catalog c = decode(R"({
    "objects": [
      {"id": 10, "name": "Hut", "kind": "building", "role": "house", "race": 3, "buildable": true,
       "cost": {"wood": 50}, "description": "A roof.", "stats": {"max_hp": 200}, "extra": "ignored"},
      {"id": 11, "name": "Old", "kind": "unit"},
      {"id": 11, "name": "New", "kind": "unit", "movement": {"seconds_per_cell": 3}}
    ],
    "techs": [{"id": 5, "name": "Iron", "cost": {"gold": 9}, "needs": [1, 2], "col": 1.5,
               "affects": [{"kind": "unit", "tier": 2}]}],
    "upgrades": {"house": [{"seconds": 60}, {"seconds": 120, "tech": 5}]},
    "train_factors": {"tiered": 2, "siege": 3, "king_thief": 4}
  })");
  // Three objects go in and two remain, since id 11 comes twice.
  ASSERT_EQ(c.Objects.size(), 2u);
  const CatObject* hut = c.Object(10);
  // Must be an ASSERT: the lines below dereference hut.
  ASSERT_NE(hut, nullptr);
  // The input has only "name" and "description"; decoding fills the English fields from them too.
  EXPECT_EQ(hut->NameEN, "Hut");
  EXPECT_EQ(hut->DescEN, "A roof.");
  EXPECT_EQ(hut->Price().Wood, 50);
  EXPECT_EQ(hut->Stats->MaxHP, 200);
  EXPECT_EQ(c.Object(11)->Name, "New") << "the later object with an id wins";
  EXPECT_EQ(c.Object(11)->Movement->SecondsPerCell, 3);
  // No price is not an error: object 11 came without a cost and id 99 does not exist, yet both
  // give zero.
  EXPECT_TRUE(IsZero(Price(c.Object(11))));
  EXPECT_TRUE(IsZero(Price(c.Object(99))));
  EXPECT_EQ(c.Role(10), "house");
  EXPECT_EQ(c.Role(99), "");
  ASSERT_EQ(c.Techs.size(), 1u);
  EXPECT_EQ(c.Techs[0].Needs, (std::vector<int64_t>{1, 2}));
  EXPECT_DOUBLE_EQ(c.Techs[0].Col, 1.5);
  EXPECT_EQ(c.Techs[0].Affects[0].Tier, 2);
  EXPECT_EQ(c.Upgrades.at("house")[1].Tech, 5);
  EXPECT_EQ(c.TrainFactors.KingThief, 4);
}

// Lists the rules read at fixed places hold exactly that many entries,
// whatever length came: a short list is padded with zeros, a long one cut.
TEST(DecodeCatalog, FixedListsNeverReadPastTheirEnd) {
  Catalog c = decode(R"({"upgrades": {"barn": [{"seconds": 7}], "hotel": [{}, {}, {"seconds": 9}], "gate": []}})",
                     R"({"buildings": {"work_slots": [4], "house_pop": [1, 2, 3, 4, 5], "barn_storage": []},
                         "scout_tower": {"mult": [2, 3]}})");
  EXPECT_EQ(c.Upgrades.at("barn")[0].Seconds, 7);
  EXPECT_EQ(c.Upgrades.at("barn")[1].Seconds, 0);
  EXPECT_EQ(c.Upgrades.at("hotel")[1].Seconds, 0);
  // An empty list still yields an entry here: value() would throw on an empty result, and the
  // entry's Seconds is zero.
  EXPECT_FALSE(c.UpgradeOf("gate", 2).value().Seconds);
  EXPECT_EQ(c.Book.Buildings.WorkSlots, (std::array<int64_t, 3>{4, 0, 0}));
  EXPECT_EQ(c.Book.Buildings.HousePop, (std::array<int64_t, 3>{1, 2, 3}));
  EXPECT_EQ(c.Book.ScoutTower.Mult, (std::array<int64_t, 3>{2, 3, 0}));
  EXPECT_EQ(c.WorkSlots(3), 0);
  // Five numbers came and 1, 2, 3 were kept, so a 9 far past the end gives the last kept one, 3,
  // and not 5.
  EXPECT_EQ(c.BuildingGives("house", 9).Population, 3);
}

TEST(DecodeCatalog, EveryKeyIsOptional) {
  Catalog c = decode("{}", "{}");
  EXPECT_TRUE(c.Objects.empty());
  EXPECT_EQ(c.TrainFactors.Tiered, 0);
  EXPECT_EQ(c.Book.Training.MaxQueue, 0);
  // An explicit null counts as a missing key, also one level down as in "lab_levels".
  Catalog n = decode(R"({"objects": null, "train_factors": null})", R"({"training": null, "xp": {"lab_levels": null}})");
  EXPECT_TRUE(n.Objects.empty());
}

// A wrong type anywhere, in the catalog or deep in the book, fails the
// whole decode and names the member.
TEST(DecodeCatalog, WrongTypesFailAndNameTheMember) {
  // names is only a part the error text must contain, so the rest of the wording may change
  // freely.
  struct Row {
    const char* catalog;
    const char* book;
    const char* names;
  } rows[] = {
      {R"({"objects": {}})", "{}", "objects"},
      {R"({"objects": [{"id": "7"}]})", "{}", "id"},
      {R"({"objects": [{"cost": {"gold": 1.5}}]})", "{}", "gold"},
      {R"({"upgrades": {"house": {}}})", "{}", "house"},
      {R"({"techs": [{"needs": [1, "x"]}]})", "{}", "needs"},
      {"{}", R"([])", "rules"},
      {"{}", R"({"training": {"trainable_at": {"barracks": [1, 2.5]}}})", "barracks"},
      {"{}", R"({"objects": {"by_id": {"7": {"unit": {"range": "far"}}}}})", "range"},
      {"{}", R"({"economy": {"workers": {"cost_growth": "x"}}})", "cost_growth"},
      {"{}", R"({"buildings": {"barn_storage": [1, 18446744073709551615]}})", "barn_storage"},
      {"{}", R"({"combat": {"king": {"cost_growth_pct": 9223372036854775808}}})", "cost_growth_pct"},
  };
  for (const auto& r : rows) {
    auto c = DecodeCatalog(json::parse(r.catalog), json::parse(r.book));
    // Stops the whole test, later rows included, because error() may not be called on a result
    // that holds a value.
    ASSERT_FALSE(c.has_value()) << r.catalog << " " << r.book;
    EXPECT_NE(c.error().find(r.names), std::string::npos) << c.error();
  }
}

TEST(Localize, AlwaysTranslatesFromTheEnglishTexts) {
  Catalog c = decode(R"({"objects": [{"id": 1, "name": "Tree", "description": "Wood."}]})");
  // Puts the id into the text, so the checks show that both the right id and the English text
  // reached the translator.
  auto upper = [](int64_t id, const std::string& en) { return "[" + std::to_string(id) + "]" + en; };
  c.Localize(upper, upper);
  c.Localize(upper, upper);  // twice: never a translation of a translation
  EXPECT_EQ(c.Object(1)->Name, "[1]Tree");
  EXPECT_EQ(c.Object(1)->Description, "[1]Wood.");
  // Returning the English unchanged brings "Tree" back, which works only if the earlier calls left
  // the stored English alone.
  auto same = [](int64_t, const std::string& en) { return en; };
  c.Localize(same, same);
  EXPECT_EQ(c.Object(1)->Name, "Tree");

  // An object made by hand, without its English texts, keeps what it shows
  // as its English.
  Catalog h;
  // NameEN and DescEN stay empty here, unlike in a decoded object.
  h.Objects[2] = CatObject{.ID = 2, .Name = "Rock", .Description = "Hard."};
  h.Localize(upper, upper);
  EXPECT_EQ(h.Object(2)->Name, "[2]Rock");
  EXPECT_EQ(h.Object(2)->NameEN, "Rock");
}

}  // namespace
}  // namespace qm::game
