#include "engine/image.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/drawrun.h"
#include "engine/frametime.h"
#include "engine/image_write.h"
#include "engine/memory.h"
#include "engine/pixels.h"
#include "engine/sdl_internal.h"
#include "engine/test_support.h"

namespace qm::engine {
namespace {

using test::near;
using test::solid;

class ImageTest : public test::Headless {};

const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255}, white{255, 255, 255, 255};

TEST_F(ImageTest, FillThenReadPixelsGivesTheColourEverywhere) {
  Image img = solid(7, 5, Color{10, 20, 30, 40});
  ASSERT_TRUE(img);
  const auto px = img.readPixels();
  ASSERT_EQ(px.size(), 7u * 5 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i], 10);
    ASSERT_EQ(px[i + 1], 20);
    ASSERT_EQ(px[i + 2], 30);
    ASSERT_EQ(px[i + 3], 40);
  }
  img.subImage(IntRect{2, 1, 4, 3}).clear();
  EXPECT_EQ(img.at(2, 1), Color{});
  EXPECT_EQ(img.at(3, 2), Color{});
  EXPECT_EQ(img.at(4, 2), (Color{10, 20, 30, 40}));
  EXPECT_EQ(img.at(1, 1), (Color{10, 20, 30, 40}));
}

TEST_F(ImageTest, SourceOverOfHalfTransparentColourOntoBlack) {
  Image dst = solid(4, 4, black);
  Image src = solid(4, 4, Color{200, 100, 50, 128});
  dst.drawImage(src, {});
  // 200·128/255 = 100.4, 100·128/255 = 50.2, 50·128/255 = 25.1. The software
  // renderer's fast blitters round the resulting alpha a little low.
  const Color c = dst.at(1, 1);
  EXPECT_TRUE(near(Color{c.r, c.g, c.b, 255}, Color{100, 50, 25, 255}));
  EXPECT_GE(c.a, 252);
}

TEST_F(ImageTest, DrawImageTranslatesAndScalesWithNearestOrLinear) {
  // A 2×2 checker: black white / white black.
  const std::vector<uint8_t> px = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  Image src = Image::fromRGBA(2, 2, px);
  Image dst = solid(40, 40, blue);
  DrawImageOptions op;
  op.geoM.scale(8, 8);
  op.geoM.translate(4, 6);
  dst.drawImage(src, op);
  test::savePicture(dst, "draw_nearest");
  EXPECT_EQ(dst.at(3, 6), blue);
  EXPECT_EQ(dst.at(4, 6), black);
  EXPECT_EQ(dst.at(11, 13), black);
  EXPECT_EQ(dst.at(12, 13), white);
  EXPECT_EQ(dst.at(12, 14), black);
  EXPECT_EQ(dst.at(19, 21), black);
  EXPECT_EQ(dst.at(20, 22), blue);
  // Nearest keeps every pixel pure black or white inside the square.
  for (int y = 6; y < 22; y++) {
    for (int x = 4; x < 20; x++) {
      const Color c = dst.at(x, y);
      ASSERT_TRUE(c == black || c == white) << x << "," << y;
    }
  }

  Image lin = solid(40, 40, blue);
  op.filter = Filter::linear;
  lin.drawImage(src, op);
  test::savePicture(lin, "draw_linear");
  int mixed = 0;
  for (int y = 6; y < 22; y++) {
    for (int x = 4; x < 20; x++) {
      const Color c = lin.at(x, y);
      if (c.r > 20 && c.r < 235) mixed++;
    }
  }
  EXPECT_GT(mixed, 8) << "linear filtering blends neighbouring source pixels";
}

TEST_F(ImageTest, DrawIntoSubImageStaysInsideAndUsesParentCoordinates) {
  Image dst = solid(20, 20, blue);
  Image sub = dst.subImage(IntRect{5, 5, 15, 15});
  EXPECT_EQ(sub.width(), 10);
  EXPECT_EQ(sub.bounds().x0, 5);
  Image big = solid(40, 40, red);
  sub.drawImage(big, {});
  test::savePicture(dst, "subimage_clip");
  for (int y = 0; y < 20; y++) {
    for (int x = 0; x < 20; x++) {
      const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
      ASSERT_EQ(dst.at(x, y), inside ? red : blue) << x << "," << y;
    }
  }
  // (6,6) in the sub-image is (6,6) of the parent, not (11,11).
  Image dst2 = solid(20, 20, blue);
  Image sub2 = dst2.subImage(IntRect{5, 5, 15, 15});
  DrawImageOptions op;
  op.geoM.translate(6, 6);
  sub2.drawImage(solid(2, 2, red), op);
  EXPECT_EQ(dst2.at(6, 6), red);
  EXPECT_EQ(dst2.at(7, 7), red);
  EXPECT_EQ(dst2.at(11, 11), blue);
  // A sub-image as a source: only its rectangle is drawn, its corner at the origin.
  Image src = solid(10, 10, blue);
  src.subImage(IntRect{3, 3, 5, 5}).fill(red);
  Image dst3 = solid(6, 6, black);
  dst3.drawImage(src.subImage(IntRect{3, 3, 5, 5}), {});
  EXPECT_EQ(dst3.at(0, 0), red);
  EXPECT_EQ(dst3.at(1, 1), red);
  EXPECT_EQ(dst3.at(2, 2), black);
  // Empty sub-images take no draws.
  Image none = dst.subImage(IntRect{30, 30, 40, 40});
  EXPECT_EQ(none.width(), 0);
  none.fill(red);
  EXPECT_EQ(dst.at(19, 19), blue);
}

TEST_F(ImageTest, ColourScaleMultipliesTheSource) {
  Image dst = solid(4, 4, black);
  DrawImageOptions op;
  op.colorScale.scale(1, 0.5f, 0, 1);
  dst.drawImage(solid(4, 4, white), op);
  EXPECT_TRUE(near(dst.at(0, 0), Color{255, 128, 0, 255}));
  Image dst2 = solid(4, 4, black);
  DrawImageOptions op2;
  op2.colorScale.scaleWithColor(Color{255, 255, 255, 64});
  dst2.drawImage(solid(4, 4, white), op2);
  EXPECT_TRUE(near(dst2.at(0, 0), Color{64, 64, 64, 255}));
}

TEST_F(ImageTest, ColourMatrixGreyscale) {
  Image dst = solid(4, 4, black);
  Image src = solid(4, 4, Color{255, 0, 0, 255});
  dst.drawImageColorM(src, ColorM::greyscale(), {});
  EXPECT_TRUE(near(dst.at(2, 2), Color{76, 76, 76, 255}));
  // The converted copy is reused while the source is unchanged, and remade after a change.
  ASSERT_EQ(src.data()->colorMCopies.size(), 1u);
  const auto first = src.data()->colorMCopies[0].img;
  dst.drawImageColorM(src, ColorM::greyscale(), {});
  EXPECT_EQ(src.data()->colorMCopies[0].img, first);
  src.fill(Color{0, 255, 0, 255});
  dst.drawImageColorM(src, ColorM::greyscale(), {});
  EXPECT_TRUE(near(dst.at(2, 2), Color{150, 150, 150, 255}));
}

TEST_F(ImageTest, AdditiveAndMultiplyBlends) {
  Image dst = solid(4, 4, Color{100, 100, 100, 255});
  DrawImageOptions add;
  add.blend = Blend::additive;
  dst.drawImage(solid(4, 4, Color{50, 200, 0, 255}), add);
  EXPECT_TRUE(near(dst.at(0, 0), Color{150, 255, 100, 255}));
  Image dst2 = solid(4, 4, Color{200, 100, 50, 255});
  DrawImageOptions mul;
  mul.blend = Blend::multiply;
  dst2.drawImage(solid(4, 4, Color{128, 255, 0, 255}), mul);
  EXPECT_TRUE(near(dst2.at(0, 0), Color{100, 100, 0, 255}, 2));
}

TEST_F(ImageTest, DrawTrianglesSamplesSourcePixels) {
  Image src = solid(8, 8, blue);
  src.subImage(IntRect{4, 0, 8, 8}).fill(red);
  Image dst = solid(8, 8, black);
  // A quad over the whole target that samples only the red right half.
  const Vertex v[4] = {{0, 0, 4, 0}, {8, 0, 8, 0}, {0, 8, 4, 8}, {8, 8, 8, 8}};
  const uint32_t ix[6] = {0, 1, 2, 1, 3, 2};
  dst.drawTriangles(v, ix, &src);
  EXPECT_EQ(dst.at(0, 0), red);
  EXPECT_EQ(dst.at(7, 7), red);
  // Without a source the vertex colours alone are drawn.
  const Vertex g[3] = {{0, 0, 0, 0, 0, 1, 0, 1}, {8, 0, 0, 0, 0, 1, 0, 1}, {0, 8, 0, 0, 0, 1, 0, 1}};
  dst.drawTriangles(g, std::span<const uint32_t>(ix, 3), nullptr);
  EXPECT_EQ(dst.at(1, 1), (Color{0, 255, 0, 255}));
  EXPECT_EQ(dst.at(7, 7), red);
  // Out-of-range indices draw nothing rather than read past the list.
  const uint32_t bad[3] = {0, 1, 9};
  dst.drawTriangles(g, bad, nullptr);
}

