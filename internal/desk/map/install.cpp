#include "internal/desk/map/install.h"

#include "internal/desk/map/primitives.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installMapDrawing() {
  mapDraw.hpColour = [](double frac) { return hpColour(frac); };
  mapDraw.strokeDiamond = [](Image& dst, double cx, double cy, double w, double h, double lineW, RGBA c) {
    strokeDiamond(dst, c, cx, cy, w, h, lineW);
  };
}

}  // namespace qm::desk
