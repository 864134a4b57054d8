/*
 * Looks up one member by key in each reader and reports whether it could be read, writing the
 * value to the caller's variable. The list and cost readers build on the integer reader, so its
 * rules hold for their numbers too. A true result does not tell that the member was there: an
 * absent one leaves the destination as the caller set it.
 */
#include "internal/desk/orders/jsonfields.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace qm::desk {

using json = nlohmann::json;

bool readInt(const json& j, const char* key, int64_t& dst) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  // The library also counts unsigned numbers as integers, so they are excluded here and capped
  // below; 18446744073709551615 becomes INT64_MAX instead of wrapping to -1.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    dst = it->get<int64_t>();
    return true;
  }
  if (it->is_number_unsigned()) {
    dst = static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
    return true;
  }
  return false;
}
bool readRes(const json& j, const char* key, game::Resources& dst) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  // Looking up a key in a non-object finds nothing, which would pass as missing, so the type is
  // tested first.
  if (!it->is_object()) return false;
  // Members are written in turn, so a bad gold leaves food and iron already changed when this
  // returns false.
  return readInt(*it, "food", dst.Food) && readInt(*it, "iron", dst.Iron) && readInt(*it, "gold", dst.Gold) &&
         readInt(*it, "wood", dst.Wood);
}
bool readText(const json& j, const char* key, std::string& dst) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  dst = it->get<std::string>();
  return true;
}
bool readFlag(const json& j, const char* key, bool& dst) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  dst = it->get<bool>();
  return true;
}
bool readCells(const json& j, const char* key, std::vector<std::pair<int32_t, int32_t>>& dst) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  dst.clear();
  for (const json& c : *it) {
    if (!c.is_object()) return false;
    int64_t x = 0, y = 0;
    if (!readInt(c, "x", x) || !readInt(c, "y", y)) return false;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Clamping precedes the narrowing cast: x 3000000000 becomes 2147483647, and a cell without y
    // gets 0.
    dst.emplace_back(int32_t(std::clamp(x, lo, hi)), int32_t(std::clamp(y, lo, hi)));
  }
  return true;
}

}  // namespace qm::desk
