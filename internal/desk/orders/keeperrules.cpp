/*
 * Decodes the server's ritual record and derives from it, together with the map, what a sacrifice
 * would use and what a player stands to lose. The usual path is to parse the answer, settle a gate
 * from it, and search the map around that gate's cell for a troop. The functions keep no state of
 * their own: the picked gate and the last record are passed in by the caller, so equal input gives
 * equal results on every frame.
 */
#include "internal/desk/orders/keeperrules.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;

// A missing key, a value that is not a number and a float outside the bounds below all give 0, so
// callers cannot tell an absent value from a real 0.
int64_t intAt(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  // Ids and times are whole numbers; a fraction is cut, an unsigned value
  // beyond the signed range is held at its limit.
  if (it->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // Converting a double that int64_t cannot hold is undefined behaviour, so the range is tested
    // before the cast. The negated form also catches NaN, for which both comparisons are false.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<int64_t>(d);
  }
  return 0;
}
// Clamps before narrowing, so a huge coordinate ends at the edge of the int range instead of
// wrapping to some cell that may exist.
int cellAt(const json& j, const char* key) {
  return static_cast<int>(std::clamp<int64_t>(intAt(j, key), INT32_MIN, INT32_MAX));
}

// True for the 3 × 3 block around the cell, diagonals and the cell itself included; a caller that
// must not accept the cell itself has to exclude it.
bool near(const game::Entity& e, int x, int y) { return std::abs(e.X - x) <= 1 && std::abs(e.Y - y) <= 1; }

}  // namespace

std::optional<ritualInfo> parseRitual(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  ritualInfo r;
  r.charges = intAt(j, "charges");
  r.maxCharges = intAt(j, "max_charges");
  r.status = loose::stringOnly(j, "status");
  r.cooldownS = intAt(j, "cooldown_s");
  r.nextSacrificeAt = intAt(j, "next_sacrifice_at");
  r.failAt = intAt(j, "fail_at");
  r.failS = intAt(j, "fail_s");
  r.gate = intAt(j, "gate");
  // Entries that are not objects are skipped, the rest of the list is kept. A list that is absent
  // or of another type stays empty.
  if (auto g = j.find("nearby_gates"); g != j.end() && g->is_array())
    for (const json& e : *g)
      if (e.is_object()) r.nearbyGates.push_back({intAt(e, "id"), cellAt(e, "x"), cellAt(e, "y"), loose::flag(e, "available")});
  if (auto q = j.find("requirements"); q != j.end() && q->is_array())
    for (const json& e : *q)
      if (e.is_object())
        r.requirements.push_back({game::StripPicMarks(loose::stringOnly(e, "label")), game::StripPicMarks(loose::stringOnly(e, "unit_name")),
                                  loose::flag(e, "done"), intAt(e, "unit")});
  return r;
}

chosenGate keeperGateChosen(const ritualInfo& info, int64_t picked) {
  if (info.gate != 0 && info.summoning()) {
    for (const ritualGateRef& g : info.nearbyGates)
      if (g.id == info.gate) return {g.id, g.x, g.y};
    // The bound gate is missing from the list, so its cell is unknown: the id stays valid, but 0,
    // 0 is no position to rely on.
    return {info.gate, 0, 0};
  }
  std::vector<const ritualGateRef*> free;
  for (const ritualGateRef& g : info.nearbyGates)
    if (g.available) free.push_back(&g);
  // A single free gate wins even over a different pick, such as one made before the other gate was
  // taken: with 5 free and 6 picked the result is 5.
  if (free.size() == 1) return {free[0]->id, free[0]->x, free[0]->y};
  // A pick of 0 means none was made; without that test it would match an entry whose id was
  // missing and read as 0.
  for (const ritualGateRef* g : free)
    if (picked != 0 && g->id == picked) return {g->id, g->x, g->y};
  return {};
}

std::optional<game::Entity> keeperVictim(const game::Map& m, int64_t player, int64_t unitType, int gateX, int gateY,
                                         int64_t keeper) {
  std::optional<game::Entity> best;
  m.Each([&](const game::Entity& e) {
    if (e.Class != "unit" || e.Owner != player || e.Type != unitType || e.ID == keeper || e.Move) return;
    if (!near(e, gateX, gateY) || (e.X == gateX && e.Y == gateY)) return;
    if (!best || e.ID < best->ID) best = std::move(e);
  });
  // Empty when no troop qualifies. The whole map is walked, so the result does not depend on the
  // order in which entities are visited.
  return best;
}

std::optional<game::Entity> keeperBeside(const game::Map& m, const game::Catalog& cat, const game::Entity& gate) {
  std::optional<game::Entity> best;
  m.Each([&](const game::Entity& e) {
    if (e.Class != "unit" || e.Owner != gate.Owner || !near(e, gate.X, gate.Y)) return;
    if (cat.Role(e.Type) != "keeper") return;
    if (!best || e.ID < best->ID) best = std::move(e);
  });
  return best;
}

std::string keeperSpan(int64_t seconds) {
  if (seconds <= 0) return lang::T("keeper.a_while");
  // Whole hours only: 7200 gives 2 hours, while 5400 leaves a remainder and falls through to the
  // short form.
  if (seconds % 3600 == 0) return lang::N("keeper.d_hours", seconds / 3600, seconds / 3600);
  return fmtDur(seconds);
}

std::string keeperBeginsWarning(int64_t waitS, int64_t failS) {
  if (waitS <= 0 || failS <= 0) return lang::T("keeper.this_begins_a_series_of_events");
  return lang::T("keeper.this_begins_a_series_of_events_s_s", keeperSpan(waitS), keeperSpan(failS));
}

std::string keeperMoveWarningFor(const keeperState* st, bool isKeeper, int64_t unit) {
  if (!isKeeper) return {};
  if (st && st->id == unit && st->loaded && st->info) {
    const ritualInfo& r = *st->info;
    // Charges are tested before the status, so any charge is warned about. A running ritual with 0
    // charges passes both tests and gets the general warning below.
    if (r.charges > 0) return lang::N("keeper.moving_aborts_the_ritual_d", r.charges, r.charges);
    if (!r.summoning()) return {};  // nothing to lose
  }
  return lang::T("keeper.moving_aborts_the_ritual");
}


}  // namespace qm::desk
