// Potions: the reach, who may receive what, the dialog's three forms and
// the answers.
#include "internal/desk/army/potion.h"

#include <gtest/gtest.h>

#include "internal/desk/army/army_testing.h"
#include "internal/desk/army/combatlog.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/play/dialog.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The first and third rows share the empty word and differ only in the owner, which pins the order
// of the tests in potionRelation: the player's own units are friends only, another player's are
// both.
TEST(potionRules, WhoMayReceiveWhat) {
  struct {
    int64_t owner;
    const char* rel;
    bool friendly, foe;
  } cases[] = {{1001, "", true, false},     {7, "member", true, false}, {7, "", true, true},
               {7, "nature", false, false}, {7, "ruined", false, false}, {7, "admin", false, false},
               {7, "ally", false, true},    {7, "enemy", false, true}};
  for (const auto& c : cases)
    EXPECT_EQ(potionRelation(c.owner, 1001, c.rel), (std::pair<bool, bool>{c.friendly, c.foe})) << c.rel;
}

// The target starts as a copy of the potionist, so it shares owner 1001, and then gets its own id,
// place and losses. Its missing hit points and energy leave room for both friendly potions, and
// the potionist's 250 energy covers the cost of 200. Tests change copies where they need another
// kind of target.
class potions : public testing::armyTest {
 protected:
  game::Entity pot, target;
  void SetUp() override {
    armyTest::SetUp();
    pot.ID = 1, pot.Type = 85, pot.Class = "unit", pot.Owner = 1001, pot.X = 10, pot.Y = 10;
    pot.HP = 40, pot.MaxHP = 40, pot.Energy = 250, pot.MaxEnergy = 300;
    target = pot;
    target.ID = 2, target.Type = 76, target.X = 11, target.Y = 11, target.HP = 30, target.MaxHP = 60;
    target.Energy = 40, target.MaxEnergy = 100;
  }
  // Reads the open dialog directly, so a potionAsk that opened one must come first.
  std::vector<std::string> labels() const {
    std::vector<std::string> l;
    for (auto& b : s->dlg->buttons) l.push_back(b.label);
    return l;
  }
  void draw(const std::string& name) {
    frame(-1000, -1000, false, [&] { s->drawDialog(g, img); });
    shot(img, name);
  }
};

TEST_F(potions, ReachOfARangeThreePotionistIsOneCellOnBothAxes) {
  EXPECT_EQ(potionReach(cat.get(), pot), 1);
  game::Entity far = target;
  // Two cells away on one axis is enough to fail, even though the other axis matches.
  far.X = 12, far.Y = 10;
  potionAsk(*s, pot, far);
  EXPECT_EQ(s->toast.text, "Move the potionist closer to that unit first: its potions reach 1 tile(s).");
  // A refusal for distance gives only the toast and opens no dialog.
  EXPECT_FALSE(s->dlg);
  potionAsk(*s, pot, target);  // the diagonal neighbour
  ASSERT_TRUE(s->dlg);
}

TEST_F(potions, TheThreeFormsOfTheDialog) {
  // Without this word owner 1002 would count as both friend and foe, and the ally case below would
  // show all three potions.
  relsOf(*s).rel[1002] = "ally";
  // Own wounded troop: health and energy.
  potionAsk(*s, pot, target);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Health potion", "Energy potion", "Cancel"}));
  EXPECT_EQ(s->dlg->lines[1], "Potion Energy Cost: 200");
  EXPECT_EQ(s->dlg->lines[2], "Potion Impact Range: 60 to 150");
  draw("potion-three");
  // Itself with full energy and lost hit points: health only.
  game::Entity self = pot;
  // The target shares id 1 with the potionist, which rules out the energy potion whatever its
  // energy is.
  self.HP = 20;
  potionAsk(*s, pot, self);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Health potion", "Cancel"}));
  // An ally: only the drain, with the note for others' troops.
  game::Entity ally = target;
  ally.Owner = 1002;
  potionAsk(*s, pot, ally);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Energy drain", "Cancel"}));
  // The lines are target, cost, range and the note; an own troop's dialog has only the first
  // three.
  EXPECT_EQ(s->dlg->lines.size(), 4u);
  // A Ruined troop: nothing.
  game::Entity ruined = target;
  ruined.Owner = 4294967294LL;
  relsOf(*s).rel[4294967294LL] = "ruined";
  potionAsk(*s, pot, ruined);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Close"}));
  EXPECT_EQ(s->dlg->lines[1], "The target cannot receive any potions at this time.");
  draw("potion-none");
  // Too little energy: both numbers, the cost marked, only Close.
  pot.Energy = 150;
  potionAsk(*s, pot, target);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Close"}));
  EXPECT_EQ(s->dlg->lines[1], "Potion Energy Cost: 200 (150)");
  EXPECT_EQ(s->dlg->marks[1].at(0)->text, "200");
  EXPECT_EQ(s->dlg->lines[3], "A potion costs 200 energy. You only have 150 energy.");
  draw("potion-low-energy");
}

TEST_F(potions, TheOrderAndItsAnswersAndTheNoteFromTheRules) {
  potionBrew(*s, "drain", pot, target);
  // The order carries only the two ids and the kind; amounts come back with the answer.
  EXPECT_EQ(last("potion")->fields, (json{{"entity", 1}, {"target", 2}, {"potion", "drain"}}));
  answer(last("potion")->id, json{{"amount", 70}, {"target_hp", 30}, {"target_energy", 0}, {"energy", 50}});
  EXPECT_EQ(s->toast.text, "Energy drain: 70 energy taken (it has 0 left). The potionist has 50 energy left.");
  potionBrew(*s, "health", pot, target);
  // An answer that is not an object must give the plain message rather than a sentence full of
  // zeros.
  answer(last("potion")->id, "nonsense");
  EXPECT_EQ(s->toast.text, "The potion is brewed.");
  // The values are bottom, top and cost, in that order, as the checks below rely on.
  cat->Book.Potionist = {50, 500, 20};
  frame(-1000, -1000, false, [&] {
    panel p;
    p.s = &*s, p.dst = img, p.clip = {0, 0, 310, 720}, p.x = 10, p.w = 290, p.y = 10;
    potionistNote(*s, p, pot);
  });
  shot(img, "potion-note");
  EXPECT_EQ(potionRulesOf(cat.get()).cost, 20);
  cat->Book.Potionist = {40, 0, 0};
  EXPECT_EQ(potionRulesOf(cat.get()).min, 60) << "a top of 0 shows 60 to 150 even with a bottom set";
}

}  // namespace
}  // namespace qm::desk
