// The information card: titles, the troop maxima (units below 300 only),
// the class cycle and special words, and each card drawn once.
#include <gtest/gtest.h>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/buildings/infocard.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

// Adds three units to the base fixture's catalog and opens cards through openInfo, so the tests
// see hit points, classes and special words with known numbers. Two ids lie below 300 and one
// above, which is the border infoMaxima has to respect.
class infoTest : public testing::buildingsTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the units below are written into its catalog.
    buildingsTest::SetUp();
    auto unit = [&](int64_t id, const char* name, int64_t hp, int64_t attack, const char* cls, const char* special,
                    int64_t range, int64_t spc) {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Kind = "unit", o.Name = name, o.Race = 3, o.Cost = game::Resources{40, 10, 0, 30};
      o.Description = "Trained at the barracks.";
      o.Stats = game::ObjStats{hp, 100, attack, 20};
      // A unit given spc 0, like the Sage, keeps the default Movement, so its card is also drawn
      // for a unit with no movement set.
      if (spc > 0) o.Movement = game::ObjMovement{spc, 1};
      cat->Book.Objects.ByID[std::to_string(id)].Unit = game::UnitRule{cls, range, special, 0};
    };
    unit(60, "Lancer", 120, 30, "cavalry", "", 1, 2);
    unit(61, "Sage", 60, 0, "science", "thief", 3, 0);
    unit(305, "Ashen Giant", 9000, 900, "attack", "", 1, 1);  // the Ruined's: never a maximum
    cat->index();
  }
  // Opens the card through the public entry, checks the pop-up's key and size, then draws one
  // frame and saves the picture under the given name. The cursor sits at -100, -100, so nothing on
  // the card is hovered.
  void card(const infoState& st, const std::string& name) {
    openInfo(*s, st);
    ASSERT_TRUE(s->pop);
    EXPECT_EQ(s->pop->key, "info");
    EXPECT_EQ(s->pop->wide, 440);
    EXPECT_EQ(s->pop->tall, 560);
    frame(-100, -100, false, [&] { s->drawPlayPop(g, img); });
    shot(img, name);
  }
};

TEST(infoCard, ClassesBeatOneAndLoseToOne) {
  EXPECT_EQ(infoBeats("science"), "cavalry");
  EXPECT_EQ(infoBeats("siege"), "");
  for (const char* c : {"attack", "defense", "ranged", "cavalry", "science"}) {
    // Counts how many of the five classes beat c. Exactly one for each class means the cycle is
    // closed: no class is left unbeaten and none is beaten twice.
    int beatenBy = 0;
    for (const char* o : {"attack", "defense", "ranged", "cavalry", "science"}) beatenBy += infoBeats(o) == c;
    EXPECT_EQ(beatenBy, 1) << c;
  }
  EXPECT_EQ(infoSpecial("catapult"), "Siege unit: strong against buildings.");
  // A special word without a sentence of its own comes back unchanged, so a new word in the
  // catalog still shows as something.
  EXPECT_EQ(infoSpecial("banner"), "banner");
  EXPECT_EQ(infoClassName("defense"), "Defense infantry");
}

TEST_F(infoTest, TitlesMaximaAndCards) {
  // Hit points travel in the Food field of the result: 120 is the Lancer's, above the Sage's 60.
  EXPECT_EQ(infoMaxima(*s).Food, 120) << "the Ruined's giant (id 305) sets no maximum";
  buildOf(*s).info = infoState{.kind = "upgrade", .level = 2, .building = "barracks"};
  EXPECT_EQ(infoTitle(*s), (std::pair<std::string, std::string>{"Upgrade to level 2", "Barracks"}));
  buildOf(*s).info = infoState{.kind = "worker", .id = 9};
  EXPECT_EQ(infoTitle(*s).first, "Details");
  card(infoState{.kind = "troop", .id = 60, .role = "barracks"}, "info-troop");
  card(infoState{.kind = "troop", .id = 61, .role = "barracks"}, "info-troop-science");
  card(infoState{.kind = "worker", .id = 4}, "info-worker");
  card(infoState{.kind = "settler"}, "info-settler");
  card(infoState{.kind = "upgrade", .level = 2, .building = "sawmill"}, "info-upgrade-barracks");
  // A kind the card does not know must still open the pop-up and survive a draw.
  card(infoState{.kind = "somethingelse"}, "info-none");
}