TEST_F(ImageTest, ImagesBiggerThanTheLargestTextureAreTiled) {
  testing::setMaxTextureSize(64);
  const int w = 150, h = 100;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y * 2);
      p[2] = uint8_t((x + y) & 0xFF);
      p[3] = 255;
    }
  }
  Image big = Image::fromRGBA(w, h, px);
  ASSERT_TRUE(big);
  EXPECT_EQ(big.data()->tiles.size(), 6u);  // 3 × 2
  EXPECT_EQ(big.readPixels(), px);
  // Drawn into a tiled target too, moved by (7, 5): pixels across every seam match.
  Image dst = Image::create(170, 120);
  DrawImageOptions op;
  op.geoM.translate(7, 5);
  dst.drawImage(big, op);
  test::savePicture(dst, "tiled");
  for (int y = 0; y < h; y += 3) {
    for (int x = 0; x < w; x += 3) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 4];
      ASSERT_EQ(dst.at(x + 7, y + 5), (Color{p[0], p[1], p[2], p[3]})) << x << "," << y;
    }
  }
  for (int s : {63, 64, 127, 128}) {
    const uint8_t* p = &px[(size_t(50) * w + s) * 4];
    ASSERT_EQ(dst.at(s + 7, 55), (Color{p[0], p[1], p[2], p[3]})) << s;
  }
  // A sub-image across a seam fills just its rectangle.
  big.subImage(IntRect{60, 60, 70, 70}).fill(red);
  EXPECT_EQ(big.at(60, 60), red);
  EXPECT_EQ(big.at(69, 69), red);
  EXPECT_EQ(big.at(70, 69), (Color{70, 138, 139, 255}));
}

TEST_F(ImageTest, PNGRoundTrip) {
  std::vector<uint8_t> px(5 * 3 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 17);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;  // opaque, so colour survives exactly
  px[3] = 0;  // one transparent pixel; its colour is kept too since PNG is straight alpha
  Image img = Image::fromRGBA(5, 3, px);
  auto png = img.encodePNG();
  ASSERT_TRUE(png.has_value()) << png.error();
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ((*png)[1], 'P');
  auto back = Image::decode(*png);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width(), 5);
  EXPECT_EQ(back->height(), 3);
  EXPECT_EQ(back->readPixels(), px);

  // Saved for the user alone, and through no link: one planted at the
  // picture's name, or at the name a fixed temporary file would take, is
  // replaced and its target left as it was.
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qm_engine_png_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "shot.png", target = dir / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, path);
  fs::create_symlink(target, path.string() + ".tmp");
  ASSERT_TRUE(img.savePNG(path.string()).has_value());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto readText = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string bytes = readText(path);
  auto saved = Image::decode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->readPixels(), px);
  EXPECT_EQ(readText(target), "keep");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot.png", "shot.png.tmp", "target"}));
  fs::remove_all(dir);

  const unsigned char junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(Image::decode(junk).has_value());
}

// The saved picture (the quick encoder) decodes to the same bytes as the
// image library's encoding of it: colours under every alpha, a width that is
// no multiple of anything, and rows enough for more than one deflate block.
TEST_F(ImageTest, SavedPNGHoldsTheSamePixelsAsTheEncodedOne) {
  const int w = 257, h = 61;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  uint32_t seed = 7;
  for (auto& b : px) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  for (int i = 0; i < w; i++) px[size_t(i) * 4 + 3] = uint8_t(i);  // the first row: every alpha
  Image img = Image::fromRGBA(w, h, px);
  ASSERT_EQ(img.readPixels(), px);
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("qm_engine_quickpng_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(img.savePNG(path.string()).has_value());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove(path);
  auto saved = Image::decode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(saved) << saved.error();
  auto png = img.encodePNG();
  ASSERT_TRUE(png) << png.error();
  auto encoded = Image::decode(*png);
  ASSERT_TRUE(encoded) << encoded.error();
  EXPECT_EQ(saved->width(), w);
  EXPECT_EQ(saved->height(), h);
  EXPECT_EQ(saved->readPixels(), encoded->readPixels());
  EXPECT_EQ(saved->readPixels(), px);
  EXPECT_FALSE(Image().savePNG(path.string()).has_value()) << "an empty image";
  EXPECT_FALSE(fs::exists(path));
}

// A paletted PNG of w × h indices, its palette's colours and, unless empty,
// their alphas (the tRNS chunk).
std::vector<unsigned char> palettePNG(int w, int h, const std::vector<Color>& pal, const std::vector<uint8_t>& alpha,
                                      const std::vector<uint8_t>& idx) {
  std::vector<unsigned char> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [](std::vector<unsigned char>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  };
  auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
    be32(out, uint32_t(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  };
  std::vector<unsigned char> ihdr;
  be32(ihdr, uint32_t(w));
  be32(ihdr, uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<unsigned char> plte;
  for (const Color& c : pal) plte.insert(plte.end(), {c.r, c.g, c.b});
  chunk("PLTE", plte);
  if (!alpha.empty()) chunk("tRNS", alpha);
  std::vector<unsigned char> raw;
  for (int y = 0; y < h; y++) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), idx.begin() + y * w, idx.begin() + (y + 1) * w);
  }
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<unsigned char> z(n);
  compress(z.data(), &n, raw.data(), uLong(raw.size()));
  z.resize(n);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

// A PNG handed to a sink as it is made comes in pieces, in order, and
// decodes to the pixels; a sink that takes no more ends it as a failure, with
// nothing more handed to it.
TEST_F(ImageTest, APNGHandedOnAsItIsMadeDecodesToThePixels) {
  const int w = 300, h = 200;  // large enough for the encoder to write in several pieces
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t(i * 2654435761u >> 13);
  const Pixels px{w, h, rgba};
  std::vector<uint8_t> got;
  int pieces = 0;
  const auto streamed = encodePixelsPNG(px, [&](std::span<const uint8_t> b) {
    got.insert(got.end(), b.begin(), b.end());
    pieces++;
    return true;
  });
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_GT(pieces, 1);
  const auto back = decodePixels(got);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->rgba, rgba);

  int after = 0;
  const auto refused = encodePixelsPNG(px, [&](std::span<const uint8_t>) { return ++after > 2 ? false : true; });
  EXPECT_FALSE(refused);
  EXPECT_EQ(after, 3);
}

// A picture handed over in bands gives decodePixels' bytes row for row, for
// a palette with alphas of every kind, one with a single clear colour (the
// image library's colour key; another index of the same colour stays
// opaque or not as SDL converts it), one without alphas, and straight RGBA.
TEST_F(ImageTest, PicturesInBandsGiveTheWholeDecodesBytes) {
  const int w = 5, h = 7;
  std::vector<uint8_t> idx(w * h);
  for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t(i * 7 % 4);
  const std::vector<Color> colours{{10, 20, 30, 255}, {10, 20, 30, 255}, {200, 100, 50, 255}, {0, 0, 0, 255}};
  std::vector<uint8_t> rgba(w * h * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = uint8_t(i * 29 + 3);
  const auto straight = encodePixelsPNG({w, h, rgba});
  ASSERT_TRUE(straight) << straight.error();
  // bpp: the bytes a pixel of the indexed bands (0: either; the image
  // library may expand a palette of many alphas to RGBA itself).
  const struct {
    const char* what;
    std::vector<unsigned char> png;
    int bpp;
  } cases[] = {
      {"alphas", palettePNG(w, h, colours, {0, 128, 255, 7}, idx), 0},
      {"one clear colour", palettePNG(w, h, colours, {0}, idx), 1},
      {"opaque palette", palettePNG(w, h, colours, {}, idx), 1},
      {"straight RGBA", *straight, 4},
  };
  for (const auto& c : cases) {
    const auto whole = decodePixels(c.png);
    ASSERT_TRUE(whole) << c.what << ": " << whole.error();
    for (int rows : {3, 7, 50}) {
      std::vector<uint8_t> got;
      std::vector<int> starts;
      const auto done = decodePixelBands(c.png, rows, [&](const Pixels& band, int y0) {
        EXPECT_EQ(band.w, w);
        EXPECT_EQ(band.h, std::min(rows, h - y0));
        EXPECT_EQ(band.rgba.size(), size_t(band.w * band.h * 4));
        starts.push_back(y0);
        got.insert(got.end(), band.rgba.begin(), band.rgba.end());
      });
      ASSERT_TRUE(done) << c.what << ": " << done.error();
      EXPECT_EQ(got, whole->rgba) << c.what << ", " << rows << " rows a band";
      const std::vector<int> bandStarts = rows == 3 ? std::vector<int>{0, 3, 6} : std::vector<int>{0};
      EXPECT_EQ(starts, bandStarts) << c.what;
      // Its indices through the palette given with them: the same bytes.
      std::array<uint8_t, 1024> pal{};
      std::vector<uint8_t> bands;
      const auto bpp = decodeIndexBands(c.png, rows, pal, [&](const Pixels& band, int) {
        bands.insert(bands.end(), band.rgba.begin(), band.rgba.end());
      });
      ASSERT_TRUE(bpp) << c.what << ": " << bpp.error();
      if (c.bpp) EXPECT_EQ(*bpp, c.bpp) << c.what;
      std::vector<uint8_t> expanded = bands;
      if (*bpp == 1) {
        expanded.clear();
        for (uint8_t i : bands) expanded.insert(expanded.end(), &pal[i * 4u], &pal[i * 4u] + 4);
      }
      EXPECT_EQ(expanded, whole->rgba) << c.what << ", " << rows << " rows a band, indexed";
    }
  }
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  bool called = false;
  EXPECT_FALSE(decodePixelBands(std::span<const unsigned char>(junk), 4, [&](const Pixels&, int) { called = true; }));
  std::array<uint8_t, 1024> junkPalette{};
  EXPECT_FALSE(decodeIndexBands(std::span<const unsigned char>(junk), 4, junkPalette,
                                [&](const Pixels&, int) { called = true; }));
  EXPECT_FALSE(called);
}

TEST_F(ImageTest, GeoMComposesLikeMatrices) {
  GeoM g;
  g.translate(10, 0);
  g.scale(2, 3);
  auto [x, y] = g.apply(1, 1);
  EXPECT_DOUBLE_EQ(x, 22);
  EXPECT_DOUBLE_EQ(y, 3);
  GeoM r;
  r.rotate(3.14159265358979 / 2);
  auto [rx, ry] = r.apply(1, 0);
  EXPECT_NEAR(rx, 0, 1e-9);
  EXPECT_NEAR(ry, 1, 1e-9);
  GeoM a;
  a.translate(1, 2);
  GeoM b;
  b.scale(3, 3);
  a.concat(b);
  auto [cx, cy] = a.apply(0, 0);
  EXPECT_DOUBLE_EQ(cx, 3);
  EXPECT_DOUBLE_EQ(cy, 6);
}

// A ground of every kind of destination pixel: opaque, half and fully transparent, in steps of colour.
Image patchwork(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 37 + y * 11);
      p[1] = uint8_t(x * 5 + y * 53);
      p[2] = uint8_t(x * 91 + y * 3);
      p[3] = uint8_t(y % 4 == 0 ? 255 : y % 4 == 1 ? 0 : (x * 29 + y * 7));
    }
  }
  return Image::fromRGBA(w, h, px);
}

