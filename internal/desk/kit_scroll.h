// The scroll bar a pane draws at its right edge.
#pragma once

#include "internal/desk/kit.h"

namespace qm::desk {

// A 6 px thumb at the right edge of r showing which part of contentH the
// view of viewH at offset covers; nothing when everything fits.
void drawPaneScrollBar(Image& dst, rect r, double contentH, double viewH, double offset);

}  // namespace qm::desk
