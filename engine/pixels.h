// Pictures decoded into plain memory, for work that must stay off the UI
// thread: no renderer, no texture. An Image is made from the result on the
// UI thread with Image::fromRGBA.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace qm::engine {

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // straight RGBA, 4 bytes a pixel, row after row
};

// Decodes PNG, GIF (first frame) or JPEG bytes. Safe on any thread once the
// engine is initialised. Fails with an "engine: decode: ..." text.
std::expected<Pixels, std::string> decodePixels(std::span<const unsigned char> bytes);

}  // namespace qm::engine
