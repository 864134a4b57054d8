#include "engine/pixels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <span>
#include <vector>
#include <string_view>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

namespace qm::engine {

namespace {

// format empty: whatever format the image library finds in the bytes. (Its
// typed loading would not do for a format: the type only names the formats
// without a signature, and the others are still found by their signatures.)
std::expected<SDL_Surface*, std::string> load(std::span<const unsigned char> bytes, std::string_view format) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::unexpected(std::string("engine: decode: too many bytes"));
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  SDL_Surface* raw = format == "PNG"   ? IMG_LoadPNG_RW(rw)
                     : format == "JPG" ? IMG_LoadJPG_RW(rw)
                     : format.empty()  ? IMG_Load_RW(rw, 0)
                                       : nullptr;
  SDL_RWclose(rw);
  if (!raw && !format.empty() && format != "PNG" && format != "JPG")
    return std::unexpected(std::string("engine: decode: no reader of ") + std::string(format));
  if (!raw) return std::unexpected(std::string("engine: decode: ") + IMG_GetError());
  return raw;
}

// Rows [y0, y0 + n) of an RGBA32 surface into out, packed.
void copyRows(SDL_Surface* s, int y0, int n, uint8_t* out) {
  const auto* src = static_cast<const uint8_t*>(s->pixels);
  const size_t row = static_cast<size_t>(s->w) * 4;
  for (int y = 0; y < n; ++y) std::memcpy(out + row * y, src + static_cast<size_t>(s->pitch) * (y0 + y), row);
}

std::expected<Pixels, std::string> decode(std::span<const unsigned char> bytes, std::string_view format) {
  auto raw = load(bytes, format);
  if (!raw) return std::unexpected(raw.error());
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(*raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(*raw);
  if (!conv) return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  Pixels p;
  p.w = conv->w;
  p.h = conv->h;
  p.rgba.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 4);
  SDL_LockSurface(conv);
  copyRows(conv, 0, p.h, p.rgba.data());
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return p;
}

// The straight RGBA that SDL converts each index of a paletted surface to
// (its palette's alpha, its colour key made clear), asked of SDL itself on a
// row of all 256 indices: it converts a pixel from its index alone.
bool paletteRGBA(SDL_Surface* s, std::array<uint32_t, 256>& out) {
  SDL_Surface* all = SDL_CreateRGBSurfaceWithFormat(0, 256, 1, 8, SDL_PIXELFORMAT_INDEX8);
  if (!all) return false;
  bool ok = SDL_SetSurfacePalette(all, s->format->palette) == 0;
  if (Uint32 key = 0; ok && SDL_GetColorKey(s, &key) == 0) ok = SDL_SetColorKey(all, SDL_TRUE, key) == 0;
  SDL_Surface* conv = nullptr;
  if (ok) {
    for (int i = 0; i < 256; ++i) static_cast<uint8_t*>(all->pixels)[i] = static_cast<uint8_t>(i);
    conv = SDL_ConvertSurfaceFormat(all, SDL_PIXELFORMAT_RGBA32, 0);
  }
  SDL_FreeSurface(all);
  if (!conv) return false;
  SDL_LockSurface(conv);
  std::memcpy(out.data(), conv->pixels, sizeof out);
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return true;
}

// An SDL_RWops that is only written to.
size_t writeOnlyRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
int freeRW(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

// Bytes handed on as the encoder writes them, in order: it never seeks back.
struct SinkWriter {
  const std::function<bool(std::span<const uint8_t>)>* sink;
  size_t pos = 0;
  bool failed = false;
};
Sint64 swSize(SDL_RWops*) { return -1; }
Sint64 swSeek(SDL_RWops* rw, Sint64 off, int whence) {
  auto* w = static_cast<SinkWriter*>(rw->hidden.unknown.data1);
  if (off == 0 && whence != RW_SEEK_SET) return Sint64(w->pos);  // where it is: the one question it may ask
  return SDL_SetError("the picture's bytes are written in order");
}
size_t swWrite(SDL_RWops* rw, const void* p, size_t size, size_t n) {
  auto* w = static_cast<SinkWriter*>(rw->hidden.unknown.data1);
  if (w->failed) return 0;
  if (!(*w->sink)(std::span(static_cast<const uint8_t*>(p), size * n))) {
    w->failed = true;
    return 0;
  }
  w->pos += size * n;
  return n;
}

}  // namespace

std::expected<Pixels, std::string> decodePixels(std::span<const unsigned char> bytes) { return decode(bytes, {}); }

namespace {

// The bands of a decoded picture (see decodePixelBands), its indices when
// palette is given and it is paletted; the bytes a pixel handed over.
std::expected<int, std::string> bands(std::span<const unsigned char> bytes, int rows,
                                      std::array<uint8_t, 1024>* palette,
                                      const std::function<void(const Pixels& band, int y0)>& fn) {
  auto raw = load(bytes, {});
  if (!raw) return std::unexpected(raw.error());
  SDL_Surface* src = *raw;
  std::array<uint32_t, 256> rgba{};
  const bool paletted = src->format->format == SDL_PIXELFORMAT_INDEX8 && src->format->palette != nullptr &&
                        paletteRGBA(src, rgba);
  const bool indices = paletted && palette != nullptr;
  if (indices) std::memcpy(palette->data(), rgba.data(), palette->size());
  // Any other picture converted whole, as decodePixels does.
  SDL_Surface* whole = paletted || src->format->format == SDL_PIXELFORMAT_RGBA32
                           ? src
                           : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
  if (!whole) {
    SDL_FreeSurface(src);
    return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  }
  if (whole != src) SDL_FreeSurface(src);
  const int bpp = indices ? 1 : 4;
  rows = std::max(rows, 1);
  Pixels band;
  band.w = whole->w;
  band.rgba.reserve(static_cast<size_t>(band.w) * static_cast<size_t>(std::min(rows, whole->h)) * bpp);
  SDL_LockSurface(whole);
  for (int y0 = 0; y0 < whole->h; y0 += rows) {
    band.h = std::min(rows, whole->h - y0);
    band.rgba.resize(static_cast<size_t>(band.w) * static_cast<size_t>(band.h) * bpp);
    const auto* in = static_cast<const uint8_t*>(whole->pixels);
    if (indices) {
      for (int y = 0; y < band.h; ++y)
        std::memcpy(band.rgba.data() + static_cast<size_t>(band.w) * y,
                    in + static_cast<size_t>(whole->pitch) * (y0 + y), static_cast<size_t>(band.w));
    } else if (paletted) {
      uint8_t* out = band.rgba.data();
      for (int y = 0; y < band.h; ++y) {
        const uint8_t* row = in + static_cast<size_t>(whole->pitch) * (y0 + y);
        for (int x = 0; x < band.w; ++x, out += 4) std::memcpy(out, &rgba[row[x]], 4);
      }
    } else {
      copyRows(whole, y0, band.h, band.rgba.data());
    }
    fn(band, y0);
  }
  SDL_UnlockSurface(whole);
  SDL_FreeSurface(whole);
  return bpp;
}

}  // namespace

std::expected<void, std::string> decodePixelBands(std::span<const unsigned char> bytes, int rows,
                                                  const std::function<void(const Pixels& band, int y0)>& fn) {
  auto done = bands(bytes, rows, nullptr, fn);
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<int, std::string> decodeIndexBands(std::span<const unsigned char> bytes, int rows,
                                                 std::array<uint8_t, 1024>& palette,
                                                 const std::function<void(const Pixels& band, int y0)>& fn) {
  return bands(bytes, rows, &palette, fn);
}

std::expected<Pixels, std::string> decodePixelsAs(std::span<const unsigned char> bytes, std::string_view format) {
  return decode(bytes, format);
}

std::expected<void, std::string> encodePixelsPNG(const Pixels& p,
                                                 const std::function<bool(std::span<const uint8_t>)>& sink) {
  if (p.w <= 0 || p.h <= 0 || p.rgba.size() != size_t(p.w) * size_t(p.h) * 4)
    return std::unexpected(std::string("engine: encode: empty image"));
  // The surface only borrows the pixels; the encoder reads, never writes them.
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(p.rgba.data()), p.w, p.h, 32, p.w * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (!surf) return std::unexpected(std::string("engine: encode: ") + SDL_GetError());
  SinkWriter w{&sink};
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    SDL_FreeSurface(surf);
    return std::unexpected(std::string("engine: encode: ") + SDL_GetError());
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = swSize;
  rw->seek = swSeek;
  rw->read = writeOnlyRead;
  rw->write = swWrite;
  rw->close = freeRW;
  rw->hidden.unknown.data1 = &w;
  const int rc = IMG_SavePNG_RW(surf, rw, 1);
  SDL_FreeSurface(surf);
  if (w.failed) return std::unexpected(std::string("engine: encode: the bytes were not taken"));
  if (rc != 0) return std::unexpected(std::string("engine: encode: ") + IMG_GetError());
  return {};
}

std::expected<std::vector<uint8_t>, std::string> encodePixelsPNG(const Pixels& p) {
  std::vector<uint8_t> out;
  const auto made = encodePixelsPNG(p, [&](std::span<const uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
    return true;
  });
  if (!made) return std::unexpected(made.error());
  return out;
}

void blendFillRGBA(uint8_t* px, size_t n, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  typedef uint8_t u8x16 __attribute__((vector_size(16)));
  typedef uint16_t u16x16 __attribute__((vector_size(32)));
  const unsigned inva = 255u - a;
  const uint8_t pre[4] = {uint8_t(r * a / 255), uint8_t(g * a / 255), uint8_t(b * a / 255), a};
  u8x16 add;
  for (int i = 0; i < 16; i++) add[i] = pre[i % 4];
  // Sixteen bytes at a time: (x + 1 + (x >> 8)) >> 8 is ⌊x / 255⌋ for every
  // product of two bytes.
  const u16x16 by = u16x16{} + uint16_t(inva), one = u16x16{} + 1;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    u8x16 v;
    std::memcpy(&v, px + i, 16);
    const u16x16 x = __builtin_convertvector(v, u16x16) * by;
    v = __builtin_convertvector((x + one + (x >> 8)) >> 8, u8x16) + add;
    std::memcpy(px + i, &v, 16);
  }
  for (; i < n; i++) px[i] = uint8_t(inva * px[i] / 255 + pre[i % 4]);
}

namespace {

// One axis of SDL's filtered stretch of n texels over m pixels: for each
// pixel, the first of the two texels it mixes and the second's weight in
// 128ths. Positions are 16.16 fixed point from the first pixel's centre;
// pixels before the first texel's centre take it alone, and those past the
// last but one take the last.
struct linearAxis {
  std::vector<int> at, frac;
};

void linearSteps(int n, int m, int from, int to, linearAxis& a) { linearStretchAxis(n, m, from, to, a.at, a.frac); }

void stretchPart(const uint8_t* src, int sw, int sh, size_t pitch, int dw, int dh, int x0, int y0, int x1, int y1,
                 uint8_t* out) {
  thread_local linearAxis ax, ay;
  linearSteps(sw, dw, x0, x1, ax);
  linearSteps(sh, dh, y0, y1, ay);
  const int w = x1 - x0;
  for (int j = 0; j < y1 - y0; j++) {
    // Down the column first, in 128ths kept whole, then across, in 16384ths.
    const uint8_t* r0 = src + size_t(ay.at[size_t(j)]) * pitch;
    const uint8_t* r1 = r0 + pitch;
    const int fh = ay.frac[size_t(j)], gh = 128 - fh;
    uint8_t* o = out + size_t(j) * w * 4;
    for (int i = 0; i < w; i++) {
      const size_t c = size_t(ax.at[size_t(i)]) * 4;
      const int fw = ax.frac[size_t(i)], gw = 128 - fw;
      for (int k = 0; k < 4; k++) {
        const int left = gh * r0[c + k] + fh * r1[c + k], right = gh * r0[c + 4 + k] + fh * r1[c + 4 + k];
        o[size_t(i) * 4 + k] = uint8_t((gw * left + fw * right) >> 14);
      }
    }
  }
}

// Whether stretchPart gives SDL's own stretch here: a picture of varied
// texels over a size that is no multiple of it, compared once.
bool stretchMatchesSDL() {
  static const bool same = [] {
    constexpr int sw = 13, sh = 7, dw = 61, dh = 37;
    SDL_Surface* a = SDL_CreateRGBSurfaceWithFormat(0, sw, sh, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* b = SDL_CreateRGBSurfaceWithFormat(0, dw, dh, 32, SDL_PIXELFORMAT_RGBA32);
    bool ok = a && b;
    if (ok) {
      auto* p = static_cast<uint8_t*>(a->pixels);
      for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw * 4; x++) p[size_t(y) * size_t(a->pitch) + size_t(x)] = uint8_t((x * 97 + y * 61) * 37);
      SDL_Rect sr{0, 0, sw, sh}, dr{0, 0, dw, dh};
      ok = SDL_SoftStretchLinear(a, &sr, b, &dr) == 0;
      std::vector<uint8_t> mine(size_t(dw) * dh * 4);
      stretchPart(p, sw, sh, size_t(a->pitch), dw, dh, 0, 0, dw, dh, mine.data());
      for (int y = 0; ok && y < dh; y++)
        ok = std::memcmp(mine.data() + size_t(y) * dw * 4,
                         static_cast<uint8_t*>(b->pixels) + size_t(y) * size_t(b->pitch), size_t(dw) * 4) == 0;
    }
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    return ok;
  }();
  return same;
}

}  // namespace

void linearStretchAxis(int n, int m, int from, int to, std::vector<int>& ats, std::vector<int>& fracs) {
  const int64_t step = (int64_t(n) << 16) / m;
  const int64_t first = ((step * 32768 + 32768) >> 16) - 32768;
  ats.resize(size_t(to - from));
  fracs.resize(size_t(to - from));
  for (int i = from; i < to; i++) {
    const int64_t fp = first + step * i;
    int at = 0, frac = 0;
    if (fp >= 0) {
      at = int(fp >> 16), frac = int((fp >> 9) & 127);
      if (at > n - 2) at = n - 2, frac = 128;
    }
    ats[size_t(i - from)] = at, fracs[size_t(i - from)] = frac;
  }
}

bool linearStretchLikeSDL() { return stretchMatchesSDL(); }

bool stretchLinearRGBA(const uint8_t* src, int sw, int sh, size_t pitch, int dw, int dh, int x0, int y0, int x1,
                       int y1, uint8_t* out) {
  if (sw < 2 || sh < 2 || dw <= 0 || dh <= 0 || x0 < 0 || y0 < 0 || x1 > dw || y1 > dh || x0 >= x1 || y0 >= y1)
    return false;
  if (!stretchMatchesSDL()) return false;
  stretchPart(src, sw, sh, pitch, dw, dh, x0, y0, x1, y1, out);
  return true;
}

}  // namespace qm::engine
