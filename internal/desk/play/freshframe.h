// The memory of a world's first map frame, made resident before it.
#pragma once

#include <cstddef>

#include "engine/fresh.h"

namespace qm::desk {

// As a world is entered, for a w × h window: the first map frame makes the
// flat ground's chunk pictures of the whole view, the chrome's iron and the
// first glyph pages, a few hundred kilobytes each and some 15 MB at 1600 ×
// 900; their memory is made resident aside meanwhile
// (engine::prepareFreshPictures), with room to spare for the chunks that
// reach past the view's edges.
inline void prepareFirstMapFrame(int w, int h) {
  if (w <= 0 || h <= 0) return;
  engine::prepareFreshPictures(size_t(w) * size_t(h) * 4 * 7 / 2);
}

}  // namespace qm::desk
