// The frames of an animated GIF: composition with the disposal methods, the
// delays as given, and refusals before any pixel is decoded.
#include "engine/gif.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <array>
#include <map>
#include <utility>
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
  // A huge screen with no image at all: nothing to decode, nothing made.
  const std::vector<unsigned char> empty = {'G', 'I', 'F', '8', '7', 'a', 0x79, 0x4E, 0x20, 0xCE, 0x24, 0, 0, 0x3B};
  EXPECT_FALSE(decodeGifFrames(empty, 240, 1 << 20));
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
  // A screen 0 pixels high whose one image lies far out (8825, 25701) and
  // is 8762 x 28672: 27 bytes that must not make frames of gigabytes.
  const std::vector<unsigned char> far = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x65, 0x00, 0x00, 0x00,
                                          0x22, 0x3a, 0x37, 0x2c, 0x79, 0x22, 0x65, 0x64, 0x3a, 0x22,
                                          0x00, 0x70, 0x22, 0x02, 0x00, 0x7a, 0x6f};
  shape = gifShape(far);
  ASSERT_TRUE(shape) << shape.error();
  EXPECT_EQ(shape->w, 8825 + 8762);
  EXPECT_EQ(shape->h, 25701 + 28672);
  EXPECT_FALSE(decodeGifFrames(far, 8, 1 << 20));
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

// A real LZW encoder (the code size grows, and a clear follows a full
// table), so the decoder meets what an image editor writes.
std::vector<unsigned char> lzw(const std::vector<uint8_t>& px, int minCode) {
  std::vector<unsigned char> out;
  uint32_t acc = 0;
  int bits = 0, size = minCode + 1;
  const int clear = 1 << minCode;
  auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    for (bits += size; bits >= 8; bits -= 8, acc >>= 8) out.push_back(uint8_t(acc));
  };
  std::map<std::pair<int, int>, int> table;
  int next = clear + 2;
  put(clear);
  int w = px[0];
  for (size_t i = 1; i < px.size(); ++i) {
    const auto it = table.find({w, px[i]});
    if (it != table.end()) {
      w = it->second;
      continue;
    }
    put(w);
    if (next < 4096) {
      table[{w, px[i]}] = next;
      if (next == (1 << size) && size < 12) ++size;
      ++next;
    } else {
      put(clear);
      table.clear();
      next = clear + 2;
      size = minCode + 1;
    }
    w = px[i];
  }
  put(w);
  put(clear + 1);
  if (bits > 0) out.push_back(uint8_t(acc));
  return out;
}

// A GIF89a of one w × h image with a 256-grey palette, its data in
// sub-blocks; interlaced when asked (the rows then come in the four passes'
// order).
std::vector<unsigned char> greyGif(int w, int h, const std::vector<uint8_t>& px, bool interlaced = false) {
  std::vector<unsigned char> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0xF7, 0, 0};
  for (int c = 0; c < 256; ++c) g.insert(g.end(), {uint8_t(c), uint8_t(c), uint8_t(c)});
  g.insert(g.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), uint8_t(interlaced ? 0x40 : 0), 8});
  const auto data = lzw(px, 8);
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    g.push_back(uint8_t(n));
    g.insert(g.end(), data.begin() + i, data.begin() + i + n);
  }
  g.insert(g.end(), {0, 0x3B});
  return g;
}

TEST(gifFrames, CodesThatGrowAndAFullTableDecodeAsAnotherDecoderReadsThem) {
  constexpr int w = 160, h = 120;
  std::vector<uint8_t> px(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[y * w + x] = uint8_t((x * 7 + y * 13 + (x * y) % 5) % 256 / (x < 40 ? 64 : 1));
  const auto bytes = greyGif(w, h, px);
  auto frames = decodeGifFrames(bytes, 1, 1 << 20);
  ASSERT_TRUE(frames) << frames.error();
  ASSERT_EQ(frames->size(), 1u);
  const GifFrame& f = (*frames)[0];
  ASSERT_EQ(f.w, w);
  ASSERT_EQ(f.h, h);
  // SDL_image's still decoder, on the same bytes, as a second reader.
  SDL_Surface* raw = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1);
  ASSERT_TRUE(raw) << IMG_GetError();
  SDL_Surface* sdl = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  ASSERT_TRUE(sdl);
  int wrong = 0, wrongSDL = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = f.rgba.data() + (size_t(y) * w + x) * 4;
      const uint8_t* q = static_cast<const uint8_t*>(sdl->pixels) + y * sdl->pitch + x * 4;
      wrong += p[0] != px[y * w + x] || p[3] != 255;
      wrongSDL += q[0] != p[0] || q[3] != p[3];
    }
  SDL_FreeSurface(sdl);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrongSDL, 0);
}

