// The painting surface of a ground tile. A flat canvas (75 × 75) wraps every
// write, so a feature that reaches past an edge continues on the opposite
// one; an isometric canvas (112 × 56) writes only inside its diamond and
// draws each feature at every anchor of its drawn flat point.
#pragma once

#include <utility>
#include <vector>

#include "internal/desk/terrain/terrain.h"

namespace qm::terrain {

struct canvas {
  bool iso;
  engine::Pixels img;  // starts fully transparent
  explicit canvas(bool isoMode);

  // One opaque pixel: wrapped into 0..74 (flat), or only inside the diamond (iso).
  void set(int x, int y, rgb c);
  // Where a drawn flat point (u, v) is painted: itself, or its anchors.
  std::vector<std::pair<int, int>> at(int u, int v) const;
  // Every pixel the dithered ramp colour of the detail noise.
  void base(const fbm& f, const ramp& rp);
  // Horizontal strokes of 3 to 6 px, and grass blades, from g's draws.
  void strokes(randGen& g, int count, const ramp& rp);
  void blades(randGen& g, int count, rgb light, rgb dark);
  // A shaded stone of radii rx, ry with an outline ring, centred on (cx, cy).
  void stone(int cx, int cy, int rx, int ry);
  // Four petals around a centre pixel.
  void flower(int x, int y, rgb petal, rgb centre);
  // count features, each an xy draw handed to f.
  template <class F>
  void each(randGen& g, int count, F f) {
    for (int i = 0; i < count; i++) {
      int u = g.upTo(74), v = g.upTo(74);
      f(u, v);
    }
  }
};

}  // namespace qm::terrain
