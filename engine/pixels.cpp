#include "engine/pixels.h"

#include <climits>
#include <cstring>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

namespace qm::engine {

std::expected<Pixels, std::string> decodePixels(std::span<const unsigned char> bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::unexpected(std::string("engine: decode: too many bytes"));
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::unexpected(std::string("engine: decode: ") + SDL_GetError());
  SDL_Surface* raw = IMG_Load_RW(rw, 1);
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

}  // namespace qm::engine
