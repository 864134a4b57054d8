/*
 * Checks the measuring, wrapping, placing and drawing of tips and toasts. Expected widths are
 * computed with textWidth rather than written as numbers, so they follow the font. The drawing
 * tests read single pixels back from a canvas, comparing outline points with colGold and untouched
 * ones with colBG. The tip tests start from a cleared iconTips, while the toast tests share one
 * loaded set of assets.
 */
#include "internal/desk/kit/tip.h"

#include <cmath>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class tipTest : public kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    // iconTips is global, so a tip registered by one test would otherwise still be there in the
    // next.
    iconTips = {};
  }
};

TEST_F(tipTest, WrapTipKeepsALineThatFitsExactlyAndWrapsOnePixelMore) {
  RGBA c{1, 2, 3, 255};
  tipLine ln{"Wood income per hour", "120", c};
  // The same sum wrapTip compares with maxW: left text, the gap of 16, right text. Equality still
  // fits, and one pixel less forces the wrap.
  double exact = textWidth(ln.l, 13) + 16 + textWidth(ln.r, 13);
  std::vector<tipLine> kept = wrapTip({ln}, 13, exact);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].l, ln.l);

  std::vector<tipLine> wrapped = wrapTip({ln}, 13, exact - 1);
  ASSERT_GE(wrapped.size(), 2u);
  EXPECT_EQ(wrapped[0].r, "120");
  for (size_t i = 1; i < wrapped.size(); ++i) EXPECT_EQ(wrapped[i].r, "");
  for (const tipLine& w : wrapped) EXPECT_EQ(w.c, c);

  // A right text wider than two thirds still leaves the left a third.
  tipLine wide{"one two three four five six", std::string(60, 'W'), c};
  double maxW = 300;
  std::vector<tipLine> out = wrapTip({wide}, 13, maxW);
  for (const tipLine& w : out) EXPECT_LE(textWidth(w.l, 13), maxW / 3) << w.l;
  EXPECT_GT(out.size(), 1u);
}

TEST_F(tipTest, TipWidthCountsTheGapOnlyForLinesWithARightText) {
  std::vector<tipLine> lines{{"Gold", "", {}}, {"Iron", "12", {}}};
  double want = std::max(textWidth("Gold", 13), textWidth("Iron", 13) + 16 + textWidth("12", 13));
  EXPECT_DOUBLE_EQ(tipWidth(lines, 13), want);
  EXPECT_DOUBLE_EQ(tipWidth({}, 13), 0);
}

TEST_F(tipTest, WrapPartsJoinsWordsOfOneColourOnlyWhenItWraps) {
  RGBA gold = colGold, red = colBad;
  std::vector<ttPart> parts{{"Needs ", gold}, {"Bronze ", gold}, {"Working", red}};
  auto fits = wrapParts(parts, 13, 1000);
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].size(), 3u);  // unchanged, even the two gold neighbours

  // Wide enough for both gold words, but the 2 spare pixels do not hold the space after "Bronze",
  // which has to vanish at the break.
  double maxW = textWidth("Needs Bronze", 13) + 2;
  auto rows = wrapParts(parts, 13, maxW);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 1u);
  EXPECT_EQ(rows[0][0].text, "Needs Bronze");  // the space that overflows is dropped
  ASSERT_EQ(rows[1].size(), 1u);
  EXPECT_EQ(rows[1][0].text, "Working");  // its leading space dropped on the new row
  EXPECT_EQ(rows[1][0].col, red);

  // A word wider than the width stays whole on its row.
  auto lone = wrapParts({{"Unbreakable word", gold}}, 13, 20);
  // The first word enters an empty row, so its excess width causes no break; "word" then opens the
  // second row.
  ASSERT_EQ(lone.size(), 2u);
  EXPECT_EQ(lone[0][0].text, "Unbreakable");
}

