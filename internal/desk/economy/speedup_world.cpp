/*
 * Works out what a speed-up is worth in this world and words it as a name, an icon label and a
 * note. speedupAdjusted makes the decision, and the functions that take an item ask it first,
 * falling back to the item's own name, its id's label or an empty string. The sizes shown are
 * seconds split by sizeParts, with long or short formats.
 */
#include "internal/desk/economy/speedup_world.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/play/hooks.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The hour, minute and second parts of secs in the given three formats,
// joined by sep; a lone zero second when no part came before.
std::string sizeParts(int64_t secs, const char* h, const char* m, const char* s, std::string_view sep) {
  std::string out;
  auto add = [&](const char* key, int64_t n) {
    if (!out.empty()) out += sep;
    out += lang::T(key, n);
  };
  // 5400 gives an hour and a minute part (1 and 30) and no second part; 0 reaches the last test
  // with out still empty, so the text is never blank.
  if (secs / 3600 > 0) add(h, secs / 3600);
  if (secs % 3600 / 60 > 0) add(m, secs % 3600 / 60);
  if (secs % 60 > 0 || out.empty()) add(s, secs % 60);
  return out;
}

}  // namespace

std::pair<int64_t, bool> speedupAdjusted(const nlohmann::json& it) {
  const int64_t minutes = inv::itemMinutes(it);
  const int64_t eff = inv::num(it, "effective_seconds");
  // A 60 minute item with 1800 effective seconds gives (1800, true); with 3600 it matches its own
  // size and is left alone.
  if (inv::str(it, "category").empty() || minutes <= 0 || eff <= 0 || eff == minutes * 60) return {0, false};
  return {eff, true};
}

std::string speedupSizeName(int64_t secs) {
  return sizeParts(std::max<int64_t>(secs, 0), "speedup_world.n_hour", "speedup_world.n_minute",
                   "speedup_world.n_second", " ");
}

std::string speedupShortLabel(int64_t secs) {
  return sizeParts(std::max<int64_t>(secs, 0), "speedup_world.short_h", "speedup_world.short_m",
                   "speedup_world.short_s", "");
}

std::string itemShown(const nlohmann::json& it) {
  if (auto [secs, adjusted] = speedupAdjusted(it); adjusted)
    return lang::T("speedup_world.name_s", speedupSizeName(secs));
  return inv::shown(it);
}

std::string itemShortLabel(const nlohmann::json& it) {
  if (auto [secs, adjusted] = speedupAdjusted(it); adjusted) return speedupShortLabel(secs);
  return std::string(itemIconLabel(inv::str(it, "id")));
}

std::string shownName(playScene& s, std::string_view id, std::string_view english) {
  if (const nlohmann::json* it = slot(playHook.invItem, s, id)) return itemShown(*it);
  return lang::ItemName(id, english);
}

std::string worldSpeedNote(const nlohmann::json& it) {
  auto [secs, adjusted] = speedupAdjusted(it);
  if (!adjusted) return {};
  // An adjusted size is above 0, so the division holds: 60 minutes done in 1800 seconds is speed
  // 2.
  const double speed = double(inv::itemMinutes(it) * 60) / double(secs);
  std::string v = lang::T("speedup_world.speed_value", speed);
  // Zeros go only after a point: "2.50" becomes "2.5" and "2.00" becomes "2", while "10" stays
  // whole.
  if (v.find('.') != std::string::npos) {
    while (!v.empty() && v.back() == '0') v.pop_back();
    if (!v.empty() && v.back() == '.') v.pop_back();
  }
  return lang::T("speedup_world.this_world_operates_at_s_speed", v);
}

}  // namespace qm::desk
