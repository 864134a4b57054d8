// Drawing marks of the console's account pages that other screens share.
#pragma once

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// A filled warning triangle, size wide at its base and 0.9 × size high, with
// an exclamation mark in colPanel.
void drawWarnTriangle(Image& dst, RGBA c, double x, double y, double size);

}  // namespace qm::desk
