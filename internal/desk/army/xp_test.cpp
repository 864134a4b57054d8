// The experience section: the bar, the promotion, the standing-still rule
// and laboratory levels.
#include "internal/desk/army/xp.h"

#include <gtest/gtest.h>

#include "internal/desk/army/army_testing.h"
#include "internal/desk/kit/pics.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class experience : public testing::armyTest {
 protected:
  game::Entity e;
  void SetUp() override {
    armyTest::SetUp();
    // The catalog's object 77 is the Pikeman that the labels below name.
    e.ID = 7001, e.Type = 76, e.Class = "unit", e.Owner = 1001, e.PromoteTo = 77;
  }
  // Draws the section; a click at (x, y) when asked.
  void draw(const std::string& name = "", int x = -1000, int y = -1000, bool click = false) {
    // Emptied first, so a label found here after a draw comes from that draw and not an earlier
    // one.
    kit.noted.clear();
    frame(x, y, click, [&] {
      panel p;
      p.s = &*s, p.dst = img, p.clip = {0, 0, 310, 720}, p.x = 10, p.w = 290, p.y = 10;
      unitXP(*s, p, e);
    });
    if (!name.empty()) shot(img, name);
  }
};

TEST_F(experience, BarThenPromotionThenTheMovingRule) {
  e.XP = 40, e.XPMax = 100;
  draw("xp-bar");
  EXPECT_TRUE(shown("40 / 100 XP  (60 to go)"));
  e.XP = 100;
  draw("xp-promote");
  ASSERT_TRUE(shown("Promote to Pikeman"));
  // The button's place is known only once it has been drawn, so a plain draw must come before the
  // one that clicks.
  const rect b = kit.noted.at("Promote to Pikeman");
  draw("", int(b.x + 5), int(b.y + 5), true);
  ASSERT_EQ(count("promote"), 1);
  answer(last("promote")->id, json::object());
  EXPECT_EQ(s->toast.text, "Promoted to Pikeman.");
  e.Move = game::Move{1, 1, 0};
  // The click lands where the enabled button stood; the count stays at 1 because promoteRow also
  // asks for a standing unit.
  draw("xp-moving", int(b.x + 5), int(b.y + 5), true);
  EXPECT_EQ(count("promote"), 1) << "never sent while moving";
  EXPECT_TRUE(shown("The troop must stand still to be promoted."));
  e.Move.reset();
  // No object has this ID, so the label falls back to the general name.
  e.PromoteTo = 999;
  draw();
  EXPECT_TRUE(shown("Promote to the next tier"));
  // With nothing to gain, an ordinary unit gets no heading at all, unlike a laboratory unit at its
  // highest level.
  e.XPMax = 0;
  draw();
  EXPECT_FALSE(shown("Experience"));
}

TEST_F(experience, LaboratoryLevels) {
  // PromoteTo stays set to show that LabMax decides: the level button must appear, never the
  // tier's.
  e.LabMax = 5, e.Level = 0, e.XPMax = 0, e.PromoteTo = 77;
  draw("xp-lab");
  EXPECT_TRUE(shown("Level 1 of 5"));
  EXPECT_TRUE(shown("Highest level reached."));
  e.Level = 2, e.XP = 60, e.XPMax = 60;
  draw();
  EXPECT_TRUE(shown("Level up to 3"));
  EXPECT_FALSE(shown("Promote to Pikeman"));
  const rect b = kit.noted.at("Level up to 3");
  draw("", int(b.x + 5), int(b.y + 5), true);
  answer(last("promote")->id, json::object());
  EXPECT_EQ(s->toast.text, "Reached level 3.");
}

}  // namespace
}  // namespace qm::desk