// A ground tile's shape: clear corners, translucent edges, an opaque inside
// with a clear hole and a translucent texel in some rows.
Image diamond(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      const double e = std::abs(x + 0.5 - w / 2.0) / (w / 2.0) + std::abs(y + 0.5 - h / 2.0) / (h / 2.0);
      p[0] = uint8_t(x * 37 + y * 11), p[1] = uint8_t(x * 5 + y * 53), p[2] = uint8_t(x * 91 + y * 3);
      p[3] = uint8_t(e > 1 ? 0 : e > 0.85 ? 40 + 50 * x % 200 : 255);
      if (y % 3 == 1 && x == w / 3) p[3] = 0;
      if (y % 3 == 2 && x == w / 2) p[3] = 99;
    }
  return Image::fromRGBA(w, h, px);
}

TEST_F(ImageTest, FillRectGivesThePixelsOfAScaledTintedPixel) {
  Image white = solid(1, 1, Color{255, 255, 255, 255});
  // Corners at fractions (the software renderer rounds them), rectangles
  // leaving the target, a clipped sub-image and a tiled target.
  struct Case {
    double x, y, w, h;
  };
  const Case cases[] = {{3, 2, 20, 9}, {4.4, 5.6, 10.3, 7.5}, {-6, -3, 14, 12}, {30, 20, 40, 30}, {0.5, 0.49, 0.2, 3},
                        {7, 7, 1, 1}, {12, 3, 1, 6}, {2, 30, 9, 1}, {40, -2, 3, 3}};
  const int alphas[] = {255, 254, 200, 128, 77, 1};
  for (int tile : {0, 16}) {
    testing::setMaxTextureSize(tile);
    Image a = patchwork(48, 36), b = patchwork(48, 36);
    testing::setMaxTextureSize(0);
    Image subA = a.subImage(IntRect{2, 1, 40, 33}), subB = b.subImage(IntRect{2, 1, 40, 33});
    int k = 0;
    for (const Case& c : cases) {
      for (int al : alphas) {
        // Colours of every kind: white and black (the plain alpha blitters), and mixed.
        const Color col = k % 3 == 0 ? Color{255, 255, 255, uint8_t(al)}
                          : k % 3 == 1 ? Color{0, 0, 0, uint8_t(al)}
                                       : Color{uint8_t(40 * k), uint8_t(255 - 23 * k), uint8_t(17 * k), uint8_t(al)};
        k++;
        DrawImageOptions op;
        op.geoM.scale(c.w, c.h);
        op.geoM.translate(c.x, c.y);
        op.colorScale.scaleWithColor(col);
        subA.drawImage(white, op);
        subB.fillRect(c.x, c.y, c.w, c.h, col);
      }
    }
    const auto pa = a.readPixels(), pb = b.readPixels();
    ASSERT_EQ(pa.size(), pb.size());
    size_t differ = 0;
    for (size_t i = 0; i < pa.size(); i++) differ += pa[i] != pb[i];
    EXPECT_EQ(differ, 0u) << "tile " << tile;
    for (size_t i = 0; i < pa.size() && differ; i += 4) {
      if (std::memcmp(&pa[i], &pb[i], 4) != 0) {
        ADD_FAILURE() << "first at pixel " << i / 4 % 48 << "," << i / 4 / 48 << ": " << int(pa[i]) << " " << int(pa[i + 1]) << " " << int(pa[i + 2]) << " " << int(pa[i + 3]) << " vs " << int(pb[i]) << " " << int(pb[i + 1]) << " " << int(pb[i + 2]) << " " << int(pb[i + 3]);
        break;
      }
    }
    if (differ) {
      test::savePicture(a, "fillrect_scaled");
      test::savePicture(b, "fillrect_fill");
    }
  }
}

// The software renderer's translucent fills worked out by the engine give
// SDL's own bytes: every alpha, colours of every kind, over opaque, clear
// and half-transparent ground, at fractional corners, through a clipped
// sub-image and on a tiled target.
TEST_F(ImageTest, TranslucentFillsByTheEngineGiveTheRenderersBytes) {
  for (int tile : {0, 32}) {
    testing::setMaxTextureSize(tile);
    Image a = patchwork(96, 72), b = patchwork(96, 72);
    testing::setMaxTextureSize(0);
    Image subA = a.subImage(IntRect{3, 2, 90, 69}), subB = b.subImage(IntRect{3, 2, 90, 69});
    for (int al = 1; al < 255; al++) {
      const Color col{uint8_t(al * 7), uint8_t(255 - al), uint8_t(al % 3 ? 255 : 0), uint8_t(al)};
      const double x = (al * 13) % 70 - 8 + (al % 4) * 0.3, y = (al * 29) % 60 - 6 + (al % 5) * 0.21;
      const double w = 6 + (al * 17) % 40 + 0.45, h = 5 + (al * 23) % 30 + 0.6;
      testing::setTableFillMinimum(0);
      subA.fillRect(x, y, w, h, col);
      testing::setTableFillMinimum(int64_t(1) << 40);
      subB.fillRect(x, y, w, h, col);
    }
    testing::setTableFillMinimum(512);
    const auto pa = a.readPixels(), pb = b.readPixels();
    size_t differ = 0;
    for (size_t i = 0; i < pa.size(); i++) differ += pa[i] != pb[i];
    EXPECT_EQ(differ, 0u) << "tile " << tile;
    EXPECT_NE(pa, patchwork(96, 72).readPixels()) << "the fills drew";
  }
  // A veil over a large picture is blended a band of rows at a time; the
  // bands meet without a seam.
  Image a = patchwork(700, 460), b = patchwork(700, 460);
  for (const Color col : {Color{10, 20, 30, 140}, Color{250, 240, 0, 3}}) {
    testing::setTableFillMinimum(0);
    a.fillRect(-3.5, 1.25, 706, 455.5, col);
    testing::setTableFillMinimum(int64_t(1) << 40);
    b.fillRect(-3.5, 1.25, 706, 455.5, col);
  }
  testing::setTableFillMinimum(512);
  EXPECT_EQ(a.readPixels(), b.readPixels());
}

// A picture drawn filtered and scaled on the software renderer, blended 1:1
// from a kept stretched copy, gives the pixels SDL's own stretch gives: up
// and down, at fractional corners, tinted, from part of a picture, across
// the target's edges, and cut by a clip (where SDL is left to it); the
// second draw of each comes from the kept copy.
TEST_F(ImageTest, KeptScaledCopiesGiveTheRenderersPixels) {
  Image pic = patchwork(37, 29);
  Image part = pic.subImage(IntRect{3, 2, 30, 25});
  struct Case {
    double x, y, sx, sy;
    bool part;
    float r, a;
  };
  const Case cases[] = {
      {10, 8, 0.29, 0.31, false, 1, 1},     {20.4, 30.6, 0.55, 0.55, false, 0.45f, 0.45f},
      {40, 12, 1.7, 2.25, false, 1, 1},     {3.5, 50.2, 0.41, 0.38, true, 0.2f, 0.8f},
      {-9, 20, 0.6, 0.7, false, 1, 1},      {100, 70, 1.3, 1.1, true, 1, 0.5f},
      {60, -5, 0.9, 0.8, false, 1, 1},      {2, 3, 0.5, 0.5, false, 1, 1},  // cut by the clip
      {107.3, 40, 0.33, 0.5, false, 1, 1},  // cut by the clip
  };
  const int64_t before = imageMemory();
  std::vector<uint8_t> got[2];
  for (int on : {1, 0}) {
    testing::setScaledCopies(on != 0);
    Image dst = patchwork(120, 90);
    Image clipped = dst.subImage(IntRect{5, 4, 110, 86});
    for (int round = 0; round < 2; round++)
      for (const Case& c : cases) {
        DrawImageOptions op;
        op.geoM.scale(c.sx, c.sy);
        op.geoM.translate(c.x, c.y);
        op.filter = Filter::linear;
        op.colorScale.scale(c.r, c.r, 1, c.a);
        clipped.drawImage(c.part ? part : pic, op);
      }
    got[on] = dst.readPixels();
    if (on) {
      EXPECT_GT(imageMemory(), before) << "copies kept";
    }
  }
  testing::setScaledCopies(true);
  size_t differ = 0;
  for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[1][i];
  EXPECT_EQ(differ, 0u);
}

