// The memory of a world's first map frame, made resident before it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/fresh.h"
#include "engine/text.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

// As a world is entered, for a w × h window: the first map frame makes the
// flat ground's chunk pictures of the whole view, the chrome's iron, the
// first glyph pages, a hundred-odd small pictures and a layer of the view's
// size, some 20 MB at 1600 × 900 with the renderer's queue it grows; their
// memory is made resident aside meanwhile (engine::prepareFreshPictures),
// with room to spare for the chunks that reach past the view's edges. The
// chrome's labels, figures and status lines are drawn first in that frame
// too, a hundred and forty-odd glyphs at 11 to 15 px for the most part: the
// letters of plain text at those sizes are rasterised aside meanwhile
// (engine::prepareGlyphs), the sizes most drawn first.
inline void prepareFirstMapFrame(int w, int h) {
  if (w <= 0 || h <= 0) return;
  engine::prepareFreshPictures(engine::freshPicturesFor(w, h));
  std::vector<engine::Face> faces;
  for (double size : {12, 11, 13, 14, 15}) faces.push_back(textFace(size * uk));
  std::string ascii;
  for (char c = ' '; c <= '~'; ++c) ascii += c;
  engine::prepareGlyphs(faces, ascii);
}

}  // namespace qm::desk
