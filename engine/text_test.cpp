#include "engine/text.h"

#include <cmath>

#include "engine/engine_testing.h"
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

// The first n ideographs from U+4E00, sixteen a line, each line drawn at the
// top of img: n new glyphs for the face's atlas.
void drawIdeographs(Image& img, Face& face, int n) {
  std::string line;
  for (uint32_t cp = 0x4E00; cp < 0x4E00 + uint32_t(n); cp++) {
    line += char(0xE0 | (cp >> 12));
    line += char(0x80 | ((cp >> 6) & 0x3F));
    line += char(0x80 | (cp & 0x3F));
    if (line.size() >= 16 * 3) {
      drawText(img, line, face, 0, 0, ColorScale{});
      line.clear();
    }
  }
}

TEST_F(TextTest, JapaneseAndManyGlyphsFillTheAtlas) {
  Face face(src, 24);
  Image img = Image::create(400, 300);
  drawIdeographs(img, face, 600);
  drawText(img, "日本語のテキスト", face, 5, 250, ColorScale{});
  test::savePicture(img, "text_japanese");
  EXPECT_GT(ink(img.subImage(IntRect{0, 240, 400, 300})).count, 200);
}

// A page that grows gets a new texture holding only the rows its glyphs
// use so far: text drawn from it afterwards, the glyphs placed before the
// growth and those after, is the same as before (an own size, so that the
// page starts empty).
TEST_F(TextTest, TextDrawnAfterItsPageGrewIsUnchanged) {
  Face face(src, 23);
  const std::string probe = "Quellmarch 0123 gyp";
  Image before = Image::create(360, 40);
  drawText(before, probe, face, 2, 4, ColorScale{});
  // Enough new glyphs to outgrow the first page more than once.
  Image scratch = Image::create(400, 40);
  drawIdeographs(scratch, face, 400);
  Image after = Image::create(360, 40);
  drawText(after, probe + " \u5E00", face, 2, 4, ColorScale{});
  Image again = Image::create(360, 40);
  drawText(again, probe, face, 2, 4, ColorScale{});
  test::savePicture(again, "text_after_growth");
  EXPECT_GT(ink(again).count, 100);
  EXPECT_EQ(again.readPixels(), before.readPixels());
  // A glyph placed after the growth draws whole too.
  EXPECT_GT(ink(after).x1, ink(before).x1 + 10);
}

// In a frame list, glyphs placed after text from their page was drawn go
// up as the list is sent, before the draws that use them: the frame shows
// what drawing the same text outside a list shows (an own size, so that
// every glyph is new in the listed frame).
TEST_F(TextTest, GlyphsPlacedInAListedFrameDrawAsOutsideOne) {
  Face face(src, 21);
  auto draw = [&](Image& img) {
    drawText(img, "Sign in", face, 2, 2, ColorScale{});
    drawText(img, "Quellmarch xyz 42", face, 2, 30, ColorScale{});
    drawText(img, "Sign in again", face, 2, 58, ColorScale{});
  };
  Image listed = Image::create(300, 90);
  testing::beginListedFrame();
  draw(listed);
  testing::endListedFrame();
  Image direct = Image::create(300, 90);
  draw(direct);
  test::savePicture(listed, "text_listed_frame");
  EXPECT_GT(ink(listed.subImage(IntRect{0, 28, 300, 56})).count, 100);
  EXPECT_EQ(listed.readPixels(), direct.readPixels());
}

// A colour of text no frame drew in a while lets its tinted page go; drawn
// again, it is made anew and draws as before.
TEST_F(TextTest, TintedPagesNoFrameDrawsFromGo) {
  Face face(src, 19);
  ColorScale gold, teal;
  gold.scaleWithColor(Color{230, 190, 90, 255});
  teal.scaleWithColor(Color{40, 170, 160, 255});
  auto frame = [&](Image& img, bool both) {
    testing::beginListedFrame();
    img.fill(Color{20, 20, 30, 255});
    drawText(img, "Gold 1,250", face, 2, 2, teal);
    if (both) drawText(img, "Gold 1,250", face, 2, 28, gold);
    testing::endListedFrame();
  };
  Image img = Image::create(160, 56);
  // What earlier tests' colours still keep goes first.
  for (int f = 0; f < 200; f++) frame(img, false);
  frame(img, true);
  const auto first = img.readPixels();
  const int64_t withBoth = testing::tintedGlyphBytes();
  ASSERT_GT(withBoth, 0);
  int f = 0;
  while (testing::tintedGlyphBytes() == withBoth && f < 400) frame(img, false), f++;
  EXPECT_LT(testing::tintedGlyphBytes(), withBoth) << "the gold page goes";
  EXPECT_GE(f, 100);
  EXPECT_LE(f, 200);
  EXPECT_GT(testing::tintedGlyphBytes(), 0) << "the teal page stays";
  frame(img, true);
  EXPECT_EQ(testing::tintedGlyphBytes(), withBoth);
  EXPECT_EQ(img.readPixels(), first);
}