// The pixels of a patterned 330 × 190 picture with pic drawn over it
// filtered, five times its size, from (4, 3), times times.
std::vector<uint8_t> fiveFoldOverPatchwork(const Image& pic, int times) {
  Image dst = patchwork(330, 190);
  DrawImageOptions op;
  op.geoM.scale(5, 5);
  op.geoM.translate(4, 3);
  op.filter = Filter::linear;
  for (int i = 0; i < times; i++) dst.drawImage(pic, op);
  return dst.readPixels();
}

// Two rounds of pictures drawn with kept scaled copies (got[1]) and without
// (got[0]): the same bytes in each round.
void expectSameRounds(const std::vector<uint8_t> (&got)[2][2]) {
  for (int round = 0; round < 2; round++) {
    size_t differ = 0;
    for (size_t i = 0; i < got[0][round].size(); i++) differ += got[0][round][i] != got[1][round][i];
    EXPECT_EQ(differ, 0u) << "round " << round;
  }
}

// A picture stretched over most of a screen (the fog's layer over the map)
// is kept stretched too: the same pixels as SDL's stretch, and once the
// picture changes, its copy is stretched again rather than drawn stale.
TEST_F(ImageTest, ALargeScaledCopyIsKeptAndFollowsItsPicture) {
  Image pic = patchwork(64, 36);
  std::vector<uint8_t> got[2][2];
  for (int on : {1, 0}) {
    testing::setScaledCopies(on != 0);
    Image pc = Image::fromRGBA(64, 36, pic.readPixels());
    for (int round = 0; round < 2; round++) {
      got[on][round] = fiveFoldOverPatchwork(pc, 2);  // the second from the kept copy
      pc.fillRect(10, 8, 20, 12, Color{250, 240, 10, 160});
    }
  }
  testing::setScaledCopies(true);
  expectSameRounds(got);
  EXPECT_NE(got[1][0], got[1][1]) << "the changed picture shows";
  // Large copies have a budget of their own: one layer over a full-HD map
  // is kept, a picture stretched past it is left to SDL.
  Image big = patchwork(2100, 1300);
  for (auto [k, kept] : {std::pair{1.0, false}, std::pair{0.5, true}}) {
    DrawImageOptions op;
    op.geoM.scale(k * 2040 / 64, k * 1250 / 36);
    op.filter = Filter::linear;
    const int64_t before = imageMemory();
    big.drawImage(pic, op);
    EXPECT_EQ(imageMemory() > before, kept) << k;
  }
}

