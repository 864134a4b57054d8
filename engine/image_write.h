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

// On the software renderer, the engine keeps img's pixels (a root image of
// one texture) in memory as they are drawn: the draws into it that the engine
// blends itself are blended there and only what they changed is uploaded, and
// a draw of it later in the same frame (a light map multiplied over the
// screen) is blended by the engine from them; a rewrite from bytes keeps
// them too, whatever the picture's size (a layer stretched over the screen).
// Its size in memory more.
void keepDrawnPixels(Image& img);

// The same for the stretched copies the engine keeps of img (a picture drawn
// filtered at another size again and again, the town's world over the whole
// screen): their pixels kept whatever their size, their copies are blended by
// the engine in the frame's runs.
void keepScaledPixels(Image& img);

// The rectangle of the root image whose pixels img shares (empty for a null
// image): how far a sub-image's target reaches beyond its bounds.
IntRect rootBounds(const Image& img);

}  // namespace qm::engine
