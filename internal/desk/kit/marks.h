// Small marks of the play scene's chrome that table rows and panels share:
// the attention wash, the fold marker of a section and the upgrade arrow.
#pragma once

#include "internal/desk/kit/kit.h"

namespace qm::desk {

inline constexpr RGBA attnWash{44, 36, 10, 46};
inline constexpr RGBA attnBar{246, 200, 58, 255};

// The attention wash over the rectangle with a 3-pixel accent bar at its left edge.
void attnWashBar(Image& dst, double x, double y, double w, double h);
// A section's fold marker: folded, a gold triangle pointing right (5 columns,
// at most 9 high) from 2 pixels right of x; open, a caret one pixel below y.
void drawFoldMark(Image& dst, bool folded, double x, double y);
// A small upward arrow 11 pixels high: a 6-row triangle 11 wide at its base
// and a 5 × 5 stem below it.
void drawUpArrow(Image& dst, RGBA c, double x, double y);

}  // namespace qm::desk
