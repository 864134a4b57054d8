#include "internal/desk/map/install.h"

#include "internal/desk/map/guards.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/primitives.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installMapDrawing() {
  mapDraw.hpColour = [](double frac) { return hpColour(frac); };
  mapDraw.strokeDiamond = [](Image& dst, double cx, double cy, double w, double h, double lineW, RGBA c) {
    strokeDiamond(dst, c, cx, cy, w, h, lineW);
  };
  // Troops on their way, the Ruined and the relation outlines.
  mapDraw.drawUnitRing = drawUnitRing;
  mapDraw.drawMarkerRing = drawMarkerRing;
  mapDraw.drawMarkerTop = drawMarkerTop;
  mapDraw.updateThreats = updateThreats;
  mapDraw.drawRuinedGuards = drawRuinedGuards;
  mapDraw.drawRelationOutlines = drawRelationOutlines;
  playHook.drawMarkerPanel = drawMarkerPanel;
  playHook.unitTrip = unitTrip;
  playHook.threatCastles = [](playScene& s) -> const std::map<int, bool>* { return &marksOf(s).threatCastles; };
}

}  // namespace qm::desk
