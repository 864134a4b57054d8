// Rewriting an image's pixels in place, for a picture made anew every frame
// (the map's fog layer) without making a new texture each time; copying an
// opaque picture without blending it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/image.h"

namespace qm::engine {

// Replaces the pixels of img's bounds from straight RGBA bytes, row after row
// (width·height·4 bytes; fewer change nothing). Sub-images and copies that
// share the pixels see the change. The bytes are kept for the engine to
// stretch the picture as it blends it.
void rewritePixels(Image& img, std::span<const uint8_t> rgba);

// Draws src unscaled with its top-left at (x, y) (root coordinates), its
// pixels replacing those under them, alpha and all: for a picture without
// a transparent or translucent pixel the same as drawImage, without the
// blending work.
void copyOpaque(Image& dst, const Image& src, double x, double y);

// The rectangle of the root image whose pixels img shares (empty for a null
// image): how far a sub-image's target reaches beyond its bounds.
IntRect rootBounds(const Image& img);

}  // namespace qm::engine
