// The information card: titles, the troop maxima (units below 300 only),
// the class cycle and special words, and each card drawn once.
#include <gtest/gtest.h>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/buildings/infocard.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

class infoTest : public testing::buildingsTest {
 protected:
  void SetUp() override {
    buildingsTest::SetUp();
    auto unit = [&](int64_t id, const char* name, int64_t hp, int64_t attack, const char* cls, const char* special,
                    int64_t range, int64_t spc) {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Kind = "unit", o.Name = name, o.Race = 3, o.Cost = game::Resources{40, 10, 0, 30};
      o.Description = "Trained at the barracks.";
      o.Stats = game::ObjStats{hp, 100, attack, 20};
      if (spc > 0) o.Movement = game::ObjMovement{spc, 1};
      cat->Book.Objects.ByID[std::to_string(id)].Unit = game::UnitRule{cls, range, special, 0};
    };
    unit(60, "Lancer", 120, 30, "cavalry", "", 1, 2);
    unit(61, "Sage", 60, 0, "science", "thief", 3, 0);
    unit(305, "Ashen Giant", 9000, 900, "attack", "", 1, 1);  // the Ruined's: never a maximum
    cat->index();
  }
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
    int beatenBy = 0;
    for (const char* o : {"attack", "defense", "ranged", "cavalry", "science"}) beatenBy += infoBeats(o) == c;
    EXPECT_EQ(beatenBy, 1) << c;
  }
  EXPECT_EQ(infoSpecial("catapult"), "Siege unit: strong against buildings.");
  EXPECT_EQ(infoSpecial("banner"), "banner");
  EXPECT_EQ(infoClassName("defense"), "Defense infantry");
}

TEST_F(infoTest, TitlesMaximaAndCards) {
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
  card(infoState{.kind = "somethingelse"}, "info-none");
}

}  // namespace
}  // namespace qm::desk
