#include "internal/desk/map/isopass.h"

#include <algorithm>
#include <cmath>

#include "core/game/map.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/map/spritestate.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

namespace {

constexpr int32_t isoTypeKobold = 345;
constexpr RGBA isoGold{212, 170, 79, 255};
constexpr RGBA isoNoPicture{160, 150, 128, 255};
constexpr RGBA isoBarBack{0, 0, 0, 192};

int isoRank(const game::Entity& e) { return e.Class == "unit" ? 2 : e.Class == "building" ? 1 : 0; }

// A tile picture 2 % larger than the tile, its point (ax, ay) on the tile centre.
void drawIsoPic(Image& dst, const Image& pic, double sx, double sy, double tw, double ax, double ay) {
  if (!pic) return;
  const double k = tw / terrain::isoW * 1.02;
  engine::DrawImageOptions op;
  op.geoM.scale(k, k);
  op.geoM.translate(sx - ax * k, sy - ay * k);
  op.filter = engine::Filter::linear;
  drawImg(dst, pic, &op);
}

}  // namespace

void isoOrder(std::vector<const game::Entity*>& ents) {
  std::stable_sort(ents.begin(), ents.end(), [](const game::Entity* a, const game::Entity* b) {
    const int64_t sa = int64_t(a->X) + a->Y, sb = int64_t(b->X) + b->Y;
    if (sa != sb) return sa > sb;
    const int ra = isoRank(*a), rb = isoRank(*b);
    if (ra != rb) return ra < rb;
    // Among the rest, nature first; within a class by id.
    const bool na = a->Class == "nature", nb = b->Class == "nature";
    if (na != nb) return na;
    if (a->Class != b->Class) return a->Class < b->Class;
    return a->ID < b->ID;
  });
}

void drawIsoGround(Image& dst, const Image& pic, double sx, double sy, double tw) {
  drawIsoPic(dst, pic, sx, sy, tw, 56, 28);
}

void drawIsoWater(Image& dst, terrainArt& art, int frame, const tileSets& sets, int x, int y, double sx, double sy,
                  double tw, double) {
  const Image pic = art.isoPiece(frame, terrain::canonIndex(waterMask(sets, x, y)), int(waterHash(x, y) % 3));
  drawIsoPic(dst, pic, sx, sy, tw, 80, 40);
}

void drawEntityIso(playScene& s, Game& g, Image& dst, const game::Player*, int64_t serverNow, rect R,
                   const game::Entity& e) {
  const pt c = s.screenOf(e.X, e.Y, R);
  const double tw = isoScale * s.cell, th = tw / 2;
  const Image pic = g.assets ? SpriteVar(*g.assets, serverNow, e) : Image();
  double top;
  if (pic) {
    const placed at = placeIso(pic.width(), c.x, c.y, tw, th, s.cell);
    const double f = e.Type == isoTypeKobold ? 0.55 : 1;
    top = c.y - (c.y - at.y) * f;
    engine::DrawImageOptions op;
    op.geoM.scale(f * at.scale, f * at.scale);
    op.geoM.translate(c.x - (c.x - at.x) * f, top);
    op.filter = engine::Filter::linear;
    if (serverNow < e.ReadyAt) op.colorScale.scale(0.45f, 0.45f, 0.45f, 0.45f);
    drawImg(dst, pic, &op);
  } else {
    slot(mapDraw.strokeDiamond, dst, c.x, c.y, 0.8 * tw, 0.8 * th, 1.0, isoNoPicture);
    top = c.y + th / 2 - s.cell;
  }
  slot(mapDraw.drawTimers, s, g, dst, e, c.x, top, s.cell);
  if (mapDraw.drawCastleLabel) {
    const rect mark = mapDraw.drawCastleLabel(s, g, dst, e, c.x, top, s.cell);
    if (mark.w > 0 && mark.h > 0) s.mapMarksCur.push_back(mark);
  }
  if (e.MaxHP > 0 && e.Class != "nature" && e.HP < e.MaxHP && s.cell >= 28) {
    const double frac = double(e.HP) / e.MaxHP, w = 2 * tw / 3;
    fillRect(dst, c.x - tw / 3, top + 2, w, 4, isoBarBack);
    fillRect(dst, c.x - tw / 3, top + 2, std::max(0.0, frac) * w, 4, slot(mapDraw.hpColour, frac));
  }
}

