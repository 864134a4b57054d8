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

// The kit's loose readers (jsonx.h) under the names the item code reads.
inline const nlohmann::json& key(const nlohmann::json& o, const char* k) { return loose::at(o, k); }
inline int64_t num(const nlohmann::json& o, const char* k) { return loose::whole(o, k); }
inline std::string str(const nlohmann::json& o, const char* k) { return loose::text(o, k); }
inline bool yes(const nlohmann::json& o, const char* k) { return loose::flag(o, k); }
inline bool has(const nlohmann::json& o, const char* k) { return loose::has(o, k); }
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