TEST(infoCard, GrowthIsTruncatedEachStepAndHeldAtTheCap) {
  EXPECT_EQ(levelGrowth(1000, {20, 30}, 1), 1000);
  EXPECT_EQ(levelGrowth(1000, {20, 30}, 2), 1200);
  // 1000 grows by 20% to 1200, and that grows by 30% to 1560: the percentages compound, they are
  // not added up to 1500.
  EXPECT_EQ(levelGrowth(1000, {20, 30}, 3), 1560);
  EXPECT_EQ(levelGrowth(1000, {20, 30}, 9), 1560) << "past the list the growth stops";
  // 999 * 105 / 100 is 1048.95, and the fraction is dropped.
  EXPECT_EQ(levelGrowth(999, {5}, 2), 1048);
  // 2^59 times 1000 would overflow 64 bits before the division by 100, so the cap has to be found
  // before multiplying.
  EXPECT_EQ(levelGrowth(int64_t{1} << 59, {900, 900}, 3), game::PriceCap) << "a server's huge numbers never wrap";
}

TEST_F(infoTest, UpgradeExtrasByRole) {
  auto& b = cat->Book;
  b.Training.MaxTierByLevel = {1, 2, 3};
  b.Training.RequireMilitaryScience = true;
  b.Training.TierTechs = {7};
  b.Training.MaxQueue = 2, b.Training.QueuePerLevel = 1;
  // The Knight and the Orc Brute are copies of the Lancer. The Brute differs by its race, which is
  // what keeps it out of the unlocked units below.
  cat->Objects[62] = cat->Objects[60], cat->Objects[62].ID = 62, cat->Objects[62].Name = "Knight";
  cat->Objects[63] = cat->Objects[60], cat->Objects[63].ID = 63, cat->Objects[63].Name = "Orc Brute", cat->Objects[63].Race = 2;
  b.Training.TrainableAt["barracks"] = {60, 63, 62};
  b.Buildings.Spec["barracks"] = {0, 5};
  // Eight techs at the same armory level are two more than the research line names, which brings
  // out its "and 2 more" ending.
  for (int i = 0; i < 8; ++i) {
    game::Tech t;
    t.ID = 100 + i, t.Name = "T" + std::to_string(i), t.ArmoryLevel = 3;
    cat->Techs.push_back(t);
  }
  b.Market.CapacityByLevel = {500, 1500};
  b.Bunker.PeriodSeconds = 0;
  cat->index();
  // Reduces the lines to label and text, so the expectations leave colours out.
  auto rows = [&](const char* role, int from, int to) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const tipLine& l : upgradeExtras(*s, role, from, to)) out.emplace_back(l.l, l.r);
    return out;
  };
  using rowsT = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rows("barracks", 1, 2),
            (rowsT{{"Troop tiers", "Up to tier 1  ->  up to tier 2"},
                   {"Unlocks", "Knight (tier 2)"},
                   {"Also needs", "Steel Saws"},
                   {"Queue places", "2  ->  3"},
                   {"Development", "+5"}}))
      << "the other race's brute is left out";
  // With a base of 2 places and one more per level after the first, level 2 has 3 and level 3 has
  // 4.
  EXPECT_EQ(rows("armory", 2, 3),
            (rowsT{{"Queue places", "3  ->  4"}, {"Research", "Opens 8: T0, T1, T2, T3, T4, T5 and 2 more"}}));
  EXPECT_EQ(rows("bunker", 1, 2), rowsT{}) << "bunkers do not shoot here";
  EXPECT_EQ(rows("market", 1, 2), (rowsT{{"Trade size", "500  ->  1,500"}}));
  // Level 3 would read a third capacity, but the list holds two.
  EXPECT_EQ(rows("market", 2, 3), rowsT{}) << "the list is too short";
  card(infoState{.kind = "upgrade", .level = 3, .building = "armory"}, "info-upgrade-armory");
  // Where bunkers shoot: the next level's volley and reach.
  b.Bunker = {.PeriodSeconds = 5, .Damage = 20, .Radius = 3, .LevelHPPct = {50}, .LevelRange = {1}, .LevelDamagePct = {25}};
  // Damage grows from 20 by 25% to 25, and the reach from 3 by 1 to 4.
  EXPECT_EQ(rows("bunker", 1, 2), (rowsT{{"Damage a volley", "20  ->  25"}, {"Reach", "3 tiles  ->  4 tiles"}}));
  card(infoState{.kind = "upgrade", .level = 2, .building = "bunker"}, "info-upgrade-bunker");
}

}  // namespace
}  // namespace qm::desk
