// Small pictures packed into a few shared pages: on a GPU renderer each
// texture is a draw call of its own, and a view of thousands of small
// pictures (the map's ground cells, each a picture of its neighbourhood)
// that switch texture from one cell to the next costs as many calls, where
// pictures of one page drawn one after another go to the renderer as one.
// Each picture is a sub-image of its page with its edge texels repeated a
// texel around it, so that a filtered draw samples what a texture of its
// own would give at its edges. On the software renderer, whose kept
// stretched copies are per source picture, a picture stays a texture of
// its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/image.h"

namespace qm::engine {

struct PackedPage;  // packed.cpp

class PictureSheet {
 public:
  // Pages of pageW × pageH (at most the renderer's largest texture).
  PictureSheet(int pageW, int pageH);
  ~PictureSheet();
  PictureSheet(const PictureSheet&) = delete;
  PictureSheet& operator=(const PictureSheet&) = delete;

  // The w × h picture of straight RGBA bytes (w·h·4, row after row) as a
  // sub-image of a page, or as an image of its own where packing does not
  // pay (the software renderer, a picture too large for a page); null where
  // Image::fromRGBA gives null. Made while a frame is listed, its pixels go
  // up when the list is sent, with the frame's other new pictures.
  Image add(int w, int h, std::span<const uint8_t> rgba);
  // Pages made so far.
  int pages() const { return pagesMade_; }
  // Lets go of the page that would get the next pictures: it lives on only
  // in the pictures already on it, and the next picture starts a new page.
  void closePage() { open_.reset(); }

 private:
  int pageW_, pageH_;
  std::shared_ptr<PackedPage> open_;  // the page that gets the next pictures
  int pagesMade_ = 0;
};

// Whether pictures are packed on this renderer.
bool picturesPacked();

namespace testing {
// 1: pictures are packed on any renderer (the software one too, so that
// headless tests compare packed and unpacked drawing); 0: never; -1: on a
// GPU renderer only, the default.
void setPackedPictures(int mode);
}  // namespace testing

}  // namespace qm::engine
