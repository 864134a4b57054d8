/*
 * Each frame drawReachShade asks reachUnit for the selected unit and its cost per cell; while the
 * cost is unknown, that call goes to probeReach and nothing is drawn. The probe's answer stores
 * the cost in the shared reachState, where a later frame finds it. The unit's energy and that of
 * the gates beside it, each divided by the cost, then give two radii for the shade and the band. A
 * layer's kept picture in ordersState is emptied when that layer is not drawn.
 */
#include "internal/desk/orders/reach.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/orders/marks.h"
#include "internal/desk/orders/shade.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {

constexpr int kMaxTries = 3;
constexpr double kReachMinCell = 6;
constexpr RGBA kReachShade{0, 0, 0, 70};
// The gate band's colours are given unpremultiplied: (127, 216, 255) at 52 and 208.
constexpr RGBA kGateBand{26, 44, 52, 52}, kGateEdge{104, 176, 208, 208};

bool phoneLike(const playScene& s) { return touchMode || (s.g && s.g->cfg.Mobile); }

}  // namespace

std::optional<std::pair<int64_t, game::Entity>> reachUnit(playScene& s) {
  if (s.sel == 0 || !s.m || s.dlg || slot(playHook.buildKind, s) != 0) return std::nullopt;
  // One active mark is enough to go on, since the shade and the band need the same unit and cost.
  if (markOff("reach_shade") && markOff("teleport_reach")) return std::nullopt;
  const std::optional<game::Entity> e = s.m->Get(s.sel);
  const std::shared_ptr<game::Player> me = s.player();
  if (!e || !me || e->Class != "unit" || e->Owner != me->ID || e->MaxEnergy <= 0 || e->Move) return std::nullopt;
  // On the phone and under touch input the shading belongs to the move
  // order's mode: only while "move" is armed for this very unit.
  if (phoneLike(s)) {
    const phoneState* ph = s.phone.get();
    if (!ph || ph->pmode != "move" || ph->pmodeFor != e->ID) return std::nullopt;
  }
  const reachState& r = ordersOf(s).reach;
  if (auto it = r.perCell.find(e->Type); it != r.perCell.end() && it->second > 0) return std::pair{it->second, *e};
  probeReach(s, *e);
  return std::nullopt;
}

void probeReach(playScene& s, const game::Entity& unit) {
  reachState& r = ordersOf(s).reach;
  // busy is shared by all types, so one probe is under way at a time. The cap keeps a type that
  // cannot be learnt from being asked about on every frame.
  if (r.busy || r.tries[unit.Type] >= kMaxTries || !s.m) return;
  static constexpr std::pair<int, int> order[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
  std::optional<std::pair<int32_t, int32_t>> cell;
  for (auto [dx, dy] : order) {
    // The sum is taken in 64 bits, as a unit on the last int32 column would overflow.
    const int64_t x = int64_t(unit.X) + dx, y = int64_t(unit.Y) + dy;
    if (x < 0 || y < 0 || x > INT32_MAX || y > INT32_MAX) continue;
    if (s.m->Visible(int32_t(x), int32_t(y)) && s.m->At(int32_t(x), int32_t(y)).empty()) {
      cell = {int32_t(x), int32_t(y)};
      break;
    }
  }
  if (!cell) {
    // The try is charged to the type, not to the unit: after three, a unit of the same type with
    // free neighbours is not probed either.
    ++r.tries[unit.Type];
    return;
  }
  // Raised before the command goes out; set afterwards, it would stick if the answer ever came
  // inside the call.
  r.busy = true;
  const int32_t type = unit.Type;
  s.command("move_options", {{"entity", unit.ID}, {"x", cell->first}, {"y", cell->second}},
            [&s, type](const game::Result& res) {
              reachState& st = ordersOf(s).reach;
              st.busy = false;
              // Any failure, a dropped link's too, counts one try of the three.
              std::optional<game::MoveQuote> q;
              if (res.OK)
                if (auto parsed = game::ParseMoveQuote(res.Data)) q = *parsed;
              if (!q || q->Plain.Distance <= 0 || q->Plain.EnergyCost <= 0) {
                ++st.tries[type];
                return;
              }
              // The division rounds down, so 7 energy over 2 cells gives 3. The floor of 1 matters
              // because reachUnit reads 0 as not learnt and the radii are divided by this value.
              st.perCell[type] = std::max<int64_t>(1, q->Plain.EnergyCost / q->Plain.Distance);
            });
}

int64_t teleportRadius(playScene& s, int64_t perCell, const game::Entity& unit) {
  if (perCell <= 0 || !s.cat || !s.m) return 0;
  // Readiness is the server's clock, as every other timer of the map.
  const int64_t now = s.m->ServerNow();
  int64_t best = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!dx && !dy) continue;
      const int64_t x = int64_t(unit.X) + dx, y = int64_t(unit.Y) + dy;
      if (x < INT32_MIN || y < INT32_MIN || x > INT32_MAX || y > INT32_MAX) continue;
      for (const game::Entity& g : s.m->At(int32_t(x), int32_t(y))) {
        if (g.Class != "building" || g.Owner != unit.Owner || s.cat->Role(g.Type) != "gate") continue;
        if ((g.ReadyAt > 0 && g.ReadyAt > now) || g.MaxEnergy <= 0) continue;
        // Gates do not add up: with 40 and 100 energy at 10 a cell the result is 10, not 14.
        best = std::max<int64_t>(best, energyNow(g, now) / perCell);
      }
    }
  return best;
}

void drawReachShade(playScene& s, Game&, Image& dst, rect mapR) {
  ordersState& o = ordersOf(s);
  const auto found = reachUnit(s);
  if (!found || s.cell < kReachMinCell) {
    o.reachShade = {}, o.gateBand = {};
    return;
  }
  const auto& [perCell, unit] = *found;
  const int64_t own = energyNow(unit, s.m->ServerNow()) / perCell;
  const int64_t gate = teleportRadius(s, perCell, unit);
  // The half cell puts the edge behind the last cell reached: a reach of 2 gives 2.5, so the
  // second cell is clear whole and the third is shaded.
  const double r = double(std::max(own, gate)) + 0.5;
  if (!markOff("reach_shade")) {
    engine::Path p;
    // With the whole map and the square in one path, the even-odd fill leaves the square as a hole
    // and paints what lies around it.
    mapRectPath(p, mapR);
    squarePath(s, p, unit.X, unit.Y, mapR, r);
    fillEvenOdd(dst, p, markColour("reach_shade", kReachShade), mapR, &o.reachShade);
  } else {
    o.reachShade = {};
  }
  if (own < gate && !markOff("teleport_reach")) {
    engine::Path p;
    // Two nested squares under the even-odd rule leave just the ring between them, so the unit's
    // own reach stays unpainted.
    squarePath(s, p, unit.X, unit.Y, mapR, double(gate) + 0.5);
    squarePath(s, p, unit.X, unit.Y, mapR, double(own) + 0.5);
    fillEvenOdd(dst, p, markColour("teleport_reach", kGateBand), mapR, &o.gateBand);
    strokeSquare(s, dst, markColour("teleport_reach", kGateEdge), mapR, unit.X, unit.Y, double(gate) + 0.5, 2);
  } else {
    o.gateBand = {};
  }
}

}  // namespace qm::desk