// A layer that shows only in part (the fog along the view's edge) has only
// that part of its kept copy worked out, by the engine rather than SDL: the
// bytes of SDL's stretch of the whole, for any part of it, and the same
// picture drawn as SDL draws it, however the clear texels' colours change.
TEST_F(ImageTest, APartOfAStretchedLayerIsWorkedOutAsSDLStretchesTheWhole) {
  uint32_t seed = 7;
  auto noise = [&] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  struct Case {
    int sw, sh, dw, dh;
  };
  for (const Case& c : {Case{64, 36, 320, 180}, Case{13, 9, 40, 31}, Case{97, 55, 487, 276}, Case{2, 2, 9, 5}}) {
    SDL_Surface* a = SDL_CreateRGBSurfaceWithFormat(0, c.sw, c.sh, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* b = SDL_CreateRGBSurfaceWithFormat(0, c.dw, c.dh, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_TRUE(a && b);
    auto* px = static_cast<uint8_t*>(a->pixels);
    for (int i = 0; i < a->pitch * c.sh; i++) px[i] = noise();
    SDL_Rect sr{0, 0, c.sw, c.sh}, dr{0, 0, c.dw, c.dh};
    ASSERT_EQ(SDL_SoftStretchLinear(a, &sr, b, &dr), 0);
    const IntRect parts[] = {{0, 0, c.dw, c.dh},
                             {0, c.dh * 3 / 4, c.dw, c.dh},
                             {c.dw / 3, c.dh / 4, c.dw / 2, c.dh / 2},
                             {c.dw - 1, c.dh - 1, c.dw, c.dh}};
    for (const IntRect& r : parts) {
      std::vector<uint8_t> out(size_t(r.width()) * r.height() * 4);
      ASSERT_TRUE(stretchLinearRGBA(px, c.sw, c.sh, size_t(a->pitch), c.dw, c.dh, r.x0, r.y0, r.x1, r.y1, out.data()));
      size_t differ = 0;
      for (int y = r.y0; y < r.y1; y++)
        differ += std::memcmp(out.data() + size_t(y - r.y0) * r.width() * 4,
                              static_cast<uint8_t*>(b->pixels) + size_t(y) * b->pitch + size_t(r.x0) * 4,
                              size_t(r.width()) * 4) != 0;
      EXPECT_EQ(differ, 0u) << c.sw << "x" << c.sh << " over " << c.dw << "x" << c.dh << ", rows of the part at "
                            << r.x0 << "," << r.y0;
    }
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
  }
  // Drawn: a 64 × 36 layer clear but for its bottom rows, its clear texels'
  // colours all over the place, stretched ×5 filtered over a patterned
  // ground; then its colours drift, as the fog's do at every step.
  std::vector<uint8_t> bytes(64 * 36 * 4);
  auto drift = [&] {
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (i % 4 == 3 && i / 4 / 64 < 30) ? 0 : noise();
  };
  std::vector<uint8_t> got[2][2];
  for (int on : {1, 0}) {
    testing::setScaledCopies(on != 0);
    seed = 11;
    Image layer = Image::create(64, 36);
    for (int round = 0; round < 2; round++) {
      drift();
      rewritePixels(layer, bytes);
      got[on][round] = fiveFoldOverPatchwork(layer, 1);
    }
  }
  testing::setScaledCopies(true);
  expectSameRounds(got);
  EXPECT_NE(got[1][0], got[1][1]) << "the drift shows";
}

// A layer rewritten from its bytes frame after frame (the fog while the
// camera moves) and drawn filtered at another size in a frame's list is
// stretched by the engine as it is blended, in the run of the copies round
// it: every frame the bytes of SDL stretching the whole and blending that,
// for sizes that are no multiple of the layer's, a layer of two texels,
// clear rows, opaque and clear texels side by side, the layer drawn twice in
// a run at two sizes, and drawn smaller (texels a pixel takes further apart
// than the wide vectors gather in one load of four or of eight, and near the
// layer's right edge, where the load of eight would pass its row), a layer
// reaching past the target's edges (stretched whole, the part inside shown);
// with those vectors and without.
TEST_F(ImageTest, ALayerRewrittenEachFrameIsStretchedAsItIsBlended) {
  uint32_t seed = 0;
  auto noise = [&] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  struct Case {
    int sw, sh;
    double kx, ky, x, y;
  };
  const Case cases[] = {{64, 36, 5, 5, 4, 3}, {13, 9, 3.1, 4.45, 7.3, 2.6}, {2, 2, 41, 33.5, 0, 0}, {97, 55, 3, 3, 30, 20},
                        {120, 70, 0.6, 1.7, 5, 8}, {200, 40, 0.83, 0.55, 3, 150},
                        // leaving the target: past its right and bottom edges, past its left and top ones
                        {64, 36, 5.3, 5.3, 2, 8}, {97, 55, 3, 3, -20, -12}};
  Image sprite = patchwork(11, 9);
  for (const Case& c : cases) {
    std::vector<uint8_t> got[3][3];  // the engine's with wide vectors, without, SDL's
    const int64_t before = testing::ownStretches();
    for (int on : {2, 1, 0}) {
      testing::setOwnCopies(on != 0);
      testing::setWideStretch(on == 2);
      testing::setScaledCopies(on != 0);
      seed = 5;
      Image layer = Image::create(c.sw, c.sh);
      Image dst = patchwork(330, 190);
      for (int frame = 0; frame < 3; frame++) {
        std::vector<uint8_t> bytes(size_t(c.sw) * c.sh * 4);
        for (size_t i = 0; i < bytes.size(); i++) {
          const int kind = noise() % 4, y = int(i / 4 / size_t(c.sw));
          bytes[i] = i % 4 != 3 ? noise() : y == 1 && c.sh > 4 ? 0 : kind == 0 ? 0 : kind == 1 ? 255 : noise();
        }
        rewritePixels(layer, bytes);
        testing::beginListedFrame();
        for (int i = 0; i < 6; i++) {
          DrawImageOptions op;
          op.geoM.translate(i * 53 % 300, i * 31 % 170);
          dst.drawImage(sprite, op);
          if (i != 2 && i != 4) continue;
          op = DrawImageOptions{};  // and once more in the same run at another size
          op.geoM.scale(i == 2 ? c.kx : c.kx * 0.7, i == 2 ? c.ky : c.ky * 0.8);
          op.geoM.translate(i == 2 ? c.x : 10, i == 2 ? c.y : 30);
          op.filter = Filter::linear;
          dst.drawImage(layer, op);
        }
        testing::endListedFrame();
        got[on][frame] = dst.readPixels();
      }
    }
    testing::setOwnCopies(true);
    testing::setScaledCopies(true);
    testing::setWideStretch(true);
    EXPECT_GE(testing::ownStretches() - before, 12) << c.sw << "x" << c.sh << ": both draws of every frame";
    for (int frame = 0; frame < 3; frame++)
      for (int own : {2, 1}) {
        size_t differ = 0;
        for (size_t i = 0; i < got[0][frame].size(); i++) differ += got[0][frame][i] != got[own][frame][i];
        EXPECT_EQ(differ, 0u) << c.sw << "x" << c.sh << ", frame " << frame << (own == 2 ? ", wide" : "");
      }
  }
}

// Textured quads sent to the software renderer's rectangle copies at once
// give the bytes its own triangle path gives: unscaled, scaled both ways and
// both filters, tinted and faded (a run of quads in one call, each of its own
// colour), every blend, flipped (left to the triangles), part of a picture,
// across the target's edges, cut by a clip, and into a target's part.
TEST_F(ImageTest, QuadsCopiedAtOnceGiveTheTrianglesPixels) {
  Image pic = patchwork(37, 29);
  Image part = pic.subImage(IntRect{3, 2, 30, 25});
  struct Case {
    double x, y, sx, sy;
    bool part, linear;
    float r, a;
    Blend blend;
  };
  const Case cases[] = {
      {10, 8, 1, 1, false, false, 1, 1, Blend::normal},       {20.4, 30.6, 1, 1, true, false, 1, 1, Blend::normal},
      {40, 12, 1.7, 2.25, false, false, 1, 1, Blend::normal}, {3.5, 50.2, 0.41, 0.38, true, true, 0.2f, 0.8f, Blend::normal},
      {-9, 20, 1, 1, false, false, 0.45f, 0.45f, Blend::normal}, {100, 70, 1.3, 1.1, true, true, 1, 0.5f, Blend::normal},
      {60, -5, 1, 1, false, false, 1, 1, Blend::additive},    {2, 3, 1, 1, false, false, 1, 1, Blend::normal},  // cut by the clip
      {30, 40, 1, 1, false, false, 0.7f, 1, Blend::multiply}, {90, 60, -1, 1, false, false, 1, 1, Blend::normal},  // flipped
      {107.3, 40, 0.5, 0.5, false, true, 1, 1, Blend::normal},  // cut by the clip
  };
  std::vector<uint8_t> got[2];
  for (int on : {1, 0}) {
    testing::setDirectCopies(on != 0);
    Image dst = patchwork(120, 90);
    Image clipped = dst.subImage(IntRect{5, 4, 110, 86});
    for (const Case& c : cases) {
      DrawImageOptions op;
      op.geoM.scale(c.sx, c.sy);
      op.geoM.translate(c.x, c.y);
      op.filter = c.linear ? Filter::linear : Filter::nearest;
      op.colorScale.scale(c.r, c.r, 1, c.a);
      op.blend = c.blend;
      clipped.drawImage(c.part ? part : pic, op);
    }
    // Glyph-like runs: many quads of one texture in one call, in two colours.
    std::vector<SDL_Vertex> v;
    std::vector<int> idx;
    for (int q = 0; q < 12; q++) {
      const float x = float(4 + 9 * q), y = float(60 + q % 3), u0 = float(q % 4) / 4, u1 = u0 + 0.25f;
      const SDL_Color col = q % 2 ? SDL_Color{255, 90, 40, 200} : SDL_Color{255, 255, 255, 255};
      for (int k = 0; k < 4; k++)
        v.push_back(SDL_Vertex{{x + float(k % 2) * 9, y + float(k / 2) * 7}, col, {k % 2 ? u1 : u0, k / 2 ? 0.8f : 0.1f}});
      for (int j : detail::quadIndexOrder) idx.push_back(4 * q + j);
    }
    detail::submitGeometry(*dst.data(), dst.bounds(), pic.data()->tiles[0].tex, v.data(), int(v.size()), idx.data(),
                           int(idx.size()), SDL_BLENDMODE_BLEND, true);
    got[on] = dst.readPixels();
  }
  testing::setDirectCopies(true);
  size_t differ = 0;
  for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[1][i];
  EXPECT_EQ(differ, 0u);
  EXPECT_NE(got[1], patchwork(120, 90).readPixels()) << "the quads drew";
}

// Runs of upright unscaled copies in a frame's list, blended by the engine
// into the target at once, give the bytes of SDL's copy by copy: plain
// (small pictures from premultiplied texels, a larger one from its own),
// tinted and faded sprites of pictures with opaque, clear and translucent
// texels (diamonds: clear ends and opaque runs of a row left out or copied),
// opaque parts copied as they are, several sources interleaved, over
// a target of every kind of pixel (alpha too), across its edges and cut by a
// clip; fills among them (opaque and translucent, at fractional corners, one
// far larger than SDL's own blend would take, a part written whole, the
// target's clear) join their run; a stretched copy in the middle of a run is
// SDL's again. The same with the wide vectors and without.
TEST_F(ImageTest, CopiesBlendedByTheEngineGiveTheRenderersBytes) {
  Image a = patchwork(11, 11), b = patchwork(13, 7), big = patchwork(150, 130), d = diamond(33, 17);
  std::vector<uint8_t> got[3];
  const int64_t before = testing::ownCopies(), fillsBefore = testing::ownFills();
  for (int on : {2, 1, 0}) {
    testing::setOwnCopies(on != 0);
    testing::setWideStretch(on == 2);
    Image dst = patchwork(160, 120);
    Image clipped = dst.subImage(IntRect{6, 5, 150, 112});
    // Three frames: a picture's pixels are read when a second frame copies it.
    for (int frame = 0; frame < 3; frame++) {
      testing::beginListedFrame();
      if (frame == 2) dst.fill(Color{9, 18, 27, 200});  // a run that reads nothing back
      for (int i = 0; i < 40; i++) {
        DrawImageOptions op;
        op.geoM.translate(double(i * 37 % 170) - 8.4, double(i * 23 % 130) - 7.6);
        if (i % 5 == 3) op.colorScale.scale(0.45f, 0.45f, 0.45f, 0.45f);
        if (i % 7 == 2) op.colorScale.scale(1, 0.6f, 0.3f, 1);
        if (i == 17) op.geoM.scale(1.5, 1.5);  // stretched: SDL's
        (i % 9 == 4 ? clipped : dst).drawImage(i % 4 == 1 ? d : i % 3 ? a : b, op);
        if (i % 6 == 1)
          (i % 4 == 1 ? clipped : dst)
              .fillRect(i * 3.37 - 5, i * 2.13 - 4, 9.6 + i % 5, 7.4 + i % 3 * 0.45,
                        Color{uint8_t(i * 6), 200, uint8_t(255 - i * 5), uint8_t(i % 4 == 3 ? 255 : 60 + i)});
        if (i == 22) dst.subImage(IntRect{40, 30, 70, 52}).fill(Color{20, 40, 60, 128});
        if (i == 30) clipped.fillRect(20.5, 15.2, 60.7, 40.3, Color{250, 120, 10, 77});
      }
      DrawImageOptions op;
      op.geoM.translate(-20, 10);
      dst.drawImage(big, op);  // large: its opaque rows go as plain copies
      testing::endListedFrame();
    }
    got[on] = dst.readPixels();
    if (on == 2) {
      test::savePicture(dst, "own_copies");
      EXPECT_GT(testing::ownCopies() - before, 40) << "most copies blended by the engine";
      EXPECT_GT(testing::ownFills() - fillsBefore, 8) << "fills in the runs";
    }
  }
  testing::setOwnCopies(true);
  testing::setWideStretch(true);
  for (int on : {1, 2}) {
    size_t differ = 0;
    for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[on][i];
    EXPECT_EQ(differ, 0u) << (on == 2 ? "wide vectors" : "baseline vectors");
  }
  EXPECT_NE(got[1], patchwork(160, 120).readPixels()) << "the copies drew";
}

// A frame laid out as the play screen is: its clear, an opaque map picture,
// sprites and translucent fills over it and under what comes later, side
// bars and a panel as opaque fills and pictures, a veil over everything and
// an opaque pop-up with a sprite on it; also an opaque fill that hides the
// top rows of a translucent one and the left columns of a picture, both
// left to draw, at fractional corners and across the blending bands. The
// engine leaves out what the later plain writes hide and cuts what they
// leave one rectangle of: its bytes are SDL's, with the wide vectors and
// without.
TEST_F(ImageTest, CopiesHiddenByLaterPlainWritesAreLeftOutWithTheRenderersBytes) {
  auto opaque = [](int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = uint8_t(x * 13 + y * 7), p[1] = uint8_t(x * 3 + y * 29), p[2] = uint8_t(x * 71 + y), p[3] = 255;
      }
    return Image::fromRGBA(w, h, px);
  };
  Image map = opaque(280, 200), panel = opaque(90, 180), block = opaque(120, 60), a = patchwork(11, 11),
        d = diamond(33, 17);
  std::vector<uint8_t> got[3];
  const int64_t hidden = testing::ownHidden(), cut = testing::ownCut();
  for (int on : {2, 1, 0}) {
    testing::setOwnCopies(on != 0);
    testing::setWideStretch(on == 2);
    Image dst = patchwork(320, 240);
    auto at = [](double x, double y) {
      DrawImageOptions op;
      op.geoM.translate(x, y);
      return op;
    };
    for (int frame = 0; frame < 3; frame++) {
      testing::beginListedFrame();
      dst.fill(Color{23, 21, 18, 255});
      dst.drawImage(map, at(30, 28));
      for (int i = 0; i < 60; i++) {
        DrawImageOptions op = at(double(i * 37 % 330) - 8, double(i * 23 % 250) - 6);
        if (i % 5 == 3) op.colorScale.scale(0.45f, 0.45f, 0.45f, 0.45f);
        dst.drawImage(i % 3 ? a : d, op);
        if (i % 7 == 2) dst.fillRect(i * 5.3, i * 3.9, 12.4, 9.2, Color{uint8_t(i * 4), 90, 200, uint8_t(40 + i)});
      }
      dst.fillRect(100.3, 120.6, 100, 90, Color{200, 30, 60, 110});  // its top rows hidden below
      dst.drawImage(block, at(150, 170));  // its left columns hidden below
      dst.fillRect(0, 0, 30, 240, Color{40, 35, 30, 255});
      dst.fillRect(30, 0, 290, 28, Color{60, 50, 45, 255});
      dst.drawImage(panel, at(225, 40));
      dst.drawImage(a, at(230, 60));
      dst.fillRect(95.5, 100.2, 110, 50.4, Color{10, 200, 90, 255});
      dst.fillRect(120, 150, 70, 80, Color{90, 90, 250, 255});
      dst.fillRect(0, 0, 320, 240, Color{0, 0, 0, 153});  // a veil
      dst.fillRect(80.4, 90.7, 150.2, 70.3, Color{51, 47, 40, 255});
      dst.drawImage(d, at(120, 100));
      testing::endListedFrame();
    }
    got[on] = dst.readPixels();
    if (on == 2) test::savePicture(dst, "own_copies_hidden");
  }
  testing::setOwnCopies(true);
  testing::setWideStretch(true);
  EXPECT_GT(testing::ownHidden() - hidden, 40) << "copies hidden by later plain writes left out";
  EXPECT_GT(testing::ownCut() - cut, 10) << "fills and plain copies cut to what is not hidden";
  for (int on : {1, 2}) {
    size_t differ = 0;
    for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[on][i];
    EXPECT_EQ(differ, 0u) << (on == 2 ? "wide vectors" : "baseline vectors");
  }
}

// The pictures a frame copies for a second time are read back a few a frame
// (the frame after a world's first would read back some 12 MB of them): the
// others are SDL's copies meanwhile, with the same bytes, and are read in the
// frames after.
TEST_F(ImageTest, PicturesAreReadBackForTheEnginesCopiesAFewAFrame) {
  const int readKind = workKind("pictures read back");
  Image pics[3] = {patchwork(20, 20), patchwork(24, 18), diamond(30, 16)};
  std::vector<uint8_t> got[2];
  std::vector<int64_t> readPerFrame;
  for (int on : {1, 0}) {
    testing::setOwnCopies(on != 0);
    testing::setReadBackPerFrame(2000);  // about one of these pictures a frame
    Image dst = patchwork(90, 60);
    for (int frame = 0; frame < 5; frame++) {
      const WorkCounts before = workSoFar();
      testing::beginListedFrame();
      for (int i = 0; i < 12; i++) {
        DrawImageOptions op;
        op.geoM.translate(double(i * 13 % 80) - 4.5, double(i * 7 % 50) - 3.2);
        if (i % 3 == 1) op.colorScale.scale(0.5f, 0.5f, 0.5f, 0.5f);
        dst.drawImage(pics[i % 3], op);
      }
      testing::endListedFrame();
      if (on) readPerFrame.push_back((workSoFar() - before).n[size_t(readKind)]);
    }
    got[on] = dst.readPixels();
  }
  testing::setReadBackPerFrame(int64_t(2) << 20);
  testing::setOwnCopies(true);
  // None in the first frame (a picture is read when a second one copies it), then one a frame.
  EXPECT_EQ(readPerFrame, (std::vector<int64_t>{0, 1, 1, 1, 0}));
  EXPECT_EQ(got[0], got[1]);
}

// A large picture copied over most of its target (a backdrop, the ground's
// layer onto the screen) keeps no pixels beside its texture: its copy is one
// whatever makes it. The same picture onto a target twice its size, or a
// small one, is read back in its second frame as before; each is drawn as
// SDL draws it.
TEST_F(ImageTest, APictureCoveringMostOfItsTargetKeepsNoPixels) {
  const int readKind = workKind("pictures read back");
  auto frame = [&](Image& dst, const Image& pic) {
    const WorkCounts before = workSoFar();
    testing::beginListedFrame();
    DrawImageOptions op;
    op.geoM.translate(3, 2);
    dst.drawImage(pic, op);
    testing::endListedFrame();
    return (workSoFar() - before).n[size_t(readKind)];
  };
  auto kept = [] { return memoryUse().pixelCopies; };
  const struct {
    const char* what;
    int pw, ph, tw, th;
    bool read;
  } cases[] = {
      {"five sixths of its target", 1024, 500, 1024, 600, false},
      {"the same onto twice its size", 1024, 500, 1024, 1000, true},
      {"a small picture over most of a small target", 300, 200, 310, 210, true},
  };
  for (const auto& c : cases) {
    const Image pic = patchwork(c.pw, c.ph);
    Image mine = patchwork(c.tw, c.th), sdls = patchwork(c.tw, c.th);
    const int64_t before = kept();
    int64_t reads = 0;
    for (int f = 0; f < 3; f++) reads += frame(mine, pic);
    EXPECT_EQ(reads, c.read ? 1 : 0) << c.what;
    EXPECT_EQ(kept() > before, c.read) << c.what;
    testing::setOwnCopies(false);
    for (int f = 0; f < 3; f++) frame(sdls, pic);
    testing::setOwnCopies(true);
    EXPECT_EQ(mine.readPixels(), sdls.readPixels()) << c.what;
  }
}

// The pixels kept for a picture go once no frame has drawn it for a while,
// and near the budget those the last frames did not draw make room for those
// they did; a picture drawn again is read back and blended as before, its
// bytes the renderer's.
TEST_F(ImageTest, KeptPixelsOfPicturesNoFrameDrawsAreLetGo) {
  const int readKind = workKind("pictures read back");
  auto frame = [&](Image& dst, std::initializer_list<const Image*> pics) {
    const WorkCounts before = workSoFar();
    testing::beginListedFrame();
    int i = 0;
    for (int k = 0; k < 6; k++)
      for (const Image* p : pics) {
        DrawImageOptions op;
        op.geoM.translate(double(i * 17 % 60), double(i * 11 % 40));
        dst.drawImage(*p, op);
        i++;
      }
    testing::endListedFrame();
    return (workSoFar() - before).n[size_t(readKind)];
  };
  auto kept = [] { return memoryUse().pixelCopies; };
  {
    // What earlier tests' pictures still keep goes first.
    Image dst = patchwork(8, 8);
    for (int f = 0; f < 61; f++) frame(dst, {});
  }
  const int64_t none = kept();
  {
    Image a = patchwork(20, 20), b = diamond(30, 16);
    Image dst = patchwork(90, 60);
    for (int f = 0; f < 3; f++) frame(dst, {&a, &b});
    const int64_t both = kept();
    ASSERT_GT(both, none) << "both read back after a second frame copied them";
    // Only a is drawn from now on: b's pixels go after 60 frames without it.
    int f = 0;
    while (kept() == both && f < 400) frame(dst, {&a}), f++;
    EXPECT_GE(f, 55);
    EXPECT_LE(f, 65);
    const int64_t onlyA = kept();
    EXPECT_GT(onlyA, none);
    EXPECT_LT(onlyA, both);
    // Drawn again, b is read back in its second frame, and drawn as SDL draws it.
    EXPECT_EQ(frame(dst, {&a, &b}), 0);
    EXPECT_EQ(frame(dst, {&a, &b}), 1);
    EXPECT_EQ(kept(), both);
    Image mine = patchwork(90, 60), sdls = patchwork(90, 60);
    const int64_t copies = testing::ownCopies();
    frame(mine, {&a, &b});
    EXPECT_GT(testing::ownCopies() - copies, 6) << "blended by the engine";
    testing::setOwnCopies(false);
    frame(sdls, {&a, &b});
    testing::setOwnCopies(true);
    EXPECT_EQ(mine.readPixels(), sdls.readPixels());
  }
  EXPECT_EQ(kept(), none) << "a picture's kept pixels go with it";
  {
    // A budget for about two of these pictures: three drawn, then three others.
    Image first[3] = {patchwork(40, 40), patchwork(40, 40), patchwork(40, 40)};
    Image then[3] = {patchwork(40, 40), patchwork(40, 40), patchwork(40, 40)};
    Image dst = patchwork(90, 60);
    int64_t one = 0;
    {
      Image probe = patchwork(40, 40);
      for (int f = 0; f < 2; f++) frame(dst, {&probe});
      one = kept() - none;
    }
    ASSERT_GT(one, 40 * 40 * 4);
    testing::setPixelBudget(one * 2);
    int64_t readFirst = 0, readThen = 0;
    for (int f = 0; f < 4; f++) readFirst += frame(dst, {&first[0], &first[1], &first[2]});
    for (int f = 0; f < 14; f++) readThen += frame(dst, {&then[0], &then[1], &then[2]});
    testing::setPixelBudget(0);
    EXPECT_EQ(readFirst, 2) << "as many as the budget holds";
    EXPECT_EQ(readThen, 2) << "those the last eight frames did not draw made room";
    EXPECT_EQ(kept() - none, 2 * one);
  }
  EXPECT_EQ(kept(), none);
  {
    // A picture let go while a frame that copies it is still listed: the
    // list goes out first, reading its pixels back for the engine's copies,
    // and those go with the picture too.
    Image dst = patchwork(90, 60);
    auto a = std::make_unique<Image>(patchwork(20, 20));
    frame(dst, {a.get()});
    testing::beginListedFrame();
    for (int i = 0; i < 12; i++) {
      DrawImageOptions op;
      op.geoM.translate(double(i * 7 % 70), double(i * 5 % 40));
      dst.drawImage(*a, op);
    }
    a.reset();
    testing::endListedFrame();
    EXPECT_EQ(kept(), none);
    for (int f = 0; f < 3; f++) frame(dst, {});
    EXPECT_EQ(kept(), none);
  }
}

// A light map kept as drawn, as a night view makes it every frame: its
// ambient filled (whole, then only where the last lights were), lights of a
// picture whose bytes the engine holds added stretched and tinted (inside
// the map, across its edges; bright ones drawn twice or three times in a
// row at other tints, added at once, till the sums saturate; one drawn again
// after another; in one frame one in a part of the map whose
// clip cuts it, which stays SDL's and makes the kept pixels be read again),
// then the map multiplied over a target, lights added
// there too, a translucent picture multiplied (SDL's general formula) and
// part of the map drawn turned (by SDL, from the map's texture, which the
// engine's runs leave behind its kept pixels until then): the engine's
// bytes are the renderer's, the map's and the target's, with the wide
// vectors and without.
TEST_F(ImageTest, LightsAddedAndAMapMultipliedByTheEngineGiveTheRenderersBytes) {
  std::vector<uint8_t> glowBytes(40 * 32 * 4);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 40; x++) {
      const double d = std::hypot((x + 0.5 - 20) / 20, (y + 0.5 - 16) / 16);
      uint8_t* p = &glowBytes[(size_t(y) * 40 + x) * 4];
      const uint8_t v = d >= 1 ? 0 : uint8_t(255 * (1 - d) * (1 - d));
      p[0] = v, p[1] = uint8_t(v * (x % 3 + 1) / 3), p[2] = uint8_t(x * 7 + y), p[3] = y == 3 ? 255 : v;
    }
  struct Light {
    double x, y, w, h;
    float r, g, b, a;
  };
  // The first twice in a row at two tints, as a bright light is drawn; the
  // next three times across the map's corner; the fourth again after the fifth.
  const Light lights[] = {{30, 20, 61.3, 38.2, 1, 0.6f, 0.3f, 1},        {30, 20, 61.3, 38.2, 0.5f, 0.3f, 0.15f, 1},
                          {-25, -12, 90, 56, 0.5f, 0.3f, 0.15f, 1},      {-25, -12, 90, 56, 0.9f, 0.9f, 0.2f, 1},
                          {-25, -12, 90, 56, 0.3f, 0.6f, 0.9f, 0.8f},    {100, 60, 44.6, 27.7, 0.95f, 0.57f, 0.23f, 1},
                          {5.5, 70.4, 23, 15, 0.3f, 0.3f, 0.3f, 0.6f},   {100, 60, 44.6, 27.7, 0.4f, 0.2f, 0.7f, 1},
                          {140, 5, 300, 200, 0.2f, 0.1f, 0.05f, 1}};
  Image fade = patchwork(31, 23);
  std::vector<uint8_t> got[3][2];  // SDL's, the engine's, the engine's wide: the target, the map
  const int64_t stretches = testing::ownStretches(), copies = testing::ownCopies();
  for (int on : {2, 1, 0}) {
    testing::setOwnCopies(on != 0);
    testing::setWideStretch(on == 2);
    Image glow = Image::create(40, 32);
    rewritePixels(glow, glowBytes);
    Image map = Image::create(160, 100);
    keepDrawnPixels(map);
    Image dst = patchwork(160, 100);
    for (int frame = 0; frame < 3; frame++) {
      testing::beginListedFrame();
      const Color ambient{uint8_t(60 + 20 * frame), 70, 110, 255};
      if (frame < 2) {
        map.fill(ambient);
      } else {
        map.fillRect(0, 0, 110, 80, ambient);
        map.fillRect(95, 50, 65, 40, ambient);
      }
      // The glow added at a scale and place, tinted.
      auto light = [&](Image& into, double kx, double ky, double x, double y, float r, float g, float b, float a) {
        DrawImageOptions op;
        op.geoM.scale(kx, ky);
        op.geoM.translate(x, y);
        op.filter = Filter::linear;
        op.blend = Blend::additive;
        op.colorScale.scale(r, g, b, a);
        into.drawImage(glow, op);
      };
      for (const Light& l : lights)
        light(map, (l.w + frame) / 40, (l.h + 0.7 * frame) / 32, l.x + 0.3 * frame, l.y, l.r, l.g, l.b, l.a);
      if (frame == 1) {  // SDL's: the kept pixels go
        Image part = map.subImage(IntRect{70, 45, 150, 95});
        light(part, 1.5, 1.5, 60, 40, 1, 1, 1, 1);
      }
      DrawImageOptions mul;
      mul.blend = Blend::multiply;
      dst.drawImage(map, mul);
      light(dst, 0.8, 0.9, 12.6, 40.2, 0.4f, 0.25f, 0.1f, 1);
      DrawImageOptions over;
      over.geoM.translate(120, 3);
      over.blend = Blend::multiply;
      dst.drawImage(fade, over);
      // A part of the map turned: SDL's triangles read its texture, which
      // gets the engine's pixels only then.
      DrawImageOptions turned;
      turned.geoM.rotate(0.4);
      turned.geoM.translate(40, 10);
      dst.drawImage(map.subImage(IntRect{20, 10, 90, 60}), turned);
      testing::endListedFrame();
      got[on][0] = dst.readPixels();
      got[on][1] = map.readPixels();
    }
    if (on == 2) {
      test::savePicture(dst, "lights_multiplied");
      EXPECT_GE(testing::ownStretches() - stretches, 12) << "the lights added by the engine";
      EXPECT_GE(testing::ownCopies() - copies, 2) << "the map multiplied by the engine";
    }
  }
  testing::setOwnCopies(true);
  testing::setWideStretch(true);
  for (int own : {2, 1})
    for (int k : {0, 1}) {
      size_t differ = 0;
      for (size_t i = 0; i < got[0][k].size(); i++) differ += got[0][k][i] != got[own][k][i];
      EXPECT_EQ(differ, 0u) << (k ? "the map" : "the target") << (own == 2 ? ", wide" : "");
    }
}

