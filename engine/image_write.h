// Rewriting an image's pixels in place, for a picture made anew every frame
// (the map's fog layer) without making a new texture each time.
#pragma once

#include <cstdint>
#include <span>

#include "engine/image.h"

namespace qm::engine {

// Replaces the pixels of img's bounds from straight RGBA bytes, row after row
// (width·height·4 bytes; fewer change nothing). Sub-images and copies that
// share the pixels see the change.
void rewritePixels(Image& img, std::span<const uint8_t> rgba);

}  // namespace qm::engine
