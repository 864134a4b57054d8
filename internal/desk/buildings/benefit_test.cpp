/*
 * Checks the tip lines of building levels as text pairs, then the drawing built on them by pixels
 * and panel height. Several tests overwrite the rules in cat and call again at once, which works
 * because the lines are computed from the catalog on each call. The upgrade tip takes two steps:
 * markUpgradeTip files it in buildOf(*s).upTip and drawUpgradeTip consumes it.
 */
#include "internal/desk/buildings/benefit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using testing::buildingsTest;

// Every left text must be a picture token, since the result of picOfToken is dereferenced
// unchecked.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<tipLine>& l) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const tipLine& t : l) out.emplace_back(*picOfToken(t.l), t.r);
  return out;
}
using P = std::vector<std::pair<std::string, std::string>>;

TEST_F(buildingsTest, LevelEffectsByRoleLevelAndWater) {
  // want is compared as a whole vector, so a row fixes the order and number of lines as well as
  // their text.
  struct row {
    const char* role;
    int level;
    bool water;
    P want;
  } rows[] = {
      {"house", 1, true, {{"pop", "+12"}, {"water", "+2"}}},  // 10 × 25 % = 2.5, truncated
      {"house", 1, false, {{"pop", "+10"}}},
      {"house", 0, false, {{"pop", "+10"}}},  // level 0 reads as 1
      {"house", 5, false, {{"pop", "+30"}}},  // level 5 reads as 3
      {"barn", 2, false, {{"storage", "+10,000"}}},
      {"hotel", 1, false, {{"pop", "+10"}, {"goldincome", "+120 / hour"}}},
      {"scout_tower", 2, false, {{"vision", "150x as far"}}},
      {"sawmill", 1, true, {{"worker", "5"}, {"woodprod", "+300 / hour"}}},  // never with the water bonus
      {"barracks", 1, false, {}},
  };
  for (const row& r : rows) EXPECT_EQ(pairs(levelEffectsW(*s, r.role, r.level, r.water)), r.want) << r.role << r.level;
  // Changed only after the loop, because the first row needs house among the bonus roles.
  cat->Book.Economy.Collection.WaterBonusRoles = {"windmill"};
  EXPECT_EQ(pairs(levelEffectsW(*s, "house", 1, true)), (P{{"pop", "+10"}})) << "not a water-bonus role";
  // A multiplier of zero gives no line at all, not a "0x" one.
  cat->Book.ScoutTower.Mult = {0, 0, 0};
  EXPECT_TRUE(levelEffectsW(*s, "scout_tower", 1, false).empty());
}

TEST_F(buildingsTest, UpgradeComparisonDimsWhatStaysAndKeepsWhatIsNew) {
  // The hotel's room comes from HousePop too: levels 1 and 2 both read 10, so that line is equal
  // and dimmed. HotelWorkers goes from 0 to 4, so level 1 has no gold line to compare with.
  cat->Book.Buildings.HousePop = {10, 10, 30};
  cat->Book.Buildings.HotelWorkers = {0, 4, 7};
  const auto l = upgradeLines(*s, "hotel", 1, false);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].r, "+10  ->  +10");
  EXPECT_EQ(l[0].c, colDim);
  EXPECT_EQ(l[1].r, "+240 / hour") << "new at the next level: its value alone";
  EXPECT_EQ(l[1].c, colGood);
  // Through the slots, as the action column calls them.
  const auto c = playHook.upgradeChanges(*s, "house", 1, false);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].second, "+10  ->  +10");
}

TEST_F(buildingsTest, ProductionOfAHouseByWaterIsOneRow) {
  game::Entity h{.ID = 5, .Type = int32_t(byRole.at("house")), .Class = "building", .Level = 1};
  h.Water = true;
  frame(0, 0, false, [&] {
    // y starts at 0, so its end value is the height used; a second 20 px row for the water would
    // make it 76.
    panel p{&*s, img, {0, 0, 310, 400}, 10, 290, 0, me};
    benefitActions(*s, p, "house", h);
    EXPECT_EQ(p.y, 36 + 20) << "the heading and one row";
  });
  EXPECT_TRUE(shown("Production"));
}

// A picture token shows as its picture alone, as the tips measure it: no
// name drawn after it to run into the right-hand text.
TEST_F(buildingsTest, APictureTokenDrawsItsPictureAlone) {
  ASSERT_TRUE(g.assets);
  const Image pic = g.assets->UI("population.png");
  ASSERT_TRUE(pic && pic.height() > 0);
  // The picture is scaled to 16 px high from x 10, plus one column for a soft edge: a square one
  // ends before x 27.
  const int end = 10 + int(std::ceil(pic.width() * 16.0 / pic.height())) + 1;
  Image im = canvas(300, 40);
  im.fill(colBG);
  frame(-100, -100, false, [&] { drawPicLabel(g, im, picToken("pop"), 10, 10, 14, colGood); });
  int inside = 0, after = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x)
      if (im.at(x, y) != colBG) (x < end ? inside : after)++;
  EXPECT_GT(inside, 20) << "the picture";
  EXPECT_EQ(after, 0) << "no name after it";
}

TEST_F(buildingsTest, UpgradeTipShowsOnlyInsideTheColumn) {
  g.w = 1280, g.h = 720;
  const rect item{980, 300, 290, 56};
  const std::vector<tipLine> lines = upgradeLines(*s, "house", 1, true);
  // The column spans y 200 to 600, so it holds both the item and the pointer at (1000, 320).
  s->actRect = {970, 200, 310, 400};
  cursorPos = [] { return std::pair{1000, 320}; };
  markUpgradeTip(*s, "At level 2", lines, item);
  ASSERT_TRUE(buildOf(*s).upTip);
  Image im = canvas(g.w, g.h);
  im.fill(colBG);
  drawUpgradeTip(*s, g, im);
  EXPECT_FALSE(buildOf(*s).upTip) << "drawn once and cleared";
  shot(im, "upgrade-tip");
  // With the panel's left edge at x 970, the gap covers 964 to 969 and 963 is the frame's last
  // column.
  EXPECT_EQ(im.at(int(g.w - sidePanelW - 7), 310), colGold) << "the frame stands 6 px left of the panel";
  // Scrolled out of the column: the item's rectangle still holds the pointer.
  s->actRect = {970, 400, 310, 200};
  markUpgradeTip(*s, "At level 2", lines, item);
  EXPECT_FALSE(buildOf(*s).upTip);
  // The column is put back so that the empty list alone can keep the tip away.
  s->actRect = {970, 200, 310, 400};
  markUpgradeTip(*s, "At level 2", {}, item);
  EXPECT_FALSE(buildOf(*s).upTip) << "no lines, no tip";
  // The phone's panel spans the screen: a tip beside it would stand off it.
  g.cfg.Mobile = true;
  markUpgradeTip(*s, "At level 2", lines, item);
  EXPECT_FALSE(buildOf(*s).upTip);
  g.cfg.Mobile = false;
  cursorPos = scaledCursor;
}

}  // namespace
}  // namespace qm::desk
