#include "engine/pixels.h"

#include <climits>
#include <cstring>
#include <string_view>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

namespace qm::engine {

namespace {

// format empty: whatever format the image library finds in the bytes. (Its
// typed loading would not do for a format: the type only names the formats
// without a signature, and the others are still found by their signatures.)
std::expected<Pixels, std::string> decode(std::span<const unsigned char> bytes, std::string_view format) {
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
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (!conv) return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  Pixels p;
  p.w = conv->w;
  p.h = conv->h;
  p.rgba.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h) * 4);
  SDL_LockSurface(conv);
  const auto* src = static_cast<const uint8_t*>(conv->pixels);
  const size_t row = static_cast<size_t>(p.w) * 4;
  for (int y = 0; y < p.h; ++y) std::memcpy(p.rgba.data() + row * y, src + static_cast<size_t>(conv->pitch) * y, row);
  SDL_UnlockSurface(conv);
  SDL_FreeSurface(conv);
  return p;
}

// An SDL_RWops that writes into a growing byte vector.
struct VecWriter {
  std::vector<uint8_t>* out;
  size_t pos = 0;
};

Sint64 vwSize(SDL_RWops* rw) { return Sint64(static_cast<VecWriter*>(rw->hidden.unknown.data1)->out->size()); }
Sint64 vwSeek(SDL_RWops* rw, Sint64 off, int whence) {
  auto* w = static_cast<VecWriter*>(rw->hidden.unknown.data1);
  Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? Sint64(w->pos) : Sint64(w->out->size());
  const Sint64 np = base + off;
  if (np < 0) return -1;
  w->pos = size_t(np);
  return np;
}
size_t vwRead(SDL_RWops*, void*, size_t, size_t) { return 0; }
size_t vwWrite(SDL_RWops* rw, const void* p, size_t size, size_t n) {
  auto* w = static_cast<VecWriter*>(rw->hidden.unknown.data1);
  const size_t bytes = size * n;
  if (w->pos + bytes > w->out->size()) w->out->resize(w->pos + bytes);
  std::memcpy(w->out->data() + w->pos, p, bytes);
  w->pos += bytes;
  return n;
}
int vwClose(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

std::expected<Pixels, std::string> decodePixels(std::span<const unsigned char> bytes) { return decode(bytes, {}); }

std::expected<Pixels, std::string> decodePixelsAs(std::span<const unsigned char> bytes, std::string_view format) {
  return decode(bytes, format);
}

std::expected<std::vector<uint8_t>, std::string> encodePixelsPNG(const Pixels& p) {
  if (p.w <= 0 || p.h <= 0 || p.rgba.size() != size_t(p.w) * size_t(p.h) * 4)
    return std::unexpected(std::string("engine: encode: empty image"));
  // The surface only borrows the pixels; the encoder reads, never writes them.
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(p.rgba.data()), p.w, p.h, 32, p.w * 4,
                                                         SDL_PIXELFORMAT_RGBA32);
  if (!surf) return std::unexpected(std::string("engine: encode: ") + SDL_GetError());
  std::vector<uint8_t> out;
  VecWriter w{&out};
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    SDL_FreeSurface(surf);
    return std::unexpected(std::string("engine: encode: ") + SDL_GetError());
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = vwSize;
  rw->seek = vwSeek;
  rw->read = vwRead;
  rw->write = vwWrite;
  rw->close = vwClose;
  rw->hidden.unknown.data1 = &w;
  const int rc = IMG_SavePNG_RW(surf, rw, 1);
  SDL_FreeSurface(surf);
  if (rc != 0) return std::unexpected(std::string("engine: encode: ") + IMG_GetError());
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

}  // namespace qm::engine
