// Fresh memory made resident ahead of a frame of many new pictures.
#pragma once

#include <cstddef>

namespace qm::engine {

// A frame that makes many new pictures at once (a world's first map frame:
// its ground chunks, the chrome's iron, the first glyph pages) spends much
// of its time in the first touch of their fresh memory. On the software
// renderer this has about bytes of memory made resident on a thread of its
// own now, for the pictures of the first frame drawn between
// freshPictures(true) and freshPictures(false) once it is ready (those of a
// few hundred kilobytes each; drawing never waits for it). The rest is
// given back at that frame's end, once its frame list has been sent. Nothing in the sanitizer build, whose
// allocator SDL's memory stays with. Asked again before that frame while
// memory for at least as many bytes is ready or being made so, it keeps it.
void prepareFreshPictures(size_t bytes);
void freshPictures(bool on);

// What a w × h window's first map frame asks for: two screens, room for
// its ground chunks that reach past the view's edges and the renderer's
// queue it grows (the tour's first map frame at 1280 × 720 takes some
// 2.1 MB, a played session's at 1600 × 900 some 15: beyond the region its
// pictures touch fresh memory). It is resident for as long as the player
// chooses a world. 0 without a window.
inline size_t freshPicturesFor(int w, int h) { return w > 0 && h > 0 ? size_t(w) * size_t(h) * 4 * 2 : 0; }

}  // namespace qm::engine
