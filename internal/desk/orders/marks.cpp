// The queue readers and the map's action marks.
#include "internal/desk/orders/marks.h"

#include <cmath>
#include <string>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/map/minimap.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/queuerules.h"
#include "internal/desk/orders/queues.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {

constexpr RGBA ownAreaCol{124, 194, 106, 160};
constexpr RGBA ruinedAreaCol{122, 28, 46, 224};
constexpr RGBA rangeCol{242, 160, 58, 216};
constexpr RGBA plateCol{0, 0, 0, 180};
// The plate and box colours are fixed, whereas the three above are defaults that markColour may
// replace.
constexpr RGBA queueBoxCol{74, 63, 36, 230};
// A colour no player picks: tells whether the empire areas have one of the player's.
constexpr RGBA unsetCol{1, 2, 3, 176};
constexpr int32_t ruinedCastleType = 316;

RGBA withAlpha(RGBA c, uint8_t a) { return {c.r, c.g, c.b, a}; }
}  // namespace

bool markOff(const char* name) { return slot(playHook.overlayOff, std::string(name)); }
// Without an installed hook the default is returned unchanged, so the marks draw even when no
// overlay settings exist.
RGBA markColour(const char* name, RGBA def) {
  return playHook.overlayColour ? playHook.overlayColour(name, def) : def;
}

RGBA empireAreaColour(std::string_view rel) { return withAlpha(mmColour(mmKindOf(rel)), 176); }

// A result of 0 means that no range is drawn. A unit falls back to 1 while no reach hook is
// installed; a bunker also needs the catalog, which holds its role and its reach by level.
int attackReach(playScene& s, const game::Entity& e) {
  if (e.Class == "unit") return playHook.unitReach ? playHook.unitReach(s, e) : 1;
  if (e.Class != "building" || !s.cat || s.cat->Role(e.Type) != "bunker") return 0;
  // A bunker shoots once it is built: its ready time on the server's clock.
  if (e.ReadyAt > 0 && s.m && e.ReadyAt > s.m->ServerNow()) return 0;
  return static_cast<int>(s.cat->BunkerReach(e.Level));
}

void drawTerritory(playScene& s, Game&, Image& dst, rect mapN) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || !s.cat || s.cell < markMinCell) return;
  // Half a cell is added because the square is centred on the castle's cell: radius 4 gives sides
  // 4.5 cells out, which encloses 9 × 9 whole cells.
  const double r = double(s.cat->Book.Castle.Radius) + 0.5;
  if (!markOff("own_area")) {
    const RGBA c = markColour("own_area", ownAreaCol);
    for (const game::XY& k : me->Castles) strokeSquare(s, dst, c, mapN, k.X, k.Y, r, 1.5);
  }
  if (!markOff("empire_areas")) {
    // The refresh hook runs before the list is read in the loop below.
    slot(playHook.empAreasFresh, s);
    // The marker colour comes back only if no colour was chosen; then each area is coloured by its
    // own relation. A chosen colour applies to all areas alike, with its alpha replaced by 176.
    const RGBA mine = markColour("empire_areas", unsetCol);
    for (const empArea& a : slot(playHook.empAreaList, s))
      strokeSquare(s, dst, mine == unsetCol ? empireAreaColour(a.rel) : withAlpha(mine, 176), mapN, a.x, a.y, r, 1.5);
  }
  if (!markOff("ruined_areas") && s.m) {
    const RGBA c = markColour("ruined_areas", ruinedAreaCol);
    // Walking (and copying) every entity is the frame's dearest part: the
    // cells are read again only when the model changes.
    ordersState& os = ordersOf(s);
    // Both the map's address and its generation are compared: another map object may carry the
    // same generation number, and the same object changes its generation as entities change.
    if (os.ruinedOf != s.m.get() || os.ruinedGen != s.m->Generation()) {
      os.ruinedOf = s.m.get();
      os.ruinedGen = s.m->Generation();
      os.ruined.clear();
      s.m->Each([&](const game::Entity& e) {
        if (e.Class == "building" && e.Type == ruinedCastleType) os.ruined.emplace_back(e.X, e.Y);
      });
    }
    for (const auto& [x, y] : os.ruined) strokeSquare(s, dst, c, mapN, x, y, r, 2);
  }
}

void drawAttackRange(playScene& s, Game&, Image& dst, rect mapN) {
  if (s.sel == 0 || !s.cat || !s.m || s.cell < markMinCell || markOff("attack_range")) return;
  const std::optional<game::Entity> e = s.m->Get(s.sel);
  // The selection can outlive its entity or slip out of sight, so both are checked on every frame
  // before a range is drawn.
  if (!e || !s.m->Visible(e->X, e->Y)) return;
  const int reach = attackReach(s, *e);
  if (reach <= 0) return;
  // Reach 2 is drawn 2.5 cells out from the centre, a square of 5 × 5 cells around the entity.
  strokeSquare(s, dst, markColour("attack_range", rangeCol), mapN, e->X, e->Y, reach + 0.5, 2);
}

// x is the middle of the building's square and top its upper edge, with size as the side length.
// The time plate is drawn for any owner, the queue box only for the player's own buildings.
void drawTimers(playScene& s, Game&, Image& dst, const game::Entity& e, double x, double top, double size) {
  if (s.cell < markTimerCell || e.Class != "building") return;
  // Labels stay within the object's square: one off the map draws nothing.
  if (s.g) {
    const rect R = mapRectN(*s.g);
    if (x + size < R.x || x - size > R.x + R.w || top + size < R.y || top > R.y + R.h) return;
  }
  if (e.ReadyAt > 0 && s.m) {
    // Measured on the server's clock, as ReadyAt is; a local clock running fast would otherwise
    // hide the plate too early.
    const int64_t left = secondsUntil(e.ReadyAt, s.m->ServerNow());
    if (left > 0) {
      const std::string t = fmtDur(left);
      const double w = textWidth(t, 12) + 10, py = top + 0.42 * size;
      fillRect(dst, x - w / 2, py, w, 17, plateCol);
      drawText(dst, t, x - w / 2 + 5, py + 2, 12, qText);
    }
  }
  if (e.Queue > 0) {
    const std::shared_ptr<game::Player> me = s.player();
    // Returning here leaves the time plate above in place, so another player's building still
    // shows when it is ready.
    if (!me || e.Owner != me->ID) return;
    const std::string n = std::to_string(e.Queue);
    // Aligned to the right, ending 2 pixels inside the square: with x 200 and size 48 the edge is
    // at 224 and the box ends at 222, however many digits the number has.
    const double tw = textWidth(n, 12), bx = x + size / 2 - (tw + 10) - 2;
    fillRect(dst, bx, top + 2, tw + 10, 17, queueBoxCol);
    strokeRect(dst, bx, top + 2, tw + 10, 17, 1, qGold);
    drawText(dst, n, bx + 5, top + 4, 12, qGold);
  }
}

// Has to run before the map is drawn for these marks to appear. The declared minimum cell size is
// the same constant drawTimers tests itself, so the map's pass can skip the call below it without
// losing a label.
void installQueueMarks() {
  playHook.queueStale = queueStale;
  mapDraw.drawTerritory = drawTerritory;
  mapDraw.drawAttackRange = drawAttackRange;
  mapDraw.drawTimers = drawTimers;
  mapDraw.drawTimersFrom = markTimerCell;
}

}  // namespace qm::desk
