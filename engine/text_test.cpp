#include "engine/text.h"

#include <cmath>

#include "engine/test_support.h"

namespace qm::engine {
namespace {

class TextTest : public test::Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    src = test::builtInFont();
    ASSERT_TRUE(src);
  }
  std::shared_ptr<FontSource> src;
};

struct InkBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int count = 0;
};

InkBox ink(const Image& img) {
  InkBox b;
  const auto px = img.readPixels();
  for (int y = 0; y < img.height(); y++) {
    for (int x = 0; x < img.width(); x++) {
      if (px[(size_t(y) * img.width() + x) * 4 + 3] == 0) continue;
      b.count++;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x + 1);
      b.y1 = std::max(b.y1, y + 1);
    }
  }
  return b;
}

TEST_F(TextTest, DrawTextStaysInsideItsAdvanceAndLineBox) {
  Face face(src, 20);
  const FaceMetrics m = face.metrics();
  EXPECT_GT(m.ascent, 10);
  EXPECT_GT(m.descent, 2);
  EXPECT_GE(m.lineHeight, m.ascent + m.descent);
  const double adv = face.advance("Hello");
  EXPECT_GT(adv, 30);
  EXPECT_LT(adv, 80);
  Image img = Image::create(120, 50);
  drawText(img, "Hello", face, 10, 7, ColorScale{});
  test::savePicture(img, "text_hello");
  const InkBox b = ink(img);
  EXPECT_GT(b.count, 80);
  EXPECT_GE(b.x0, 10);
  EXPECT_LE(b.x1, int(std::ceil(10 + adv)));
  EXPECT_GE(b.y0, 7);
  EXPECT_LE(b.y1, int(std::ceil(7 + m.ascent + m.descent)));
  // "H" reaches the baseline: ink ends on the row just above y + ascent.
  EXPECT_NEAR(b.y1, 7 + m.ascent, 1.5);
  // White coverage, coloured by the scale.
  Image dark = Image::create(120, 50);
  dark.fill(Color{0, 0, 0, 255});
  ColorScale cs;
  cs.scale(1, 0, 0, 1);
  drawText(dark, "Hello", face, 10, 7, cs);
  int reds = 0;
  for (int y = 0; y < 50; y++) {
    for (int x = 0; x < 120; x++) {
      const Color c = dark.at(x, y);
      EXPECT_EQ(c.g, 0);
      if (c.r == 255) reds++;
    }
  }
  EXPECT_GT(reds, 20);
}

TEST_F(TextTest, AdvancesAddUpAndFollowFractionalSizes) {
  Face face(src, 16);
  const double a = face.advance("a"), b = face.advance("b"), ab = face.advance("ab");
  EXPECT_GT(a, 0);
  EXPECT_NEAR(ab, a + b, 0.75);
  Face f13(src, 13), f135(src, 13.5);
  const double w13 = f13.advance("Quellmarch"), w135 = f135.advance("Quellmarch");
  EXPECT_NE(w13, w135);
  EXPECT_NEAR(w135 / w13, 13.5 / 13, 0.01);
  EXPECT_DOUBLE_EQ(f135.size(), 13.5);
  EXPECT_EQ(face.advance(""), 0);
}

TEST_F(TextTest, FacesOfOneSizeShareTheirCaches) {
  Face a(src, 14), b(src, 14), c(src, 15);
  EXPECT_EQ(a.data(), b.data());
  EXPECT_NE(a.data(), c.data());
  EXPECT_FALSE(Face());
  EXPECT_EQ(Face().advance("x"), 0);
}

TEST_F(TextTest, AFaceKeepsItsFontAlive) {
  auto bytes = qm::embed::font().open("Mplus1-Regular.otf");
  ASSERT_TRUE(bytes);
  Face face(*FontSource::fromBytes(*bytes), 18);  // the source is a temporary
  EXPECT_GT(face.advance("abc"), 10);
  Image img = Image::create(60, 30);
  drawText(img, "abc", face, 2, 2, ColorScale{});
  EXPECT_GT(ink(img).count, 20);
}

TEST_F(TextTest, CaretOffsetsOnePerCodePoint) {
  Face face(src, 16);
  const auto off = face.caretOffsets("añ日b");
  ASSERT_EQ(off.size(), 5u);
  EXPECT_EQ(off[0], 0);
  for (size_t i = 1; i < off.size(); i++) EXPECT_GT(off[i], off[i - 1]);
  EXPECT_NEAR(off.back(), face.advance("añ日b"), 1e-6);
  EXPECT_NEAR(off[1], face.advance("a"), 0.75);
}

TEST_F(TextTest, InvalidUTF8IsDrawnAsReplacementCharacters) {
  Face face(src, 16);
  const std::string bad = "a\xff\xc3(b\xe2\x82";
  const auto off = face.caretOffsets(bad);
  EXPECT_EQ(off.size(), 8u);  // a, FF, C3, (, b, E2, 82 each one code point, + 1
  EXPECT_GT(face.advance(bad), face.advance("ab"));
  Image img = Image::create(100, 30);
  drawText(img, bad, face, 0, 0, ColorScale{});
  EXPECT_GT(ink(img).count, 10);
}

TEST_F(TextTest, JapaneseAndManyGlyphsFillTheAtlas) {
  Face face(src, 24);
  Image img = Image::create(400, 300);
  std::string line;
  for (uint32_t cp = 0x4E00; cp < 0x4E00 + 600; cp++) {
    line += char(0xE0 | (cp >> 12));
    line += char(0x80 | ((cp >> 6) & 0x3F));
    line += char(0x80 | (cp & 0x3F));
    if (line.size() >= 16 * 3) {
      drawText(img, line, face, 0, 0, ColorScale{});
      line.clear();
    }
  }
  drawText(img, "日本語のテキスト", face, 5, 250, ColorScale{});
  test::savePicture(img, "text_japanese");
  EXPECT_GT(ink(img.subImage(IntRect{0, 240, 400, 300})).count, 200);
}

}  // namespace
}  // namespace qm::engine