TEST(gifFrames, InterlacedRowsCutDataAndImpossibleCodeSizes) {
  // Ten rows of one pixel, stored in the passes' order 0 8 4 2 6 1 3 5 7 9.
  const std::vector<uint8_t> stored = {0, 80, 40, 20, 60, 10, 30, 50, 70, 90};
  auto frames = decodeGifFrames(greyGif(1, 10, stored, true), 1, 1 << 20);
  ASSERT_TRUE(frames) << frames.error();
  for (int y = 0; y < 10; ++y) EXPECT_EQ((*frames)[0].rgba[size_t(y) * 4], y * 10) << "row " << y;
  // Data that stop half way draw what they reach and leave the rest clear.
  std::vector<uint8_t> px(64 * 64, 200);
  auto cut = greyGif(64, 64, px);
  const size_t data = 13 + 768 + 11;
  cut.resize(data + 1 + cut[data] / 2);
  cut[data] = uint8_t(cut.size() - data - 1);
  cut.insert(cut.end(), {0, 0x3B});
  frames = decodeGifFrames(cut, 1, 1 << 20);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_EQ((*frames)[0].rgba[3], 255);
  EXPECT_EQ((*frames)[0].rgba.back(), 0);
  // A code size the format cannot have is refused.
  auto zero = oneImage(0, 0, 4, 4);
  zero[zero.size() - 6] = 0;
  EXPECT_FALSE(decodeGifFrames(zero, 8, 1 << 20));
}

// The largest single allocation SDL is asked for while it is counted.
size_t sdlLargest = 0;
SDL_malloc_func sdlMalloc;
SDL_calloc_func sdlCalloc;
SDL_realloc_func sdlRealloc;
SDL_free_func sdlFree;
void* countMalloc(size_t n) {
  sdlLargest = std::max(sdlLargest, n);
  return sdlMalloc(n);
}
void* countCalloc(size_t k, size_t n) {
  sdlLargest = std::max(sdlLargest, k * n);
  return sdlCalloc(k, n);
}
void* countRealloc(void* p, size_t n) {
  sdlLargest = std::max(sdlLargest, n);
  return sdlRealloc(p, n);
}

TEST(gifFrames, AStrayDescriptorInThePixelDataAllocatesNothingLarge) {
  // Found by the fuzzer: a 4 × 4 GIF whose first image is 0 pixels wide and
  // whose pixel data hold a byte 0x2C; a decoder that skips the bytes it
  // does not know reads an image descriptor there and asked for 977 MB.
  const std::vector<unsigned char> found = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x04, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00,
      0x00, 0x04, 0x00, 0x00, 0x00, 0xff, 0x21, 0xf9, 0x04, 0x05, 0x05, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x05, 0x05,
      0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x06, 0x00, 0x03, 0x00, 0x03, 0x00, 0x7b, 0x22, 0x74, 0x79, 0x70,
      0x65, 0x22, 0x3a, 0x22, 0x63, 0x68, 0x61, 0x74, 0x22, 0x2c, 0x22, 0x6d, 0x65, 0x73, 0x73, 0x61, 0x67, 0x65, 0x22,
      0x3a, 0x5b, 0x7b, 0x22, 0x69, 0x64, 0x22, 0x3a, 0x31, 0x38, 0x34, 0x34, 0x36, 0x37, 0x34, 0x34, 0x30, 0x37, 0x33,
      0x37, 0x34, 0x2c, 0x22, 0x68, 0x69, 0x6e, 0x64, 0x6c, 0x65, 0x22, 0x3a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x5d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x02, 0x00,
      0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0xdc, 0xb8, 0x15, 0x00, 0x30, 0x30, 0x31, 0x32, 0x33, 0x2c,
      0x22, 0x7a, 0x6f, 0x6e, 0x65, 0x22, 0x3a, 0x30, 0x7d, 0x7d, 0x03, 0x00, 0x00, 0x02, 0x06, 0x94, 0x28, 0x51, 0xa2,
      0x44, 0x15, 0x00, 0x3b};
  const auto shape = gifShape(found);
  ASSERT_TRUE(shape) << shape.error();
  SDL_GetMemoryFunctions(&sdlMalloc, &sdlCalloc, &sdlRealloc, &sdlFree);
  ASSERT_EQ(SDL_SetMemoryFunctions(countMalloc, countCalloc, countRealloc, sdlFree), 0);
  sdlLargest = 0;
  auto frames = decodeGifFrames(found, 8, 1 << 20);
  SDL_SetMemoryFunctions(sdlMalloc, sdlCalloc, sdlRealloc, sdlFree);
  EXPECT_LT(sdlLargest, size_t(1) << 20);
  // Its first image's code size, 0, is one the format cannot have.
  ASSERT_FALSE(frames);
  EXPECT_NE(frames.error().find("code size is 0"), std::string::npos) << frames.error();
}

}  // namespace
}  // namespace qm::engine
