/*
 * Decides which Ruined units guard a player's castles and outlines them, and draws the marker and
 * fading ghost of a spawn spot. The guard rule lives in guardAt alone; the single test, the list
 * and the outlines feed it the player's castles and the rule book's Radius and Padding, so they
 * agree. The fade and pulse functions take the time as an argument, and drawSpawnSpot picks the
 * clock: wall time for the marker, the server's for the ghost.
 */
#include "internal/desk/map/guards.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

namespace {
constexpr int64_t ghostSpanMs = 3 * 3600 * 1000;
constexpr int64_t typeKobold = 345;
}  // namespace

double ghostDone(int64_t readyAt, int64_t now) {
  // The clamp holds a time already past at 1 and one beyond the span at 0; with 90 minutes left
  // this gives 0.5, so ghostAlpha gives 0.31.
  return std::clamp(1.0 - double(readyAt - now) / double(ghostSpanMs), 0.0, 1.0);
}

double ghostAlpha(int64_t readyAt, int64_t now) { return 0.12 + 0.38 * ghostDone(readyAt, now); }

double spawnMarkerSize(double rx, int64_t ms) { return (0.88 + 0.12 * pulseAt(2.4, ms)) * 2.2 * rx; }

double spawnMarkerAlpha(int64_t ms) { return 0.55 + 0.3 * pulseAt(1.8, ms); }

bool guardAt(std::string_view cls, int64_t type, int32_t x, int32_t y, const std::vector<game::XY>& castles, int64_t R,
             int64_t P) {
  if (cls != "unit" || !isRuinedType(type)) return false;
  for (const game::XY& c : castles) {
    // Widened to 64 bits before subtracting, so far-apart coordinates cannot overflow.
    const int64_t dx = std::llabs(int64_t(x) - c.X), dy = std::llabs(int64_t(y) - c.Y);
    if (dx > R + P || dy > R + P) continue;
    // With R 5 and P 3, an offset of (7, 2) is in the ring, while (4, 4) counts only for a Kobold.
    // A unit inside one castle's area may still guard another, so the loop goes on.
    if (dx > R || dy > R || type == typeKobold) return true;
  }
  return false;
}

bool ruinedGuardOf(playScene& s, const game::Player* me, const game::Entity& e) {
  if (!me || !s.cat) return false;
  const auto& c = s.cat->Book.Castle;
  return guardAt(e.Class, e.Type, e.X, e.Y, me->Castles, c.Radius, c.Padding);
}

std::vector<game::Entity> ruinedGuards(playScene& s, const game::Player* me) {
  std::vector<game::Entity> out;
  if (!me || me->Castles.empty() || !s.cat || !s.m) return out;
  const auto& c = s.cat->Book.Castle;
  s.m->Each([&](const game::Entity& e) {
    if (guardAt(e.Class, e.Type, e.X, e.Y, me->Castles, c.Radius, c.Padding)) out.push_back(std::move(e));
  });
  return out;
}

void drawSpawnSpot(playScene& s, Game& g, Image& dst, double sx, double sy, double rx, double, const game::Entity& r) {
  if (!g.assets) return;
  const int64_t ms = wallMs();
  if (Image mk = g.assets->ruinedMarkerSprite()) {
    const double size = spawnMarkerSize(rx, ms), k = size / mk.width();
    const float a = float(spawnMarkerAlpha(ms));
    engine::DrawImageOptions op;
    op.geoM.scale(k, k);
    op.geoM.translate(sx - size / 2, sy - mk.height() * k * 0.62);
    op.filter = engine::Filter::linear;
    op.colorScale.scale(a, a, a, a);
    dst.drawImage(mk, op);
  }
  Image spr = g.assets->Sprite(r.Type);
  // Without an arrival time ghostDone would give 1 and show the ghost at full strength, so the
  // marker stands alone.
  if (!spr || r.ReadyAt <= 0) return;
  // ReadyAt is the server's time, so the fade follows the server's clock.
  const float a = float(ghostAlpha(r.ReadyAt, s.m ? s.m->ServerNow() : ms));
  const placed at = s.iso ? placeIso(spr.width(), sx, sy, isoScale * s.cell, isoScale * s.cell / 2, s.cell)
                          : placeFlat(spr.width(), sx, sy, s.cell);
  const double f = r.Type == typeKobold ? 0.55 : 1;
  engine::DrawImageOptions op;
  op.geoM.scale(at.scale * f, at.scale * f);
  // Shrinks about (sx, sy): a corner 40 to the left moves to 22 at 0.55, so the smaller picture
  // keeps its footing.
  op.geoM.translate(sx - (sx - at.x) * f, sy - (sy - at.y) * f);
  op.filter = engine::Filter::linear;
  op.colorScale.scale(a, a, a, a);
  dst.drawImage(spr, op);
}

void drawRuinedGuards(playScene& s, Game&, Image& dst, rect R) {
  if (s.cell < 8 || slot(playHook.overlayOff, std::string("ruined_guard"))) return;
  // Holds the player alive while the plain pointer p is in use.
  const std::shared_ptr<game::Player> me = s.player();
  const RGBA c = playHook.overlayColour ? playHook.overlayColour("ruined_guard", colRuinedGuard) : colRuinedGuard;
  const game::Player* p = me.get();
  if (!p || p->Castles.empty() || !s.cat || !s.m) return;
  // The Ruined units of the model, kept while it is unchanged; the castles
  // and the rule book are asked every frame, as ruinedGuards does.
  struct ruinedUnit {
    int32_t x, y, type;
  };
  static modelStamp stamp;
  static std::vector<ruinedUnit> ruined;
  if (!stamp.fresh(s.m)) {
    ruined.clear();
    s.m->Each([&](const game::Entity& e) {
      if (e.Class == "unit" && isRuinedType(e.Type)) ruined.push_back({e.X, e.Y, e.Type});
    });
  }
  const auto& b = s.cat->Book.Castle;
  // The list holds units only, hence the fixed class; a unit near several castles is outlined
  // once.
  for (const ruinedUnit& u : ruined)
    if (guardAt("unit", u.type, u.x, u.y, p->Castles, b.Radius, b.Padding)) strokeSquare(s, dst, c, R, u.x, u.y, 0.5, 2);
}

}  // namespace qm::desk