// The built-in font with the fallback face, and the fallback alone; own
// sources, so that the plain one's caches stay as the other tests expect.
struct FallbackFonts {
  std::shared_ptr<FontSource> mixed, fallback;
};
FallbackFonts fallbackFonts() {
  FallbackFonts r;
  auto main = qm::embed::font().open("Mplus1-Regular.otf");
  auto fb = qm::embed::fallbackfont().open("DejaVuSans.ttf");
  if (!main || !fb) return r;
  auto m = FontSource::fromBytes(*main);
  auto f = FontSource::fromBytes(*fb);
  if (!m || !f) return r;
  r.mixed = *m;
  r.fallback = *f;
  r.mixed->setFallback(r.fallback);
  return r;
}

std::vector<uint8_t> alphaOf(const Image& img) {
  const auto px = img.readPixels();
  std::vector<uint8_t> a;
  for (size_t i = 3; i < px.size(); i += 4) a.push_back(px[i]);
  return a;
}

TEST_F(TextTest, MissingGlyphsComeFromTheFallbackAtTheSameSizeAndBaseline) {
  const FallbackFonts fonts = fallbackFonts();
  ASSERT_TRUE(fonts.mixed && fonts.fallback);
  Face plain(src, 20), mixed(fonts.mixed, 20), dejavu(fonts.fallback, 20);
  const FaceMetrics m = mixed.metrics();
  // The line box is still the main font's.
  EXPECT_EQ(m.ascent, plain.metrics().ascent);
  EXPECT_EQ(m.lineHeight, plain.metrics().lineHeight);
  EXPECT_DOUBLE_EQ(mixed.advance("\u2192"), dejavu.advance("\u2192"));
  EXPECT_NE(mixed.advance("\u2192"), plain.advance("\u2192"));

  Image box = Image::create(40, 40), arrow = Image::create(40, 40), ref = Image::create(40, 40);
  drawText(box, "\u2192", plain, 5, 5, ColorScale{});
  drawText(arrow, "\u2192", mixed, 5, 5, ColorScale{});
  drawText(ref, "\u2192", dejavu, 5, 5 + m.ascent - dejavu.metrics().ascent, ColorScale{});
  const InkBox a = ink(arrow), b = ink(box);
  ASSERT_GT(a.count, 10);
  EXPECT_NE(alphaOf(arrow), alphaOf(box));
  // An arrow is wide and flat, the .notdef box tall; and it sits above the
  // shared baseline as the fallback font draws it on its own.
  EXPECT_GT(2 * (a.x1 - a.x0), 3 * (a.y1 - a.y0));
  EXPECT_GT(b.y1 - b.y0, a.y1 - a.y0 + 4);
  EXPECT_LE(a.y1, 5 + m.ascent);
  const InkBox r = ink(ref);
  EXPECT_NEAR(a.y0, r.y0, 1);
  EXPECT_NEAR(a.y1, r.y1, 1);
}

