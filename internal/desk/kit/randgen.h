// The project's seeded generator, shared with the terrain painter.
#pragma once

#include "internal/desk/terrain/randgen.h"

namespace qm::desk {
using terrain::randGen;
}  // namespace qm::desk
