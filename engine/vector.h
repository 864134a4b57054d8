// Vector shapes: paths of lines and quadratic curves, filled (non-zero or
// even-odd rule) or stroked, flattened and cut into triangles on the CPU. With anti-aliasing
// the edges get a fringe one device pixel wide that fades to transparent.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/image.h"

namespace qm::engine {

class Path {
 public:
  void moveTo(float x, float y);
  void lineTo(float x, float y);
  void quadTo(float cx, float cy, float x, float y);
  // A circle arc around (cx, cy) from angle a0 to a1 (radians, clockwise on screen).
  void arc(float cx, float cy, float r, float a0, float a1);
  void close();
  bool empty() const { return subpaths_.empty(); }

  struct Point { float x, y; };
  struct Subpath { std::vector<Point> pts; bool closed = false; };
  // The path as polylines, curves flattened to within a quarter pixel.
  const std::vector<Subpath>& subpaths() const { return subpaths_; }

 private:
  std::vector<Subpath> subpaths_;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeOptions {
  float width = 1;  // any fraction; a hairline below 1 px fades rather than vanishes
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  float miterLimit = 10;
};

void fillPath(Image& dst, const Path& p, Color c, bool antialias);
// The same with the even-odd rule: a point is filled when a ray from it
// crosses the outlines an odd number of times, so an outline inside another
// cuts a hole whatever its direction.
void fillPathEvenOdd(Image& dst, const Path& p, Color c, bool antialias);
void strokePath(Image& dst, const Path& p, const StrokeOptions& so, Color c, bool antialias);
// The alpha fillPathEvenOdd(dst, p, {0, 0, 0, a}, true) leaves in a clear
// picture on the software renderer, within box (root pixels; what lies
// outside it is clipped): box.width() × box.height() bytes, row by row,
// worked out on the processor by the renderer's own rules, with no drawing
// and no read back. False: it cannot be worked out so (another renderer, or
// a rectangle SDL fills by other rules); draw and read it back then.
bool evenOddCoverage(const Path& p, uint8_t a, const IntRect& box, std::vector<uint8_t>& out);

// Shorthands over the two above, in the target's pixels.
void fillRectV(Image& dst, float x, float y, float w, float h, Color c, bool antialias);
void strokeRectV(Image& dst, float x, float y, float w, float h, float strokeW, Color c, bool antialias);
void fillCircle(Image& dst, float cx, float cy, float r, Color c, bool antialias);
void strokeLine(Image& dst, float x0, float y0, float x1, float y1, float w, Color c, bool antialias);

// A stroke cut into triangles once and drawn many times, moved and in any
// colour, for the price of copying its corners: for a shape that repeats all
// over a frame. Each corner keeps the coverage (0 to 1) the anti-aliasing
// gave it, which a draw multiplies into the colour's alpha.
class Mesh {
 public:
  bool empty() const { return ix_.empty(); }
  // What strokePath(p, so, antialias) would draw with its origin at (0, 0).
  void stroke(const Path& p, const StrokeOptions& so, bool antialias);
  // Draws the shape with its origin at (dx, dy), in the target's pixels: the
  // same triangles strokePath gives for the path moved by (dx, dy), up to
  // float rounding. A copy wholly outside the target is not sent at all.
  void draw(Image& dst, float dx, float dy, Color c) const;

 private:
  // A corner as the renderer takes it (laid out as SDL_Vertex).
  struct Corner {
    float x, y;
    uint8_t r, g, b, a;
    float u, v;
  };
  // On the software renderer: a copy of the shape's tile in colour c; false
  // when it has none and cannot get one (draw the triangles then).
  bool drawTiled(Image& dst, float dx, float dy, Color c) const;
  // The corners in colour c, first in staged_ from now on.
  const std::vector<Corner>& stagedFor(Color c) const;
  uint64_t serial_ = 0;  // names this shape in the tile cache; a new one at each stroke
  // The tile's place and size with the shape at offset (0, 0): the corners'
  // extent on the whole pixels the renderer moves them to.
  float tileX_ = 0, tileY_ = 0;
  int tileW_ = 0, tileH_ = 0;
  // The tiles of the colours last drawn in, each by a hash of its colour
  // (the handle of the tile cache, detail::TileHandle): a repeat finds its
  // tile without the cache's key. Stamp 0: none.
  struct KeptTile {
    Color c;
    uint32_t slot = 0;
    uint64_t stamp = 0;
  };
  static constexpr size_t keptTiles = 16;  // a person's clothes come in 8 colours
  mutable KeptTile kept_[keptTiles] = {};
  std::vector<Path::Point> pts_;
  std::vector<uint16_t> level_;  // per corner, an index into levels_
  std::vector<float> levels_;    // the distinct coverages (a stroke has two)
  std::vector<int> ix_;
  float x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // the corners' extent
  // The corners in the colours of the last draws: a draw in one of them
  // only moves its corners.
  struct Staged {
    Color c;
    std::vector<Corner> corners;
  };
  mutable std::vector<Staged> staged_;  // the most recently used first
};

}  // namespace qm::engine
