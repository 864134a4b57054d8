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

}  // namespace

std::expected<Pixels, std::string> decodePixels(std::span<const unsigned char> bytes) { return decode(bytes, {}); }

std::expected<Pixels, std::string> decodePixelsAs(std::span<const unsigned char> bytes, std::string_view format) {
  return decode(bytes, format);
}

}  // namespace qm::engine