TEST_F(tipTest, ClearOfKeepsTheBoxTwoPixelsOffTheAnchor) {
  rect screen{0, 0, 800, 600};
  // Grown by 2, this anchor ends at x = 342: a box starting there only touches it, while one at
  // 341 overlaps and moves up to 300 - 50 - 6 = 244. For the anchor at y 20, above would be -36,
  // so the box goes below at 20 + 40 + 6 = 66.
  rect mid{300, 300, 40, 40};
  struct tc {
    const char* name;
    rect r, at, bounds;
    point want;
  } cases[] = {
      {"gap of 2 stays", {342, 300, 100, 50}, mid, screen, {342, 300}},
      {"gap of 1 moves above", {341, 300, 100, 50}, mid, screen, {341, 244}},
      {"no room above: below", {300, 30, 100, 50}, {300, 20, 40, 40}, screen, {300, 66}},
      {"x clamped into bounds first", {330, 310, 100, 50}, mid, {0, 0, 400, 600}, {300, 244}},
      // Nothing fits anywhere: the clamped place that covers the anchor less.
      {"fallback below", {0, 0, 780, 560}, {10, 30, 20, 20}, screen, {0, 40}},
  };
  for (const tc& c : cases) {
    point p = clearOf(c.r, c.at, c.bounds);
    EXPECT_DOUBLE_EQ(p.x, c.want.x) << c.name;
    EXPECT_DOUBLE_EQ(p.y, c.want.y) << c.name;
  }
}

TEST_F(tipTest, IconTipShowsBelowAnIconNearTheTopAndStaysOnScreen) {
  Image img = canvas(400, 200);
  // The pointer lies inside the icon, which spans 380 to 396 across and 10 to 26 down; otherwise
  // iconTip would register nothing.
  mouse = {390, 12};
  rect icon{380, 10, 16, 16};
  iconTip(icon, "Stored iron");
  EXPECT_EQ(iconTips.hover, "Stored iron");
  drawIconTip(img, 400, 200);
  double bw = textWidth("Stored iron", 13) + 16;
  int x = static_cast<int>(std::lround(400 - bw - 4));  // shifted left, 4 pixels stay free
  int y = 10 + 16 + 4;                     // below the icon
  // The tip is 24 high, so y + 12 is halfway down its left edge, away from the corners.
  EXPECT_EQ(img.at(x, y + 12), colGold);   // the left edge of its outline
  EXPECT_EQ(img.at(x + 3, y), colGold);    // its top edge
  // Column 397 lies in the 4 free pixels between the tip and the canvas edge.
  EXPECT_EQ(img.at(397, y + 12), colBG);
  testing::saveShot(img, "kit_icon_tip");
  // The hover tip lasts one frame.
  EXPECT_EQ(iconTips.hover, "");
  // Nothing registers before this second draw, so the canvas must keep its background.
  Image again = canvas(400, 200);
  drawIconTip(again, 400, 200);
  EXPECT_EQ(again.at(x, y + 12), colBG);
}

TEST_F(tipTest, TappedTipStaysThreeSecondsAndAModalRegistersNone) {
  touchMode = true;
  clickAt(105, 105);
  iconTip({100, 100, 20, 20}, "Food");
  EXPECT_EQ(iconTips.tap, "Food");
  EXPECT_TRUE(pendingClick.ok);  // the tap is not consumed
  EXPECT_GT(iconTips.until, tipClock::now() + std::chrono::milliseconds(2900));
  // Without this reset the old click would stay pending for the next call; with it, the second
  // icon has neither click nor tip.
  pendingClick = {};
  iconTip({10, 10, 20, 20}, "Other icon");  // drawn, not tapped
  EXPECT_EQ(iconTips.tap, "Food");

  Image img = canvas(300, 300);
  drawIconTip(img, 300, 300);
  // The tip is centred on the icon's middle, x = 110, and spans y = 72 to 96 (100 - 24 - 4 = 72),
  // so row 80 crosses its left outline.
  EXPECT_EQ(img.at(static_cast<int>(std::lround(110 - (textWidth("Food", 13) + 16) / 2)), 80), colGold);
  // Moving the deadline into the past tests the expiry without a wait of three seconds.
  iconTips.until = tipClock::now() - std::chrono::milliseconds(1);
  Image later = canvas(300, 300);
  drawIconTip(later, 300, 300);
  EXPECT_EQ(later.at(static_cast<int>(std::lround(110 - (textWidth("Food", 13) + 16) / 2)), 80), colBG);

  // This click does hit the second icon, so only the modal check keeps "Food" from being replaced.
  kit.modal = std::make_unique<modalState>();
  clickAt(15, 15);
  iconTip({10, 10, 20, 20}, "Other icon");
  EXPECT_EQ(iconTips.tap, "Food");
}

