// The frames of an animated GIF: composition with the disposal methods, the
// delays as given, and refusals before any pixel is decoded.
#include "engine/gif.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/test_support.h"

namespace qm::engine {
namespace {

// One frame of a test GIF: its rectangle, palette indexes (0 is transparent),
// disposal method and delay in hundredths of a second.
struct testFrame {
  int x, y, w, h;
  std::vector<uint8_t> px;
  int disposal, delay;
};

// A GIF89a of 4-colour frames (black, red, green, blue) whose pixel data
// are literal LZW codes with a clear code after every two, so the code size
// never grows.
std::vector<unsigned char> makeGif(int w, int h, const std::vector<testFrame>& frames) {
  std::vector<unsigned char> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                                  0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  for (const testFrame& f : frames) {
    g.insert(g.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | 1), uint8_t(f.delay), uint8_t(f.delay >> 8), 0, 0});
    g.insert(g.end(), {0x2C, uint8_t(f.x), 0, uint8_t(f.y), 0, uint8_t(f.w), 0, uint8_t(f.h), 0, 0, 2});
    std::vector<unsigned char> data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
      acc |= uint32_t(code) << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(uint8_t(acc));
        acc >>= 8;
        bits -= 8;
      }
    };
    for (size_t i = 0; i < f.px.size(); ++i) {
      if (i % 2 == 0) put(4);  // clear
      put(f.px[i]);
    }
    put(5);  // end of information
    if (bits > 0) data.push_back(uint8_t(acc));
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      g.push_back(uint8_t(n));
      g.insert(g.end(), data.begin() + i, data.begin() + i + n);
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

// The colour letter of a composed pixel: r, g, b, or . for transparent.
char at(const GifFrame& f, int x, int y) {
  const uint8_t* p = f.rgba.data() + (size_t(y) * f.w + x) * 4;
  if (p[3] == 0) return '.';
  return p[0] == 255 ? 'r' : p[1] == 255 ? 'g' : p[2] == 255 ? 'b' : '?';
}
std::string rows(const GifFrame& f) {
  std::string s;
  for (int y = 0; y < f.h; ++y) {
    for (int x = 0; x < f.w; ++x) s += at(f, x, y);
    s += y + 1 < f.h ? "/" : "";
  }
  return s;
}

TEST(gifFrames, DisposalTwoClearsDisposalThreeRestoresAndDelaysAreKept) {
  const auto bytes = makeGif(4, 4, {
                                       {0, 0, 4, 4, std::vector<uint8_t>(16, 1), 1, 5},
                                       {0, 0, 2, 2, {2, 2, 2, 2}, 2, 1},
                                       {2, 2, 2, 2, {3, 3, 3, 3}, 3, 0},
                                       {3, 0, 1, 1, {2}, 1, 10},
                                   });
  auto shape = gifShape(bytes);
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_EQ(shape->frames, 4u);
  auto frames = decodeGifFrames(bytes, 240, 1 << 20);
  ASSERT_TRUE(frames) << frames.error();
  ASSERT_EQ(frames->size(), 4u);
  EXPECT_EQ(rows((*frames)[0]), "rrrr/rrrr/rrrr/rrrr");
  EXPECT_EQ(rows((*frames)[1]), "ggrr/ggrr/rrrr/rrrr");
  EXPECT_EQ(rows((*frames)[2]), "..rr/..rr/rrbb/rrbb") << "disposal 2 cleared the green square";
  EXPECT_EQ(rows((*frames)[3]), "..rg/..rr/rrrr/rrrr") << "disposal 3 gave back the canvas before the blue";
  EXPECT_EQ((*frames)[0].delayMs, 50);
  EXPECT_EQ((*frames)[1].delayMs, 100) << "10 ms reads as 100, as browsers show it";
  EXPECT_EQ((*frames)[3].delayMs, 100);
}

TEST(gifFrames, TooManyFramesOrTooManyBytesAreRefusedUnread) {
  std::vector<testFrame> many(241, testFrame{0, 0, 1, 1, {1}, 1, 2});
  const auto bytes = makeGif(1, 1, many);
  EXPECT_FALSE(decodeGifFrames(bytes, 240, 1 << 20));
  EXPECT_TRUE(decodeGifFrames(bytes, 241, 1 << 20));
  EXPECT_FALSE(decodeGifFrames(makeGif(4, 4, {{0, 0, 4, 4, std::vector<uint8_t>(16, 1), 1, 5}}), 240, 63))
      << "one 4 x 4 frame takes 64 bytes";
  const std::vector<unsigned char> junk = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 1};
  EXPECT_FALSE(gifShape(junk));
  const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G'};
  EXPECT_FALSE(decodeGifFrames(png, 240, 1 << 20));
}

// A GIF89a of a 16 × 16 screen with one image of w × h at (x, y), whose data
// are only a clear code and the end: the decoder makes the frame as large as
// the image. At 20000 × 20000 it is 35 bytes that would take 1.6 GB a frame.
std::vector<unsigned char> oneImage(int x, int y, int w, int h) {
  std::vector<unsigned char> g = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  g.insert(g.end(), {0x2C, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(w), uint8_t(w >> 8),
                     uint8_t(h), uint8_t(h >> 8), 0, 2, 2, 4 | (5 << 3), 0, 0, 0x3B});
  return g;
}

TEST(gifFrames, EveryImageCountsNotOnlyTheScreen) {
  const auto bomb = oneImage(0, 0, 20000, 20000);
  ASSERT_EQ(bomb.size(), 35u);
  auto shape = gifShape(bomb);
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_EQ(shape->w, 20000);
  EXPECT_EQ(shape->h, 20000);
  EXPECT_FALSE(decodeGifFrames(bomb, 240, 32u << 20)) << "refused before any pixel is decoded";
  // The image's place counts as well as its size.
  shape = gifShape(oneImage(30, 40, 10, 5));
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->w, 40);
  EXPECT_EQ(shape->h, 45);
  // The largest of several images, whichever comes first.
  const auto two = makeGif(4, 4, {{0, 0, 4, 4, std::vector<uint8_t>(16, 1), 1, 5}, {5, 1, 2, 6, std::vector<uint8_t>(12, 2), 1, 5}});
  shape = gifShape(two);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->w, 7);
  EXPECT_EQ(shape->h, 7);
  EXPECT_FALSE(decodeGifFrames(two, 240, 2 * 7 * 7 * 4 - 1));
  auto frames = decodeGifFrames(two, 240, 2 * 7 * 7 * 4);
  ASSERT_TRUE(frames) << frames.error();
  for (const GifFrame& f : *frames) {
    EXPECT_LE(f.w, 7);
    EXPECT_LE(f.h, 7);
  }
}

}  // namespace
}  // namespace qm::engine