void drawMapIso(playScene& s, Game& g, Image& dst, const std::vector<const game::Entity*>& ents,
                const tileSets& sets, const game::Player* me, int64_t, rect R,
                const std::vector<const game::Entity*>& reservations) {
  const double tw = isoScale * s.cell, th = tw / 2;
  const int r = int(std::ceil(0.5 * R.w / tw + 0.5 * R.h / th));
  const int fx = int(std::floor(s.cx)), fy = int(std::floor(s.cy));
  auto culled = [&](const pt& p) {
    return p.x < R.x - tw || p.x > R.x + R.w + tw || p.y < R.y - th || p.y > R.y + R.h + th;
  };

  terrainArt* art = lookTerrainArt(g);
  if (!art || s.cell < 10) {
    fillRect(dst, R.x, R.y, R.w, R.h, colGrassA);
  } else {
    art->startPass();
    groundView& view = viewGround(true);
    view.update(sets, fx - r - 2, fy - r - 2, fx + r + 2, fy + r + 2, true);
    for (int y = fy - r - 1; y <= fy + r + 1; y++)
      for (int x = fx - r - 1; x <= fx + r + 1; x++) {
        const pt p = s.screenOf(x, y, R);
        if (culled(p)) continue;
        drawIsoGround(dst, view.ground(*art, x, y, true), p.x, p.y, tw);
      }
    // The water cells of the same span, in the same order, with their pieces worked out.
    const int frame = waterFrame(g.frame);
    for (const groundView::water& w : view.waters) {
      const pt p = s.screenOf(w.x, w.y, R);
      if (!culled(p)) drawIsoPic(dst, art->passPiece(frame, w.piece, w.variant, true), p.x, p.y, tw, 80, 40);
    }
  }

  for (auto* layer : {&mapDraw.drawTerritory, &mapDraw.drawRelationOutlines, &mapDraw.drawRuinedGuards,
                      &mapDraw.drawAttackRange, &mapDraw.drawReachShade, &mapDraw.drawPlaceShade})
    slot(*layer, s, g, dst, R);

  if (auto c = s.selectedCell(); c && !slot(playHook.overlayOff, std::string("selection"))) {
    const pt p = s.screenOf(c->first, c->second, R);
    const RGBA col = playHook.overlayColour ? playHook.overlayColour("selection", isoGold) : isoGold;
    slot(mapDraw.strokeDiamond, dst, p.x, p.y, tw, th, 2.0, col);
  }
  s.drawHover(g, dst, me, R);

  const double rx = 0.36 * tw, ry = 0.36 * th;
  for (const game::Entity* e : reservations) slot(mapDraw.drawMarkerRing, s, dst, *e, R, rx, ry);
  slot(mapDraw.drawBuildGlow, s, g, dst, R);

  std::vector<const game::Entity*> order = ents;
  isoOrder(order);
  if (mapDraw.drawUnitRing)
    for (const game::Entity* e : order)
      if (e->Class == "unit" && e->Move) mapDraw.drawUnitRing(s, dst, *e, R, rx, ry);
  // Server times (a building's work done) against the server's clock.
  const int64_t serverNow = s.m ? s.m->ServerNow() : 0;
  for (const game::Entity* e : order) drawEntityIso(s, g, dst, me, serverNow, R, *e);

  slot(mapDraw.drawBuildGhost, s, g, dst, R);
  slot(mapDraw.drawFog, s, g, dst, R);
  for (const game::Entity* e : reservations) slot(mapDraw.drawMarkerTop, s, dst, *e, R, rx, ry);
}

}  // namespace qm::desk