// A large picture (past the size whose texels the engine keeps
// premultiplied, as the fog over the town) blended by the engine with the
// wide vectors eight texels at a time: groups of eight clear, opaque,
// translucent and mixed texels, rows that end at every column of a group,
// copies cut by a clip on either side. SDL's bytes, with those vectors and
// without.
TEST_F(ImageTest, ALargePictureBlendedEightTexelsAtATimeGivesTheRenderersBytes) {
  const int w = 150, h = 140;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  uint32_t seed = 7;
  auto noise = [&] { return uint8_t((seed = seed * 1664525u + 1013904223u) >> 24); };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = noise(), p[1] = noise(), p[2] = noise();
      const int kind = (x / 8 + y / 3) % 4, n = noise();
      p[3] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? uint8_t(1 + n % 254) : n % 3 == 0 ? 0 : n % 3 == 1 ? 255 : noise();
    }
  const Image pic = Image::fromRGBA(w, h, px);
  std::vector<uint8_t> got[3];  // SDL's, the engine's, the engine's wide
  const int64_t before = testing::ownCopies();
  for (int on : {2, 1, 0}) {
    testing::setOwnCopies(on != 0);
    testing::setWideStretch(on == 2);
    Image dst = patchwork(200, 160);
    for (int frame = 0; frame < 2; frame++) {  // the second frame blends it here
      testing::beginListedFrame();
      for (int i = 0; i < 8; i++) {
        const int x = i * 5 + i % 3, y = i * 2, cut = 17 + 13 * i;
        Image part = dst.subImage(i % 2 ? IntRect{x + cut, 0, 200, 160} : IntRect{0, 0, x + cut, 160});
        DrawImageOptions op;
        op.geoM.translate(x, y);
        (i < 3 ? dst : part).drawImage(pic, op);
      }
      testing::endListedFrame();
    }
    got[on] = dst.readPixels();
    if (on == 2) test::savePicture(dst, "large_blended_wide");
  }
  testing::setOwnCopies(true);
  testing::setWideStretch(true);
  EXPECT_GE(testing::ownCopies() - before, 16) << "blended by the engine";
  for (int own : {2, 1}) {
    size_t differ = 0;
    for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[own][i];
    EXPECT_EQ(differ, 0u) << (own == 2 ? "wide" : "baseline");
  }
}

