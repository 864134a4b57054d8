// Runs of copies: thousands of copies of a few pictures drawn in one call
// (the map's ground), each picture worked out once for the run.
#pragma once

#include <span>

#include "engine/image.h"

namespace qm::engine {

// One copy of a run: a picture (null, or a null image: nothing drawn) and
// where its top-left lands once scaled.
struct PlacedImage {
  const Image* src = nullptr;
  double x = 0, y = 0;
};

// Draws each copy of run into dst in turn, untinted, scaled by k both ways
// and then moved by its (x, y): the pixels, in the order, of drawImage
// called for each with a geoM scaled by k and translated by (x, y) and the
// filter and blend given, at a fraction of the cost per copy.
void drawImages(Image& dst, std::span<const PlacedImage> run, double k, Filter filter = Filter::linear,
                Blend blend = Blend::normal);

}  // namespace qm::engine
