#include "engine/gif.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace qm::engine {

namespace {

// Skips a run of data sub-blocks from i; false when they run past the end.
bool skipBlocks(std::span<const unsigned char> b, size_t& i) {
  while (i < b.size()) {
    const size_t n = b[i++];
    if (n == 0) return true;
    i += n;
  }
  return false;
}

}  // namespace

std::expected<GifShape, std::string> gifShape(std::span<const unsigned char> b) {
  if (b.size() < 13 || (std::memcmp(b.data(), "GIF87a", 6) != 0 && std::memcmp(b.data(), "GIF89a", 6) != 0))
    return std::unexpected(std::string("engine: gif: not a GIF"));
  GifShape s;
  s.w = b[6] | (b[7] << 8);
  s.h = b[8] | (b[9] << 8);
  size_t i = 13;
  if (b[10] & 0x80) i += 3u * (2u << (b[10] & 7));
  while (i < b.size()) {
    const unsigned char kind = b[i++];
    if (kind == 0x3B) return s;  // trailer
    if (kind == 0x21) {          // extension: label, then sub-blocks
      if (++i > b.size() || !skipBlocks(b, i)) break;
      continue;
    }
    if (kind != 0x2C || i + 9 > b.size()) break;
    // The image's left, top, width and height.
    s.w = std::max(s.w, (b[i] | (b[i + 1] << 8)) + (b[i + 4] | (b[i + 5] << 8)));
    s.h = std::max(s.h, (b[i + 2] | (b[i + 3] << 8)) + (b[i + 6] | (b[i + 7] << 8)));
    const unsigned char flags = b[i + 8];
    i += 9;
    if (flags & 0x80) i += 3u * (2u << (flags & 7));
    if (++i > b.size() || !skipBlocks(b, i)) break;  // LZW minimum code size, then the data
    ++s.frames;
  }
  // A file cut after its last whole image still shows those images.
  if (s.frames > 0) return s;
  return std::unexpected(std::string("engine: gif: the blocks do not read"));
}

std::expected<std::vector<GifFrame>, std::string> decodeGifFrames(std::span<const unsigned char> bytes,
                                                                  size_t maxFrames, size_t maxBytes) {
  auto shape = gifShape(bytes);
  if (!shape) return std::unexpected(shape.error());
  if (shape->frames > maxFrames)
    return std::unexpected(fmt::format("engine: gif: {} frames, more than {}", shape->frames, maxFrames));
  const size_t side = static_cast<size_t>(std::max(shape->w, 1)) * static_cast<size_t>(std::max(shape->h, 1));
  if (side * 4 * shape->frames > maxBytes)
    return std::unexpected(fmt::format("engine: gif: its frames would take more than {} bytes", maxBytes));
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::unexpected(std::string("engine: gif: ") + SDL_GetError());
  IMG_Animation* anim = IMG_LoadAnimationTyped_RW(rw, 1, "GIF");
  if (!anim) return std::unexpected(std::string("engine: gif: ") + IMG_GetError());
  // The decoder's own frames must keep to what the blocks said before any
  // is converted and copied.
  size_t total = 0;
  bool fits = anim->count >= 0 && static_cast<size_t>(anim->count) <= maxFrames;
  for (int f = 0; fits && f < anim->count; ++f) {
    const SDL_Surface* s = anim->frames[f];
    fits = s && s->w >= 0 && s->h >= 0 && s->w <= std::max(shape->w, 1) && s->h <= std::max(shape->h, 1);
    total += fits ? static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4 : 0;
    fits = fits && total <= maxBytes;
  }
  if (!fits) {
    IMG_FreeAnimation(anim);
    return std::unexpected(fmt::format("engine: gif: its decoded frames are larger than its blocks say or take more than {} bytes", maxBytes));
  }
  std::vector<GifFrame> out;
  for (int f = 0; f < anim->count; ++f) {
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(anim->frames[f], SDL_PIXELFORMAT_RGBA32, 0);
    if (!conv) continue;
    GifFrame g;
    g.w = conv->w;
    g.h = conv->h;
    g.delayMs = anim->delays ? anim->delays[f] : 0;
    g.rgba.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h) * 4);
    SDL_LockSurface(conv);
    for (int y = 0; y < g.h; ++y)
      std::memcpy(g.rgba.data() + static_cast<size_t>(y) * g.w * 4,
                  static_cast<const uint8_t*>(conv->pixels) + static_cast<size_t>(y) * conv->pitch,
                  static_cast<size_t>(g.w) * 4);
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    out.push_back(std::move(g));
  }
  IMG_FreeAnimation(anim);
  if (out.empty()) return std::unexpected(std::string("engine: gif: no frame"));
  return out;
}

}  // namespace qm::engine
