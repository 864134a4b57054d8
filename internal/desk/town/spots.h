// The town's build spots over the view: the free spot under a point, their
// dashed outlines (an edge that two spots share is drawn once, in the style of
// the higher of the two) with a hammer marker on each free spot, and the drawn
// well that stands in for a missing well picture.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/auth/mailbox.h"
#include "engine/image.h"
#include "internal/desk/town/layout.h"

namespace qm::desk {

// The index in spots of the first spot whose outline holds the canvas point
// (even-odd rule), −1 when none does or without a town. Locked spots are
// never returned.
int spotAt(const auth::ExcursionTown* town, double x, double y);

// Canvas to screen (device pixels).
using ctyMap = std::function<double(double)>;

// One piece of outline in one style, in screen points.
struct spotRun {
  std::vector<ctyPt> pts;
  int rank = 0;  // 0 locked, 1 free, 2 the selected free spot
};

// The runs drawSpots draws, sorted by rank: every shared edge once, at its
// highest rank. zones is "none", "buildable" or empty (all).
std::vector<spotRun> spotRuns(const auth::ExcursionTown& town, const std::string& zones, int spot, const ctyMap& X,
                              const ctyMap& Y);

// Outlines and markers at zoom z; nothing without a town, while busy or with
// the zones hidden.
void drawSpots(engine::Image& dst, const auth::ExcursionTown* town, bool busy, const std::string& zones, int spot,
               double z, const ctyMap& X, const ctyMap& Y);

// The art of a picture: its image and the bounds of the pixels with alpha
// above 12 (minX > maxX when there is none).
ctyArt artFromRGBA(const ctyPic& pic);
// The well painted from shapes, 120 × 130.
ctyPic drawWell();
// drawWell's art, made on the first call (UI thread only) and kept.
const ctyArt& wellArt();

}  // namespace qm::desk
