// Loose readers of the world's item records (the order "inventory"), shared
// by every room that shows or uses items: a missing key, or an object that
// is none, reads as null, 0, "" or false. Pure functions of the record, so
// the rooms below the store (speed-ups, moving, terraforming) read an item
// the same way the inventory window does.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::inv {

inline const nlohmann::json& key(const nlohmann::json& o, const char* k) {
  static const nlohmann::json none;
  if (!o.is_object()) return none;
  auto it = o.find(k);
  return it == o.end() ? none : *it;
}
inline int64_t num(const nlohmann::json& o, const char* k) { return wholeOf(jn(key(o, k))); }
inline std::string str(const nlohmann::json& o, const char* k) { return js(key(o, k)); }
inline bool yes(const nlohmann::json& o, const char* k) { return key(o, k) == nlohmann::json(true); }
inline bool has(const nlohmann::json& o, const char* k) { return o.is_object() && o.contains(k); }
// A count with thousands separators.
inline std::string c(int64_t n) { return commas(static_cast<double>(n)); }

// Minutes of a speed-up: "minutes" when above 0, else by id (the five
// general speed-ups), else 0.
int64_t itemMinutes(const nlohmann::json& item);
// Seconds it brings a timer forward here: "effective_seconds" when above 0, else minutes × 60.
int64_t speedupWorth(const nlohmann::json& item);
// Whole hours, whole minutes or seconds in words ("2 hours", "30 minutes", "90 seconds").
std::string speedupSeconds(int64_t seconds);
// An item of a shared minute budget: a category and minutes above 0.
bool minuteItem(const nlohmann::json& item);
// The item's display name: the translation of its id, else its English name.
std::string shown(const nlohmann::json& item);
// The record's usual use window: "period_days" when above 0, else 30.
int periodOf(const nlohmann::json& record);
// The item's use window in days: its own "days" when above 0, else the record's period.
int daysOf(const nlohmann::json& item, const nlohmann::json& record);

}  // namespace qm::desk::inv
