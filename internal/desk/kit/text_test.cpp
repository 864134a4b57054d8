/*
 * Checks the kit's text measuring, wrapping, fitting and drawing, mostly against other textWidth
 * results, so that few expectations depend on the exact metrics of the font. Every test starts
 * from kitTest's set-up, with uk at 1, hideOn off and a fresh kit. The drawing tests use a canvas
 * filled with colBG and count a pixel of another colour as lit.
 */
#include <cmath>

#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/emoji.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class textTest : public kitTest {};

TEST_F(textTest, SpacersLeaveAFifthOfTheSizeEach) {
  // Three spacers enclose four empty parts, so only the gaps count: 3 × 0.2 × 20 = 12.
  EXPECT_DOUBLE_EQ(textWidth("\x1e\x1e\x1e", 20), 12);
  // The literal is split after \x1e because c and d are hex digits and would be read as part of
  // the escape.
  EXPECT_NEAR(textWidth("ab\x1e" "cd", 20), textWidth("ab", 20) + 4 + textWidth("cd", 20), 1e-9);
  EXPECT_GT(textWidth("ab", 20), 0);
}

TEST_F(textTest, WidthAndDrawingUseTheMaskedText) {
  const std::string mail = "write to ann@example.com";
  // Measured while hideOn is still off, to show below that the switch changes the width.
  double open = textWidth(mail, 14);
  hideOn = true;
  EXPECT_NEAR(textWidth(mail, 14), textWidth("write to [hidden]", 14), 1e-9);
  EXPECT_NE(textWidth(mail, 14), open);
}

TEST_F(textTest, DrawTextPutsGlyphsAtTheLineBox) {
  Image img = canvas(120, 40);
  drawText(img, "Hello", 10, 10, 16, colText);
  testing::saveShot(img, "text_hello");
  int lit = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      if (img.at(x, y) == colBG) continue;
      // The box allowed for the glyphs starts at (10, 10), runs 2 pixels past the measured width
      // and ends above y = 32.
      if (x >= 10 && x < 10 + textWidth("Hello", 16) + 2 && y >= 10 && y < 10 + 16 + 6) ++lit;
      else ++outside;
    }
  EXPECT_GT(lit, 20);
  EXPECT_EQ(outside, 0);
}

TEST_F(textTest, ArrowsComeFromTheFallbackFaceInWidthWrapAndDrawing) {
  const std::string text = "Upgrade \u2192 Level 2";
  // Not the built-in font's box, which a code point no font has still gets.
  EXPECT_NE(textWidth("\u2192", 14), textWidth("\U0010FFFD", 14));
  const double w = textWidth(text, 14), before = textWidth("Upgrade ", 14), upTo = textWidth("Upgrade \u2192", 14);
  // The tolerance of 1 allows for a small difference between measuring the text whole and in two
  // parts.
  EXPECT_NEAR(w, upTo + textWidth(" Level 2", 14), 1);
  // maxW is exactly the width of the first two words, which wrap still accepts, since it breaks
  // only on a wider line.
  EXPECT_EQ(wrap(text, 14, upTo), (std::vector<std::string>{"Upgrade \u2192", "Level 2"}));

  Image img = canvas(160, 30);
  drawText(img, text, 6, 6, 14, colText);
  testing::saveShot(img, "fallback-arrow");
  // The right and lower bounds are one past the last lit pixel. The minimums start huge and the
  // maximums at -1, so if no arrow pixel is lit the ASSERT_GT below fails.
  int right = -1, ax0 = 1 << 30, ax1 = -1, ay0 = 1 << 30, ay1 = -1;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 160; ++x) {
      if (img.at(x, y) == colBG) continue;
      right = std::max(right, x + 1);
      // Only columns between the measured end of "Upgrade " and the end of the arrow count, less
      // one pixel on the left to keep the letter before it out.
      if (x >= 6 + int(before) + 1 && x < 6 + int(upTo)) {
        ax0 = std::min(ax0, x), ax1 = std::max(ax1, x + 1);
        ay0 = std::min(ay0, y), ay1 = std::max(ay1, y + 1);
      }
    }
  // Drawn as wide as measured, and the arrow (wide and flat, unlike a box)
  // lies where the widths put it.
  EXPECT_LE(right, int(std::ceil(6 + w)) + 1);
  EXPECT_GE(right, int(6 + w) - 3);
  ASSERT_GT(ax1, ax0);
  EXPECT_GT(ax1 - ax0, ay1 - ay0 + 2);
}

