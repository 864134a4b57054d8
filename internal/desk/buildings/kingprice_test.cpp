// The king's price lines: the cost wording and the three lines of the
// "Train a king?" question, with the next price from the unit's own cost.
#include <gtest/gtest.h>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/buildings/kingprice.h"
#include "internal/desk/kit/dialog.h"

namespace qm::desk {
namespace {

// Undoes the dialog's wrapping with single spaces, so the expected texts do not depend on where a
// line breaks.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
  return out;
}

TEST(kingPrice, CostWordsRunFoodIronGoldWoodAndJoinWithAnd) {
  struct row {
    game::Resources c;
    const char* want;
  } rows[] = {
      {{1200, 0, 300, 0}, "1,200 food and 300 gold"},
      {{1200, 0, 300, 50}, "1,200 food, 300 gold and 50 wood"},
      {{0, 7, 0, 0}, "7 iron"},
      {{0, 0, 0, 0}, "nothing"},
      {{-5, 0, 0, 0}, "nothing"},
  };
  // The rows cover two, three, one and no amounts; a negative amount counts as none.
  for (const row& r : rows) EXPECT_EQ(costWords(r.c), r.want);
}

// Puts one king costing 1,200 food and 300 gold into the catalog, with 10% growth and rounding to
// 50.
class kingLines : public testing::buildingsTest {
 protected:
  void SetUp() override {
    buildingsTest::SetUp();
    game::CatObject& k = cat->Objects[83];
    k.ID = 83, k.Kind = "unit", k.Role = "king", k.Name = "King", k.Cost = game::Resources{1200, 0, 300, 0};
    // 1,200 plus 10% is 1,320, rounded up to 1,350; 300 gives 330, rounded up to 350. These are
    // the next prices expected after the first king.
    cat->Book.Combat.King.CostGrowthPct = 10, cat->Book.Combat.King.CostRoundTo = 50;
    cat->index();
  }
  std::string lines(const game::Resources& cost, int trained) {
    // Calls through the hook and not the function itself, so the slot's registration is tested
    // too.
    return joined(slot(playHook.kingTrainLines, *s, cat->Objects.at(83), cost, trained));
  }
};

TEST_F(kingLines, ThisPriceTheNextFromTheBaseCostAndThatItNeverFalls) {
  const std::string tail = " The price never goes down, not even when a king is killed.";
  EXPECT_EQ(lines({1200, 0, 300, 0}, 0),
            "This King costs 1,200 food and 300 gold. Training it raises the price of every future king by 10%. The "
            "next king will cost 1,350 food and 350 gold." + tail);
  // A free king costs nothing; the next price still grows from the unit's own cost.
  EXPECT_EQ(lines({}, 1),
            "This King costs nothing. Training it raises the price of every future king by 10%. The next king will "
            "cost 1,500 food and 400 gold." + tail);
  // A falling price in the rule book counts as no growth.
  cat->Book.Combat.King.CostGrowthPct = -5;
  // Three trained kings would show any growth that slipped through, but both the percentage and
  // the price stay flat.
  EXPECT_EQ(lines({1200, 0, 300, 0}, 3),
            "This King costs 1,200 food and 300 gold. Training it raises the price of every future king by 0%. The "
            "next king will cost 1,200 food and 300 gold." + tail);
  for (const std::string& l : slot(playHook.kingTrainLines, *s, cat->Objects.at(83), game::Resources{}, 0))
    EXPECT_LE(textWidth(l, 15), 400) << "wrapped for the dialog";
}

TEST_F(kingLines, TheDialogAsItShows) {
  auto d = std::make_shared<dialog>();
  d->title = "Train a king?";
  // A cost unlike the base price shows that the first line prints what it is given.
  d->lines = slot(playHook.kingTrainLines, *s, cat->Objects.at(83), game::Resources{1452, 0, 363, 0}, 2);
  d->buttons = {{"Train the king", nullptr}, {"Cancel", nullptr}};
  s->dlg = d;
  frame(-100, -100, false, [&] { s->drawDialog(g, img); });
  shot(img, "king-dialog");
  int gold = 0;
  // Looks at every second pixel in both directions, about a quarter of the picture, so the 100
  // below counts samples and not the whole gold area.
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) gold += img.at(x, y) == colGold;
  EXPECT_GT(gold, 100) << "the dialog's frame and title";
}

}  // namespace
}  // namespace qm::desk
