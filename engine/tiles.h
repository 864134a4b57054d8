// Shape tiles (tiles.cpp): anti-aliased shapes rasterised once into a cached
// texture and copied unscaled, on the software renderer. Engine-internal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sdl_internal.h"

namespace qm::engine::detail {

// A shape's tile, and the parts of it a copy sends (in the tile's pixels):
// the rectangles that hold every pixel with any alpha. A tile mostly clear
// holds its parts alone, side by side: the quads' texture corners say where.
struct ShapeTile {
  Image img;
  std::vector<IntRect> parts;
  // Per part, the four corners of its copy (quadIndexOrder) with the tile's
  // top-left at (0, 0): a copy only moves them.
  std::vector<SDL_Vertex> quads;
};

// The largest side of a shape's tile: a bigger shape is drawn as triangles,
// as it is seldom repeated.
constexpr int maxShapeTileSide = 512;
// Whether shapes go through tiles at all: the software renderer only, whose
// triangle filler is the slow part of a frame; a GPU fills triangles itself.
bool shapeTilesApply();
// Where a tile is kept in the cache, to find it again without its key: a
// shape drawn again and again keeps the handle of its tile. Each tile kept
// gets a stamp of its own, so a handle whose tile was dropped (its place
// since taken by another, or the cache emptied) finds nothing.
struct TileHandle {
  uint64_t stamp = 0;  // 0: none
  uint32_t slot = 0;
};
// The key a shape's tile is cached under and the whole-pixel box of its
// corners in root coordinates (the tile's top-left at x0, y0), with the
// tile's handle when it was found or made.
struct ShapeKey {
  std::string key;  // empty: none worked out
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  TileHandle tile;
};
// An untextured, blended triangle list of one straight colour (the alphas may
// differ) in dst's root coordinates, drawn as a copy of its cached tile.
// False: it is not such a list, or too big for a tile; draw it as triangles.
// With out, the key and box it was drawn under (left empty when none was
// worked out: the list lay outside the clip).
bool drawShapeTiled(ImageData& dst, const IntRect& clip, const SDL_Vertex* v, int nv, const int* idx, int ni,
                    ShapeKey* out = nullptr);
// Draws again the shape drawShapeTiled drew under k, as it drew it; false
// (nothing drawn) when its tile is no longer cached: draw the shape anew.
// k's handle is brought up to date.
bool drawKeptShape(ImageData& dst, const IntRect& clip, ShapeKey& k);
// The tile cached under key, or null (it is then made with addTile); with h,
// its handle.
const ShapeTile* findTile(std::string_view key, TileHandle* h = nullptr);
// The tile h was given for, or null when it is no longer cached (find it by
// its key then). A use as findTile's.
const ShapeTile* tileAt(const TileHandle& h);
// Rasterises the triangles (whole-pixel corners in the tile's own pixels,
// colour c with each corner's own alpha) into a w × h tile kept under key;
// null when it cannot be made. The cache is bounded: the least recently used
// tiles go first. With h, the new tile's handle.
const ShapeTile* addTile(std::string_view key, const SDL_Vertex* v, int nv, const int* idx, int ni, int w, int h,
                         Color c, TileHandle* handle = nullptr);
// The alpha SDL's software renderer leaves in a clear target when it fills
// the blended, untextured triangle list (corners in the target's pixels, as
// the engine sends them), worked out on the processor by the renderer's own
// rules: the w × h pixels at (ox, oy) of the target, each alpha at
// alpha[(y * w + x) * step], which must be clear. With rects, the upright
// rectangles SDL makes of pairs of triangles are filled as SDL fills them;
// without, a list with one stays SDL's own. False: SDL's own fill is needed.
// Touches nothing but alpha: any thread may call it.
bool coverLikeSdl(uint8_t* alpha, size_t step, int w, int h, int ox, int oy, const SDL_Vertex* v, int nv,
                  const int* idx, int ni, bool rects);
// Copies a tile unscaled with its top-left at (x, y), whole pixels, source over.
void copyTile(ImageData& dst, const IntRect& clip, const ShapeTile& tile, float x, float y);

}  // namespace qm::engine::detail
