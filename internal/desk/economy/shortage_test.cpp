// Costs and shortages: what a player lacks, costs as text with inline
// resource pictures, the shortage dialog, the population chip, the cost
// badges, and the resource pictures the text layer draws.
#include <limits>

#include <gtest/gtest.h>

#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/resicons.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/orders/actions.h"

namespace qm::desk {
namespace {

using testing::econTest;

// Expected texts are compared with the raw markers in them, not with drawn pictures.
const std::string gold = "\uE000res:gold\uE001", food = "\uE000res:food\uE001", pop = "\uE000res:pop\uE001";

TEST(shortage, MissingIsNeverNegativeAndAnUnknownPlayerLacksEverything) {
  constexpr int64_t big = std::numeric_limits<int64_t>::max(), low = std::numeric_limits<int64_t>::min();
  game::Player p;
  p.Food = 100, p.Iron = 0, p.Gold = 5000, p.Wood = -10;
  struct row {
    // Resources are listed as food, iron, gold, wood. In the second row wood costs 5 against a
    // stock of -10, so 15 is missing; in the first, -20 - (-10) = -10 is raised to 0.
    game::Resources cost, want;
  } rows[] = {
      {{0, 0, 0, -20}, {0, 0, 0, 0}},
      {{100, 10, 4000, 5}, {0, 10, 0, 15}},         // stock above the cost gives 0, never less
      {{150, 0, 5001, 0}, {50, 0, 1, 10}},          // a stock below zero is owed too
  };
  for (const row& r : rows) {
    const game::Resources m = missingOf(&p, r.cost);
    EXPECT_EQ(std::tie(m.Food, m.Iron, m.Gold, m.Wood), std::tie(r.want.Food, r.want.Iron, r.want.Gold, r.want.Wood))
        << r.cost.Food << " " << r.cost.Iron << " " << r.cost.Gold << " " << r.cost.Wood;
  }
  // A debt past the 64-bit range holds at the limit instead of wrapping.
  p.Wood = low;
  // With the stock at the lowest value, even a cost of 1 gives 2^63 + 1, which is already past the
  // largest int64_t, so both calls must stop at big.
  EXPECT_EQ(missingOf(&p, {0, 0, 0, big}).Wood, big);
  EXPECT_EQ(missingOf(&p, {0, 0, 0, 1}).Wood, big);
  // A null player counts as owning nothing, so the whole cost comes back.
  const game::Resources all = missingOf(nullptr, {1, 2, 3, 4});
  EXPECT_EQ(std::tie(all.Food, all.Iron, all.Gold, all.Wood), std::make_tuple(1, 2, 3, 4));
}

TEST(shortage, CostsAreWrittenGoldWoodIronFoodWithTheirPictures) {
  // The text has its own order, gold, wood, iron, food, unlike the struct. Zero amounts are left
  // out, parts are joined by two spaces and thousands get a comma, so {20, 0, 1500, 0} starts with
  // "1,500".
  EXPECT_EQ(resWords({20, 0, 1500, 0}), "1,500 " + gold + "  20 " + food);
  EXPECT_EQ(resWords({1, 2, 3, 4}), "3 " + gold + "  4 \uE000res:wood\uE001  2 \uE000res:iron\uE001  1 " + food);
  // A negative amount is left out like a zero. With nothing left, resWords gives an empty text,
  // where costText says "Free".
  EXPECT_EQ(resWords({0, -5, 0, 0}), "");
  EXPECT_EQ(costText({0, 0, 0, 0}), "Free");
  EXPECT_EQ(costText({0, 0, 7, 0}), "7 " + gold);
}

TEST_F(econTest, TheShortageDialogNamesWhatIsShort) {
  struct row {
    const char* what;
    game::Resources missing;
    int popShort;
    const char* title;  // empty: no dialog
    std::vector<std::string> lines;
    // Null when the row needs no screenshot.
    const char* picture;
  } rows[] = {
      {"nothing short", {0, 0, 0, 0}, 0, "", {}, nullptr},
      {"resources", {20, 0, 1500, 0}, 0, "Not enough resources", {"Needs 1,500 " + gold + "  20 " + food + " more"},
       "not-enough"},
      {"only room", {0, 0, 0, 0}, 3, "Not enough room", {"Needs room for 3 " + pop}, "not-enough-room"},
      {"both", {0, 0, 40, 0}, 1, "Not enough resources", {"Needs 40 " + gold + " more", "Needs room for 1 " + pop},
       nullptr},
  };
  // When both are short, the title speaks of resources and the room gets a second line; "Not
  // enough room" is the title only when room alone is short.
  for (const row& r : rows) {
    // Cleared for each row, so that a dialog left by the row before cannot pass for a new one.
    s->dlg.reset();
    notEnough(*s, r.missing, r.popShort);
    ASSERT_EQ(s->dlg != nullptr, *r.title != 0) << r.what;
    if (!s->dlg) continue;
    EXPECT_EQ(s->dlg->title, r.title) << r.what;
    EXPECT_EQ(s->dlg->lines, r.lines) << r.what;
    ASSERT_EQ(s->dlg->buttons.size(), 1u);
    EXPECT_EQ(s->dlg->buttons[0].label, "OK");
    // "OK" has no action of its own.
    EXPECT_FALSE(s->dlg->buttons[0].fn);
    if (r.picture) {
      frame(-100, -100, false, [&] { s->drawDialog(g, img); });
      shot(img, r.picture);
    }
  }
}

TEST_F(econTest, ThePopulationChipTakesTheRoomItSaysAndNoneForNoNeed) {
  frame(-100, -100, false, [&] {
    EXPECT_EQ(popWidth(0, 12), 0);
    // With no need, drawPop returns the x it was given, so whatever follows is not shifted.
    EXPECT_EQ(drawPop(*s, img, 0, true, 40, 40, 12), 40);
    // drawPop returns the x where the chip ends; less the start at 40, that must match popWidth to
    // half a pixel, or a layout measured beforehand would not fit what is drawn.
    EXPECT_NEAR(drawPop(*s, img, 7, true, 40, 40, 12) - 40, popWidth(7, 12), 0.5);
    EXPECT_NEAR(drawPop(*s, img, 12, false, 40, 80, 14) - 40, popWidth(12, 14), 0.5);
  });
  // The scan ends above y 60, so it sees only the chip drawn at y 40 with true; the one at y 80
  // lies outside. A pixel counts as red when its red is above 150 and more than 70 over its green.
  // At size 12 the gap is 10 px, from 40 to 50, so columns up to 48 must be bare.
  int red = 0, any = 0;
  for (int x = 30; x < 100; ++x)
    for (int y = 30; y < 60; ++y) {
      const engine::Color c = img.at(x, y);
      any += !(c == engine::Color(colBG));
      red += c.r > 150 && c.r - c.g > 70;
    }
  EXPECT_GT(red, 5) << "a short need is red";
  // The chip starts after its 10/12-size gap.
  for (int y = 30; y < 60; ++y)
    for (int x = 30; x < 49; ++x) ASSERT_EQ(img.at(x, y), engine::Color(colBG)) << x << "," << y;
  EXPECT_GT(any, 20);
}

TEST_F(econTest, BadgesLineUpRightToLeftAndDimWhenUnavailable) {
  const Image icon = g.assets->UI("gold.gif");
  ASSERT_TRUE(icon);
  // The icon is scaled to 18 px high and keeps its proportions.
  const double tw = textWidth("120", 14), iw = icon.width() * 18.0 / icon.height();
  const badge plain{std::nullopt, std::nullopt, "120", std::nullopt};
  const badge swatch{std::nullopt, RGBA{200, 40, 40, 255}, "120", colGood};
  const badge pic{icon, std::nullopt, "120", std::nullopt};
  frame(-100, -100, false, [&] {
    // draw takes the badge's right edge and returns the right edge for the next badge to its left:
    // 4 px, the text, the picture if there is one, then a 10 px gap. With a text 24 px wide, the
    // plain badge returns 300 - 4 - 24 - 10 = 262, and the 14 px swatch makes it 248.
    EXPECT_DOUBLE_EQ(plain.draw(img, 300, 20, true), 300 - 4 - tw - 10);
    EXPECT_DOUBLE_EQ(swatch.draw(img, 300, 60, true), 300 - 4 - tw - 14 - 10);
    EXPECT_NEAR(pic.draw(img, 300, 100, true), 300 - 4 - tw - iw - 10, 1e-9);
    pic.draw(img, 300, 140, false);
    // From the last badge to the first, each ending where the one after it began.
    double x = 600;
    // Each result is passed on as the next right edge, so the order of the list runs from right to
    // left on screen.
    for (const badge* b : {&pic, &swatch, &plain}) x = b->draw(img, x, 180, true);
  });
  // The left edge of the swatch, which starts 2 px below the badge's y of 60. Seven pixels in and
  // down from its corner is the middle, where the fill shows clear of the outline.
  const int sx = int(300 - 4 - tw - 14);
  EXPECT_EQ(img.at(sx, 62), engine::Color(colLine)) << "the swatch has an outline";
  EXPECT_EQ(img.at(sx + 7, 69), engine::Color(200, 40, 40, 255));
  // The dimmed icon is darker than the lit one at the same place.
  int lit = 0, dim = 0;
  for (int x = int(300 - 4 - tw - iw); x < int(300 - 4 - tw); ++x)
    for (int y = 0; y < 18; ++y) {
      // The two badges were drawn at y 100 and 140 and their icons are read from one pixel higher,
      // so a and b are the same spot of the icon, lit and dimmed.
      const engine::Color a = img.at(x, 99 + y), b = img.at(x, 139 + y);
      lit += a.r + a.g + a.b, dim += b.r + b.g + b.b;
    }
  EXPECT_LT(dim, lit);
  shot(img, "badges");
}

TEST(shortage, ANoteBesideAButtonKeepsOneCharacterLessThanItsRoom) {
  // Room for (w - button) / 7.5 characters: 100 / 7.5 = 13.
  EXPECT_EQ(noteCut("twelve chars", 130, 30), "twelve chars");
  EXPECT_EQ(noteCut("thirteen char", 130, 30), "thirteen char");
  // Fourteen characters exceed the 13 there is room for, so 12 stay; exactly 13 are kept whole.
  EXPECT_EQ(noteCut("fourteen chars", 130, 30), "fourteen cha");
  // Each letter takes two bytes, so a cut counted in bytes would keep too few of them.
  EXPECT_EQ(noteCut("äöüäöüäöüäöüäöü", 130, 30), "äöüäöüäöüäöü") << "whole characters";
  // 10 / 7.5 gives 1, and there is no minimum of 4 here as in jobText. The empty text below is not
  // longer than 1 and comes back as it is.
  EXPECT_EQ(noteCut("anything", 40, 30), "") << "room for one character leaves nothing";
  EXPECT_EQ(noteCut("", 40, 30), "");
}

TEST_F(econTest, ResourceWordsGiveTheirPictures) {
  const Image popPic = g.assets->UI("population.png");
  ASSERT_TRUE(popPic);
  struct row {
    const char* word;
    Image want;  // null: none
  } rows[] = {
      {"water", waterDropIcon()}, {"nature187", g.assets->SummerSprite(187)}, {"naturex", Image()},
      {"nature", Image()},        {"pop", popPic},                            {"no such word", Image()},
  };
  // If this picture failed to load, its row would expect none and could pass without checking
  // anything.
  ASSERT_TRUE(rows[1].want) << "the gold node has a summer picture";
  for (const row& r : rows) {
    const auto pic = resPic(r.word);
    // "nature" needs a number after it: alone or followed by a letter it gives no picture, just
    // like an unknown word.
    ASSERT_EQ(pic.has_value(), bool(r.want)) << r.word;
    if (!pic) continue;
    ASSERT_EQ(pic->frames.size(), 1u);
    EXPECT_TRUE(pic->frames[0] == r.want) << r.word;
    EXPECT_TRUE(pic->delays.empty());
  }
  // The source is global, so it is put back for the tests that run later.
  const auto keep = resIconSource;
  resIconSource = nullptr;
  EXPECT_FALSE(resPic("gold")) << "no source installed";
  resIconSource = keep;
}

TEST(resIcons, TheWaterDropIsBuiltOnceInItsShape) {
  const Image a = waterDropIcon(), b = waterDropIcon();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.width(), 64);
  EXPECT_EQ(a.height(), 64);
  const engine::Color outer{29, 92, 176, 255}, inner{63, 147, 230, 255};
  EXPECT_EQ(a.at(32, 1).a, 0) << "above the tip";
  EXPECT_EQ(a.at(2, 60).a, 0) << "beside the belly";
  EXPECT_EQ(a.at(32, 6), outer) << "the outer tip";
  // The picture is 64 px high, so 63 is its last row.
  EXPECT_EQ(a.at(32, 63), outer) << "the outer drop runs past the bottom edge";
  EXPECT_EQ(a.at(45, 50), inner);
  EXPECT_EQ(a.at(13, 52), outer) << "the outer rim left of the inner drop";
  const engine::Color hl = a.at(24, 40);
  EXPECT_GT(hl.b, 240);
  EXPECT_GT(hl.r, 150) << "the highlight";
  // Six pixels below the highlight sample at (24, 40), the plain inner colour is back.
  EXPECT_EQ(a.at(24, 46), inner) << "the highlight has radius 4";
  // Enlarged four times, 64 to 256 px, over the background colour, so the screenshot shows the
  // shape against it.
  Image big = Image::create(256, 256);
  engine::DrawImageOptions op;
  op.geoM.scale(4, 4);
  big.fill(colBG);
  big.drawImage(a, op);
  testing::saveShot(big, "economy/water-drop");
}

TEST_F(econTest, InlineMarkersDrawTheirPictureInText) {
  const std::string line = "Costs " + costText({20, 0, 1500, 0}) + ", " + costText({}) + ", water " +
                           "\uE000res:water\uE001 and a " + "\uE000res:nature187\uE001";
  // Draws a new frame on each call, so the counts with and without the hook can be compared.
  auto drawn = [&] {
    int lit = 0;
    frame(-100, -100, false, [&] { drawText(img, "1,500 " + gold, 20, 20, 16, colText); });
    for (int x = 20; x < 140; ++x)
      for (int y = 20; y < 42; ++y) {
        const engine::Color c = img.at(x, y);
        lit += c.r > 200 && c.g > 150 && c.b < 90;  // the gold coin's yellow, not the text's
      }
    return lit;
  };
  EXPECT_GT(drawn(), 10);
  resPicHook = nullptr;
  EXPECT_EQ(drawn(), 0) << "without the economy's pictures the marker shows nothing";
  // Puts back the hook cleared above; the drawing below needs it.
  installEconomy();
  frame(-100, -100, false, [&] {
    drawText(img, line, 20, 20, 15, colText);
    drawText(img, "Needs " + resWords({20, 30, 1500, 40}) + " more", 20, 50, 15, colText);
  });
  shot(img, "cost-inline");
}

}  // namespace
}  // namespace qm::desk
