/*
 * Shows the troops stored in a castle and lets the player spawn them. storedTroopActions draws the
 * panel section, using storedParts for the summary and storedLeft for the time until the first
 * deletion, and its button calls spawnStored. That sends the order, and spawnedToast words the
 * answer.
 */
#include "internal/desk/army/storedtroops.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/army/readers.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

std::string storedLeft(int64_t s) {
  if (s <= 0) return lang::T("storedtroops.any_moment_now");
  // Time is cut down to whole hours: 93600 seconds are 26 hours, shown as 1 day and 2 hours, while
  // exactly 24 hours show the day alone.
  const int64_t h = s / 3600;
  if (h == 0) return lang::T("storedtroops.under_an_hour");
  if (h < 24) return lang::N("storedtroops.d_hour_2", h, h);
  const int64_t d = h / 24, rest = h - 24 * d;
  std::string t = lang::N("storedtroops.d_day", d, d);
  if (rest > 0) t += lang::N("storedtroops.d_hour", rest, rest);
  return t;
}

std::string storedParts(const game::Catalog* cat, const std::vector<game::StoredTroop>& stored) {
  std::vector<std::pair<int64_t, int64_t>> counts;  // type, count in first-seen order
  for (const auto& t : stored) {
    // A linear search keeps the types in first-seen order, so types 5, 7, 5 list two of type 5 and
    // then one of type 7.
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == t.Type; });
    if (it == counts.end()) counts.emplace_back(t.Type, 1);
    else ++it->second;
  }
  std::string out;
  for (const auto& [type, n] : counts) {
    const game::CatObject* o = cat ? cat->Object(type) : nullptr;
    if (!out.empty()) out += ", ";
    out += lang::OfF("%d x %s", n, o ? plainName(o->Name) : lang::T("storedtroops.troop"));
  }
  return out;
}

void storedTroopActions(playScene& s, panel& p, const std::vector<game::StoredTroop>& stored, const game::Entity& e) {
  if (stored.empty()) return;
  p.heading(lang::T("storedtroops.stored_troops_d", int64_t(stored.size())));
  p.note(lang::T("storedtroops.these_troops_were_in_the_way"), colDim);
  p.note(storedParts(s.cat.get(), stored), colText);
  int64_t first = stored.front().ExpiresAt;
  for (const auto& t : stored) first = std::min(first, t.ExpiresAt);
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  // Milliseconds are rounded up to seconds, so 400 ms left still counts as 1 second and "any
  // moment now" waits until the time has run out.
  const int64_t left = int64_t(std::ceil(double(first - now) / 1000));
  p.note(lang::T("storedtroops.the_first_is_deleted_in_s", storedLeft(left)), colDim);
  if (p.buttons({lang::T("storedtroops.spawn_stored_troops")}, {true}) == 0) spawnStored(s, e.ID);
}


std::pair<std::string, bool> spawnedToast(int64_t spawned, int64_t left) {
  // Only nothing spawned with some left is bad news: (0, 3) means no room, (0, 0) reports zero
  // spawned, and (4, 2) names both numbers.
  if (spawned == 0 && left > 0) return {lang::T("storedtroops.there_is_no_room_around_the"), true};
  if (left <= 0) return {lang::N("storedtroops.d_troops_spawned", spawned, spawned), false};
  return {lang::N("storedtroops.d_troops_spawned_d_are_still", spawned, spawned, left), false};
}

void spawnStored(playScene& s, int64_t castle) {
  s.command("spawn_stored", json{{"entity", castle}}, [&s, castle](const game::Result& r) {
    // The castle's entry is dropped before the result is looked at, so this happens on a refusal
    // too.
    ordersOf(s).queues.erase(castle);
    if (!r.OK) return s.sayBad(game::Sentence(r));
    const auto got = readSpawned(r.Data);
    // An answer that cannot be read shows no toast at all.
    if (!got) return;
    const auto [text, bad] = spawnedToast(got->first, got->second);
    if (bad) s.sayBad(text);
    else s.say(text);
  });
}

}  // namespace qm::desk