TEST_F(textTest, WrapCases) {
  struct row {
    const char* text;
    double maxW;
    std::vector<std::string> want;
  } rows[] = {
      {"one\n\ntwo", 500, {"one", "", "two"}},
      {"", 500, {""}},
      {"  spaced   out  ", 500, {"spaced out"}},
  };
  for (const row& r : rows) EXPECT_EQ(wrap(r.text, 14, r.maxW), r.want) << r.text;

  const std::string longWord = "Incomprehensibilities";
  // A single word is not broken, however narrow the width.
  EXPECT_EQ(wrap(longWord, 14, 20), std::vector<std::string>{longWord});
  double w = textWidth("alpha beta", 14);
  EXPECT_EQ(wrap("alpha beta gamma", 14, w), (std::vector<std::string>{"alpha beta", "gamma"}));
  // One unit less no longer holds "alpha beta", so each word ends up on its own line.
  EXPECT_EQ(wrap("alpha beta gamma", 14, w - 1), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(textTest, FitCutsCharactersAndKeepsAtLeastOne) {
  EXPECT_EQ(fit("hello", 14, 1000), "hello");
  // Even with no room for one character the first is kept, so the result is not empty.
  EXPECT_EQ(fit("hello", 14, 1), "h");
  EXPECT_EQ(fit("hello", 14, textWidth("hel", 14)), "hel");
  EXPECT_EQ(fit("\xc3\xa9t\xc3\xa9", 14, 1), "\xc3\xa9");  // whole code points, never half of one
}

// The last row shows that a double space inside the kept part survives, where wrap would join the
// words with one space.
TEST_F(textTest, FitWordsCutsAtAWordBoundary) {
  double hw = textWidth("hello wo", 14);
  struct row {
    const char* text;
    double w;
    const char* want;
  } rows[] = {
      {"hello world", 1000, "hello world"},
      {"hello world", hw, "hello"},                            // ends inside a word: back to the last whole one
      {"hello world", textWidth("hello", 14), "hello"},        // ends just before a space: whole
      {"helloworld again", textWidth("hellow", 14), "hellow"}, // no space after the first character
      {"a  b cdefgh", textWidth("a  b cd", 14), "a  b"},
  };
  for (const row& r : rows) EXPECT_EQ(fitWords(r.text, 14, r.w), r.want) << r.text;
}

TEST_F(textTest, FitLabelShrinksBeforeCutting) {
  double at14 = textWidth("Settings", 14);
  // fitLabel takes 12 off the width, which leaves exactly the room "Settings" needs at 14, so the
  // size must come down from 16 without any cutting.
  auto [label, size] = fitLabel("Settings", 16, 12, at14 + 12);
  EXPECT_EQ(label, "Settings");
  EXPECT_LE(size, 14);
  EXPECT_GE(size, 12);
  // The room is 28, too little even at the smallest size, so the label is cut at 12.
  auto [cut, small] = fitLabel("Settings and more", 16, 12, 40);
  EXPECT_EQ(small, 12);
  EXPECT_LE(textWidth(cut, 12), 28);
  EXPECT_FALSE(cut.empty());
}

TEST_F(textTest, FitSizeStopsAtNine) {
  // No size fits a width of 1, so the shrinking ends at the lower bound.
  EXPECT_EQ(fitSize("a long heading", 1, 20), 9);
  EXPECT_EQ(fitSize("ok", 1000, 20), 20);
}

TEST_F(textTest, WrapCacheSharesWholeWidthsAndTheMaskSwitch) {
  const auto& a = wrapCached("a b c", 14, 100.2);
  const auto& b = wrapCached("a b c", 14, 100.9);
  // Equal addresses show that both widths, 100 when cut to whole units, share one entry. They are
  // compared before further entries go in.
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(kit.wrap.size(), 1u);
  hideOn = true;
  wrapCached("a b c", 14, 100.2);
  EXPECT_EQ(kit.wrap.size(), 2u);
  // The numbers 0 to 4000 are 4001 different texts, each with an entry of its own, and endFrame
  // must then leave the cache empty.
  for (int i = 0; i < 4001; ++i) wrapCached(std::to_string(i), 14, 100);
  kit.endFrame();
  EXPECT_TRUE(kit.wrap.empty());
}

// U+E000 and U+E001 around a name of 1 to 25 code points make a named emoji.
TEST_F(textTest, SplitEmojiFindsNamedEmoji) {
  const std::string open = "\xee\x80\x80", close = "\xee\x80\x81";
  auto names = [](const std::vector<richPiece>& ps) {
    std::vector<std::string> out;
    // An empty text marks an emoji piece, the same test that drawMasked uses.
    for (const richPiece& p : ps) out.push_back(p.text.empty() ? "<" + p.custom + ">" : p.text);
    return out;
  };
  EXPECT_TRUE(splitEmoji("abc").empty());
  EXPECT_TRUE(splitEmoji("caf\xc3\xa9").empty());  // high bytes but no emoji
  EXPECT_TRUE(splitEmoji(open + close).empty());      // an empty name is text
  EXPECT_EQ(names(splitEmoji("a" + open + "x" + close + "b")), (std::vector<std::string>{"a", "<x>", "b"}));
  std::string n25(25, 'n'), n26(26, 'n');
  EXPECT_EQ(names(splitEmoji(open + n25 + close)), (std::vector<std::string>{"<" + n25 + ">"}));
  // A name of 26 is too long, so its markers stay in the text, joined with the space after them,
  // and the search still finds the next emoji.
  EXPECT_EQ(names(splitEmoji(open + n26 + close + " " + open + "ok" + close)),
            (std::vector<std::string>{open + n26 + close + " ", "<ok>"}));
}

TEST_F(textTest, EmojiWithoutAPictureKeepsItsRoom) {
  const std::string smile = "\xee\x80\x80smile\xee\x80\x81";
  // An emoji takes 1.2 × size, here 24, even without a picture, and it raises the line height to
  // 1.25 × size, here 25.
  EXPECT_NEAR(textWidth("a" + smile, 20), textWidth("a", 20) + 24, 1e-9);
  EXPECT_DOUBLE_EQ(lineHeight("a" + smile, 20), 25);
  Image img = canvas(80, 40);
  drawText(img, smile, 10, 10, 20, colText);  // nothing to draw yet, and no failure
  // Row 20 runs through the middle of the emoji's place, which starts at y = 10 with size 20.
  for (int x = 0; x < 80; ++x) ASSERT_EQ(img.at(x, 20), colBG);
}

}  // namespace
}  // namespace qm::desk
