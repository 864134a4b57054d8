#include "internal/desk/map/install.h"

#include "internal/desk/map/fog.h"
#include "internal/desk/map/ground_files.h"
#include "internal/desk/map/isopass.h"
#include "internal/desk/map/primitives.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/map/guards.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/map/areamini.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {

void installMapDrawing() {
  mapDraw.hpColour = [](double frac) { return hpColour(frac); };
  mapDraw.strokeDiamond = [](Image& dst, double cx, double cy, double w, double h, double lineW, RGBA c) {
    strokeDiamond(dst, c, cx, cy, w, h, lineW);
  };
  // The look's ground: the strips it read (none without the Beta pack), the
  // ready tiles, and the terrain art fetched again by the next pass.
  mapDraw.useGround = [](const std::map<std::string, Image>& strips) {
    std::map<terrain::Kind, terrain::Pic> pics;
    for (terrain::Kind k = 0; k < 4; k++)
      if (auto it = strips.find(terrain::kindWord(k)); it != strips.end() && it->second) {
        engine::Pixels px{it->second.width(), it->second.height(), it->second.readPixels()};
        pics[k] = std::make_shared<const engine::Pixels>(std::move(px));
      }
    terrain::UseGround(std::move(pics));
  };
  mapDraw.useGroundTiles = installGroundTiles;
  mapDraw.reloadTerrain = [] { forgetTerrainArt(); };
  mapDraw.leaveWorld = forgetTerrainPictures;
  mapDraw.prepareGround = prepareTerrain;
  mapDraw.prepareFog = prepareFogShades;
  mapDraw.drawTerrain = drawTerrain;
  mapDraw.drawMapIso = drawMapIso;
  mapDraw.drawFog = drawFog;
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

  // The overview maps. The world map counts as a big window beside the
  // other rooms' ones, whichever room sets its slot first.
  playHook.drawAreaMini = drawAreaMini;
  playHook.areaMiniCovers = [](playScene& s, int x, int y) { return s.g && areaMiniCovers(s, *s.g, x, y); };
  playHook.areaMiniRect = areaMiniRect;
  playHook.openWorldMap = openWorldMap;
  playHook.closeWorldMap = closeWorldMap;
  playHook.updateWorldMap = updateWorldMap;
  playHook.drawWorldMap = drawWorldMap;
  auto wmOpen = [](playScene& s) { return s.wm && s.wm->open; };
  playHook.worldMapOpen = wmOpen;
  // The phone hands touches inside the window's map area to the window.
  playHook.worldMapInner = [](playScene& s, Game& g) { return worldMapRects(s, g).second; };
  // The open window also hides the coordinate box and the go-to pane, so
  // they neither draw over it nor take its clicks.
  for (sceneTest* t : {&playHook.bigWindowOpen, &playHook.eventsHidden, &playHook.gotoHidden})
    *t = [wmOpen, before = *t](playScene& s) { return wmOpen(s) || slot(before, s); };
}

}  // namespace qm::desk