// A small picture's copy cut anywhere keeps the bytes of SDL's: the engine
// blends only each row's texels outside its longest opaque run, kept apart
// from the picture, so a copy that starts or ends inside a row's part (a
// diamond with a hole and a translucent texel inside its run, a picture
// whose rows mix every alpha) must find the right ones. Each copy is cut by
// a clip at a column and row of its own, from either side.
TEST_F(ImageTest, CopiesCutAtAnyColumnGiveTheRenderersBytes) {
  const Image pics[] = {diamond(33, 17), patchwork(13, 9)};
  std::vector<uint8_t> got[2];
  const int64_t before = testing::ownCopies();
  for (int on : {1, 0}) {
    testing::setOwnCopies(on != 0);
    Image dst = patchwork(250, 80);
    for (int frame = 0; frame < 2; frame++) {  // the second frame blends them here
      testing::beginListedFrame();
      for (int k = 0; k < 2; k++) {
        const Image& pic = pics[k];
        const int w = pic.width(), h = pic.height();
        for (int cut = 1; cut < w; cut++) {
          const int x = 2 + (cut - 1) % 8 * 30, y = 2 + (cut - 1) / 8 * 15 + k * 62;  // mostly apart
          const bool left = cut % 2 == 0;  // the clip cuts the left part off, or the right
          const int cy = cut % 5 == 0 ? cut % h : 0;
          Image part = dst.subImage(left ? IntRect{x + cut, y + cy, x + w, y + h} : IntRect{x, y, x + cut, y + h - cy});
          DrawImageOptions op;
          op.geoM.translate(x, y);
          part.drawImage(pic, op);
        }
      }
      testing::endListedFrame();
    }
    got[on] = dst.readPixels();
    if (on) {
      test::savePicture(dst, "own_copies_cut");
      EXPECT_GE(testing::ownCopies() - before, 40) << "blended by the engine";
    }
  }
  testing::setOwnCopies(true);
  size_t differ = 0;
  for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[1][i];
  EXPECT_EQ(differ, 0u);
}