class toastTest : public kitTest {
 protected:
  // Loaded once for the whole suite and released after its last test; the tests only read from it.
  static std::shared_ptr<Assets> assets;
  static void SetUpTestSuite() {
    auto a = LoadAssets();
    ASSERT_TRUE(a.has_value()) << a.error();
    assets = *a;
  }
  static void TearDownTestSuite() { assets.reset(); }
};
std::shared_ptr<Assets> toastTest::assets;

TEST_F(toastTest, NumberThenResourceWordBecomesTheIconWithItsFullStop) {
  auto lines = toastLayout(assets.get(), "You got 120 gold. Gold 5 stays.", 15, 1000);
  ASSERT_EQ(lines.size(), 1u);
  const auto& t = lines[0];
  // The tokens are You, got, 120, the gold icon with its full stop, Gold, 5 and stays.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[2].text, "120");
  EXPECT_EQ(t[3].res, "gold");
  EXPECT_EQ(t[3].text, ".");
  Image gold = assets->UI("gold.gif");
  // At size 15 the icon is drawn 15 + 2 = 17 pixels high, and its width follows in proportion.
  EXPECT_NEAR(t[3].width, gold.width() * 17.0 / gold.height() + textWidth(".", 15), 1e-9);
  EXPECT_EQ(t[4].res, "");  // a resource word before its number stays a word
  EXPECT_EQ(t[4].text, "Gold");

  Image img = canvas(400, 60);
  drawToastLine(assets.get(), img, t, colText, 10, 10, 15);
  testing::saveShot(img, "kit_toast_line");
  // Seven tokens have six gaps, each one space wide.
  EXPECT_NEAR(toastLineWidth(t, 15),
              [&] {
                double w = 0;
                for (const toastTok& k : t) w += k.width;
                return w + 6 * textWidth(" ", 15);
              }(),
              1e-9);
}

TEST_F(toastTest, LinesBreakAtTheWidthAndANewLineStartsALine) {
  // A width of 10 is less than either long word needs, so each takes its own line; the doubled
  // newline adds the empty third one.
  auto lines = toastLayout(assets.get(), "Extraordinarily long\n\nshort", 15, 10);
  ASSERT_EQ(lines.size(), 4u);  // the first word alone stays on its line
  EXPECT_EQ(lines[0][0].text, "Extraordinarily");
  EXPECT_EQ(lines[1][0].text, "long");
  EXPECT_TRUE(lines[2].empty());
  EXPECT_EQ(lines[3][0].text, "short");
  // Without assets every word stays a word.
  auto plain = toastLayout(nullptr, "3 wood", 15, 500);
  EXPECT_EQ(plain[0][1].res, "");
}

TEST_F(toastTest, NumbersAndResourceWords) {
  EXPECT_TRUE(toastIsNumber("120,"));
  EXPECT_TRUE(toastIsNumber("3k"));
  // Trimming the punctuation leaves nothing, which must count as no number.
  EXPECT_FALSE(toastIsNumber(".,"));
  EXPECT_FALSE(toastIsNumber("x3"));
  auto words = toastResWords();
  // The English names are keys whatever the current language is.
  EXPECT_EQ(words["iron"], "iron");
  EXPECT_EQ(words["food"], "food");
}

}  // namespace
}  // namespace qm::desk