TEST_F(TextTest, MixedTextMeasuresAsItDraws) {
  const FallbackFonts fonts = fallbackFonts();
  ASSERT_TRUE(fonts.mixed);
  Face plain(src, 16), mixed(fonts.mixed, 16);
  const std::string text = "Upgrade \u2192 Level 2";
  const double adv = mixed.advance(text);
  const auto off = mixed.caretOffsets(text);
  ASSERT_EQ(off.size(), 18u);
  EXPECT_DOUBLE_EQ(off.back(), adv);
  for (size_t i = 1; i < off.size(); i++) EXPECT_GT(off[i], off[i - 1]) << i;
  // The runs the main font has keep their widths: the arrow only adds its own.
  EXPECT_DOUBLE_EQ(off[8], plain.advance("Upgrade "));
  EXPECT_NEAR(adv - off[9], plain.advance(" Level 2"), 0.75);

  Image img = Image::create(200, 30);
  drawText(img, text, mixed, 4, 4, ColorScale{});
  Image shown = Image::create(200, 30);  // for a person: on a dark ground
  shown.fill(Color{30, 30, 40, 255});
  drawText(shown, text, mixed, 4, 4, ColorScale{});
  test::savePicture(shown, "fallback-arrow");
  const InkBox b = ink(img);
  EXPECT_GE(b.x0, 4);
  EXPECT_LE(b.x1, int(std::ceil(4 + adv)));
  EXPECT_GT(b.x1, int(4 + adv) - 3);  // the "2" ends where the measure says
  // Each piece is drawn where the caret offsets put it: the arrow's ink lies
  // between the spaces around it.
  const InkBox arrow = ink(img.subImage(IntRect{4 + int(off[8]), 0, 4 + int(std::ceil(off[9])), 30}));
  EXPECT_GT(arrow.count, 8);
}

TEST_F(TextTest, TextTheMainFontCoversIsUntouchedByTheFallback) {
  const FallbackFonts fonts = fallbackFonts();
  ASSERT_TRUE(fonts.mixed);
  Face plain(src, 15.5), mixed(fonts.mixed, 15.5);
  // A code point neither font has keeps the main font's box.
  for (const std::string text : {"Hello, Welt! 123", "日本語", "\U0010FFFD"}) {
    EXPECT_EQ(mixed.advance(text), plain.advance(text)) << text;
    EXPECT_EQ(mixed.caretOffsets(text), plain.caretOffsets(text)) << text;
    Image a = Image::create(120, 24), b = Image::create(120, 24);
    drawText(a, text, plain, 3.3, 2, ColorScale{});
    drawText(b, text, mixed, 3.3, 2, ColorScale{});
    EXPECT_EQ(alphaOf(a), alphaOf(b)) << text;
  }
}


// Glyphs rasterised aside draw byte for byte as the frame's own rasterising
// draws them, at whole and fractional sizes, plain and tinted, next to
// glyphs the thread was not asked for (rasterised in the frame); each
// asked-for glyph is taken from the thread once, and a face asked for again
// keeps what it has.
TEST_F(TextTest, GlyphsRasterisedAsideDrawAsTheFramesOwn) {
  auto bytes = qm::embed::font().open("Mplus1-Regular.otf");
  ASSERT_TRUE(bytes);
  auto fresh = [&] {
    auto s = FontSource::fromBytes(*bytes);
    return s ? *s : std::shared_ptr<FontSource>();
  };
  const std::shared_ptr<FontSource> own = fresh(), aside = fresh();
  ASSERT_TRUE(own && aside);
  const std::string asked = "Gold 0123456789 Wood: +/-";
  const std::string line = "Gold 1,250 (+34) Wood \u5E02";  // the ideograph is not asked for
  const double sizes[] = {11, 12.5, 17.3};
  std::vector<Face> faces;
  for (double sz : sizes) faces.emplace_back(aside, sz);
  const int64_t taken0 = testing::preparedGlyphsTaken();
  prepareGlyphs(faces, asked);
  testing::waitPreparedGlyphs();
  prepareGlyphs(faces, "xyz");  // done already: they keep what they have
  testing::waitPreparedGlyphs();
  struct Case {
    double size;
    ColorScale cs;
  };
  ColorScale gold;
  gold.scaleWithColor(Color{230, 190, 90, 255});
  const Case cases[] = {{11, {}}, {12.5, gold}, {17.3, {}}, {17.3, gold}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Image a = Image::create(260, 30), b = Image::create(260, 30);
    drawText(a, line, Face(own, c.size), 3, 4, c.cs);
    drawText(b, line, Face(aside, c.size), 3, 4, c.cs);
    EXPECT_GT(ink(b).count, 60);
    EXPECT_EQ(b.readPixels(), a.readPixels());
    if (c.size == 12.5) test::savePicture(b, "text_glyphs_aside");
  }
  // "Gold", "0125", " ", "+", "W", "o", "d" … of the asked-for glyphs, at three sizes:
  // each taken once, whatever the number of draws.
  const int64_t taken = testing::preparedGlyphsTaken() - taken0;
  EXPECT_GE(taken, 3 * 10);
  EXPECT_LE(taken, 3 * 16);
}

}  // namespace
}  // namespace qm::engine
