#include "internal/desk/map/install.h"

#include "internal/desk/map/areamini.h"
#include "internal/desk/map/primitives.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installMapDrawing() {
  mapDraw.hpColour = [](double frac) { return hpColour(frac); };
  mapDraw.strokeDiamond = [](Image& dst, double cx, double cy, double w, double h, double lineW, RGBA c) {
    strokeDiamond(dst, c, cx, cy, w, h, lineW);
  };

  // The overview maps. The world map counts as a big window beside the
  // other rooms' ones, whichever room sets its slot first.
  playHook.drawAreaMini = drawAreaMini;
  playHook.areaMiniCovers = [](playScene& s, int x, int y) { return s.g && areaMiniCovers(s, *s.g, x, y); };
  playHook.areaMiniRect = areaMiniRect;
  playHook.openWorldMap = openWorldMap;
  playHook.updateWorldMap = updateWorldMap;
  playHook.drawWorldMap = drawWorldMap;
  auto wmOpen = [](playScene& s) { return s.wm && s.wm->open; };
  playHook.worldMapOpen = wmOpen;
  for (sceneTest* t : {&playHook.bigWindowOpen, &playHook.eventsHidden})
    *t = [wmOpen, before = *t](playScene& s) { return wmOpen(s) || slot(before, s); };
}

}  // namespace qm::desk
