#include "engine/packed.h"

#include <cstdint>
#include <vector>

#include "engine/sdl_internal.h"
#include "engine/test_support.h"

namespace qm::engine {
namespace {

class PackedTest : public test::Headless {
 protected:
  void TearDown() override {
    testing::setPackedPictures(-1);
    test::Headless::TearDown();
  }
};

// A w × h picture whose every texel differs from its neighbours, with a
// translucent and a clear corner, as the ground's diamonds have.
std::vector<uint8_t> pattern(int w, int h, int seed) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 37 + y * 11 + seed * 53);
      p[1] = uint8_t(x * 5 + y * 71 + seed);
      p[2] = uint8_t((x ^ y) * 29 + seed * 7);
      p[3] = x + y < 3 ? 0 : x + y < 6 ? 128 : 255;
    }
  return px;
}

// Pictures packed into pages and drawn filtered at sizes up and down, at
// fractional places, over each other and across a target's edges, give
// exactly the pixels of the same pictures as textures of their own; in a
// frame's list too, where the pictures placed in the frame go up as the list
// is sent; a page full goes on to a new one, and a picture too large for a
// page is a picture of its own.
TEST_F(PackedTest, PackedPicturesDrawAsPicturesOfTheirOwn) {
  struct Pic {
    int w, h;
  };
  const Pic pics[] = {{23, 12}, {23, 12}, {9, 17}, {23, 12}, {30, 15}, {5, 5}, {70, 40}};
  struct Place {
    double x, y, k;
  };
  const Place places[] = {{3.25, 2.5, 0.31}, {40.6, 9.1, 1.0}, {-6.2, 30.3, 2.6}, {70.5, 55.75, 1.7},
                          {100.1, 4.4, 0.55}, {88.8, 77.7, 3.3}};
  std::vector<uint8_t> got[2];
  for (int packed : {0, 1}) {
    testing::setPackedPictures(packed);
    PictureSheet sheet(64, 48);
    std::vector<Image> imgs;
    Image dst = Image::create(120, 96);
    dst.fill(Color{20, 40, 60, 255});
    for (int listed : {0, 1}) {
      // The second half is made while a frame's list is open and drawn in it.
      if (listed) testing::beginListedFrame();
      for (int i = 0; i < 4; i++) {
        const Pic& p = pics[(size_t(i) + size_t(listed) * 3) % std::size(pics)];
        const auto px = pattern(p.w, p.h, i + listed * 4);
        imgs.push_back(sheet.add(p.w, p.h, px));
        ASSERT_TRUE(imgs.back());
        EXPECT_EQ(imgs.back().width(), p.w);
        EXPECT_EQ(imgs.back().height(), p.h);
      }
      for (size_t i = 0; i < imgs.size(); i++)
        for (const Place& at : places) {
          DrawImageOptions op;
          op.geoM.scale(at.k, at.k * 0.9);
          op.geoM.translate(at.x + double(i) * 3.5, at.y - double(i));
          op.filter = i % 2 ? Filter::linear : Filter::nearest;
          dst.drawImage(imgs[i], op);
        }
      if (listed) testing::endListedFrame();
    }
    // The pictures read back as they were made.
    for (size_t i = 0; i < imgs.size(); i++) {
      const int listed = i >= 4;
      const Pic& p = pics[((i % 4) + size_t(listed) * 3) % std::size(pics)];
      EXPECT_EQ(imgs[i].readPixels(), pattern(p.w, p.h, int(i % 4) + listed * 4)) << i;
    }
    if (packed) {
      EXPECT_GE(sheet.pages(), 2) << "a full page went on to another";
      EXPECT_NE(imgs[0].data(), imgs[6].data());
      EXPECT_EQ(imgs[0].data(), imgs[1].data()) << "packed together";
      EXPECT_NE(imgs[0].bounds().x0, 0) << "inside its repeated edge";
      // 70 × 40 with its edge does not fit a 64 × 48 page: a picture of its own.
      EXPECT_EQ(imgs[7].bounds(), (IntRect{0, 0, 70, 40}));
      // A closed page keeps its pictures; the next one starts a new page.
      const int before = sheet.pages();
      sheet.closePage();
      EXPECT_EQ(sheet.add(5, 5, pattern(5, 5, 9)).data(), sheet.add(5, 5, pattern(5, 5, 9)).data());
      EXPECT_EQ(sheet.pages(), before + 1);
      EXPECT_EQ(imgs[0].readPixels(), pattern(23, 12, 0));
    } else {
      EXPECT_EQ(sheet.pages(), 0);
    }
    got[packed] = dst.readPixels();
    test::savePicture(dst, packed ? "packed_pictures" : "packed_pictures_unpacked");
  }
  size_t differ = 0;
  for (size_t i = 0; i < got[0].size(); i++) differ += got[0][i] != got[1][i];
  EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace qm::engine
