// Shading the map outside a set of cell squares: paths of projected squares
// and rectangles of cells, filled with the even-odd rule so that each shape
// cuts a clear hole in a shade laid over the whole map.
#pragma once

#include <vector>

#include "engine/image.h"
#include "internal/desk/kit/kit.h"

namespace qm::engine {
class Path;
}

namespace qm::desk {

struct playScene;

// Appends the outline of the map rectangle (logical pixels, drawn at the UI scale).
void mapRectPath(engine::Path& p, rect mapR);
// Appends the square with corners (x ± r, y ± r) in cell coordinates,
// projected (a diamond in the isometric view).
void squarePath(const playScene& s, engine::Path& p, double x, double y, rect mapR, double r);
// Appends the quadrilateral of the cell rectangle [x0, x1] × [y0, y1] widened
// by half a cell on every side.
void rectPath(const playScene& s, engine::Path& p, rect mapR, int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// A shade kept as a picture while its path, colour and place repeat.
struct keptShade {
  std::vector<float> last;   // the last frame's path, colour and box
  std::vector<float> shown;  // what pic shows
  Image pic;                 // the pixels not in fills; empty when none
  int x = 0, y = 0;          // pic's top-left, root pixels
  std::vector<engine::IntRect> fills;  // root pixels wholly covered, filled in the shade's colour
  std::vector<float> next;   // scratch
};
// Fills p with the even-odd rule, anti-aliased, clipped to the map rectangle
// widened outward to whole pixels. With kept, a shade seen the same in two
// frames in a row is drawn once into a picture and copied while it stays so.
void fillEvenOdd(Image& dst, const engine::Path& p, RGBA c, rect mapR, keptShade* kept = nullptr);
// Off: kept shades are filled anew every frame, as before; for tests that compare.
void setKeptShades(bool on);
// Off: a kept shade's alpha is drawn in a picture and read back on every
// renderer, as before; for tests that compare.
void setShadeByRules(bool on);

}  // namespace qm::desk