// A run of copies drawn in one call gives, frame after frame, the bytes of
// each copy drawn on its own: through a frame's list (the engine's own
// blend of copies on and off) and straight,
// filtered and not, at scales down and up, at fractions of a pixel and
// whole ones, cut by a sub-image's clip and leaving the target, with
// pictures repeated, parts of one sheet, a null picture, a tiled one and
// the target itself among them.
TEST_F(ImageTest, ARunOfCopiesGivesThePixelsOfEachCopyDrawnAlone) {
  testing::setMaxTextureSize(32);
  const Image tiled = patchwork(40, 20);  // two textures
  testing::setMaxTextureSize(0);
  const Image sheet = patchwork(60, 30), d = diamond(33, 17);
  const Image parts[] = {sheet.subImage(IntRect{0, 0, 30, 15}), sheet.subImage(IntRect{30, 0, 60, 15}),
                         sheet.subImage(IntRect{5, 15, 38, 30})};
  // Many parts of one store (a page of packed pictures): enough that some
  // meet in a slot of the run's table of pictures.
  std::vector<Image> pieces;
  for (int i = 0; i < 90; i++) {
    const int x = i * 7 % 39, y = i * 11 % 17;
    pieces.push_back(sheet.subImage(IntRect{x, y, x + 21, y + 13}));
  }
  const Image none;
  struct Case {
    const char* what;
    double k;
    double ox, oy;  // the run's offset: fractions or whole pixels
    Filter filter;
    bool listed, own;
  };
  const Case cases[] = {
      {"listed, shrunk, fractions", 0.63, 0.37, 0.81, Filter::linear, true, true},
      {"listed, shrunk, whole pixels", 0.63, 3, -2, Filter::linear, true, true},
      {"listed, the renderer's blend", 0.63, 0.37, 0.81, Filter::linear, true, false},
      {"listed, grown", 1.7, -0.4, 0.45, Filter::linear, true, true},
      {"listed, unscaled", 1, 2, 1, Filter::linear, true, true},
      {"listed, nearest", 1.3, 0.2, 0.6, Filter::nearest, true, true},
      {"straight", 0.63, 0.37, 0.81, Filter::linear, false, true},
      {"straight, nearest", 0.8, 0.5, 0.5, Filter::nearest, false, true},
  };
  for (const Case& c : cases) {
    testing::setOwnCopies(c.own);
    std::vector<uint8_t> got[2];
    for (int asRun : {0, 1}) {
      Image dst = patchwork(170, 110);
      Image clipped = dst.subImage(IntRect{4, 3, 160, 104});
      std::vector<PlacedImage> run;
      for (int i = 0; i < 120; i++) {
        const Image* pic = i % 11 == 5   ? &none
                           : i % 13 == 7 ? &tiled
                           : i == 119    ? &dst  // last: it sends the list so far
                           : i % 4 == 0  ? &d
                           : i % 8 == 1  ? &parts[i % 3]
                                         : &pieces[size_t(i) * 7 % pieces.size()];
        run.push_back({pic, double(i * 37 % 190) - 14 + c.ox + i * 0.093, double(i * 23 % 125) - 9 + c.oy});
      }
      for (int frame = 0; frame < (c.listed ? 2 : 1); frame++) {  // the second repeats the first
        if (c.listed) testing::beginListedFrame();
        if (asRun) {
          drawImages(clipped, run, c.k, c.filter);
        } else {
          for (const PlacedImage& p : run) {
            DrawImageOptions op;
            op.geoM.scale(c.k, c.k);
            op.geoM.translate(p.x, p.y);
            op.filter = c.filter;
            clipped.drawImage(*p.src, op);
          }
        }
        if (c.listed) testing::endListedFrame();
      }
      got[asRun] = dst.readPixels();
      if (asRun && &c == cases) test::savePicture(dst, "copies_run");
    }
    size_t differ = 0;
    for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[1][i];
    EXPECT_EQ(differ, 0u) << c.what;
    EXPECT_NE(got[1], patchwork(170, 110).readPixels()) << c.what << ": the run drew";
  }
  testing::setOwnCopies(true);
  // With the rasteriser off the target still counts as changed, once a copy reaches it.
  Image dst = patchwork(40, 30);
  const uint64_t was = dst.data()->version;
  testing::setSkipGeometry(true);
  const PlacedImage one[] = {{&d, 3.5, 2.5}};
  drawImages(dst, one, 0.7);
  testing::setSkipGeometry(false);
  EXPECT_NE(dst.data()->version, was);
}

TEST_F(ImageTest, AFillFarLargerThanItsTargetStillCoversIt) {
  // A stretched pixel this wide was more than SDL could stretch and drew nothing.
  Image dst = solid(16, 8, black);
  dst.fillRect(-30000, 2, 70000, 5, Color{10, 200, 30, 255});
  dst.fillRect(-30000, -30000, 70000, 1e5, Color{255, 0, 0, 128});
  // 255·128/255 + 127·10/255 = 132, 127·200/255 = 99, 127·30/255 = 14 (SDL's integer blend).
  EXPECT_EQ(dst.at(0, 2), (Color{132, 99, 14, 255}));
  EXPECT_EQ(dst.at(15, 6), (Color{132, 99, 14, 255}));
  EXPECT_EQ(dst.at(8, 0), (Color{128, 0, 0, 255}));
}

TEST_F(ImageTest, WithTheRasteriserOffFillsLeaveThePixelsButCountAsChanges) {
  // A benchmark of our own code leaves the renderer's fills out, a whole
  // target's clear too, straight or through the frame list; the target still
  // counts as written, so what is kept of it is not taken as current.
  for (const bool listed : {false, true}) {
    for (const bool whole : {false, true}) {
      Image dst = solid(16, 8, red);
      const uint64_t was = dst.data()->version;
      testing::setSkipGeometry(true);
      if (listed) testing::beginListedFrame();
      if (whole)
        dst.fill(blue);
      else
        dst.fillRect(2, 2, 8, 4, blue);
      if (listed) testing::endListedFrame();
      testing::setSkipGeometry(false);
      EXPECT_NE(dst.data()->version, was) << listed << whole;
      EXPECT_EQ(dst.at(4, 3), red) << listed << whole;
    }
  }
  // And on again, a fill reaches the pixels.
  Image dst = solid(16, 8, red);
  dst.fill(blue);
  EXPECT_EQ(dst.at(4, 3), blue);
}

TEST_F(ImageTest, MemoryIsCountedAndReturned) {
  const int64_t before = imageMemory();
  {
    Image img = Image::create(100, 50);
    EXPECT_EQ(imageMemory(), before + 100 * 50 * 4);
  }
  EXPECT_EQ(imageMemory(), before);
  EXPECT_GE(maxTextureSize(), 1024);
  EXPECT_FALSE(graphicsName().empty());
}

TEST_F(ImageTest, ImagesOfAnOldRendererAreInert) {
  Image img = solid(4, 4, red);
  shutdown();
  shutdown();  // twice is fine
  img.fill(blue);
  EXPECT_EQ(img.at(0, 0), Color{});
  ASSERT_TRUE(init().has_value());
  Image fresh = solid(4, 4, blue);
  fresh.drawImage(img, {});
  EXPECT_EQ(fresh.at(0, 0), blue);
}

}  // namespace
}  // namespace qm::engine
