// Loose readers of the army room's server records: a missing member, or one
// of the wrong type, reads as the zero value; a number beyond the member's
// type is held at its limit. Integers are read exactly, never through a
// double, so ids above 2^53 survive. Include from .cpp files only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::army {

inline const nlohmann::json& key(const nlohmann::json& o, const char* k) {
  static const nlohmann::json none;
  if (!o.is_object()) return none;
  auto it = o.find(k);
  return it == o.end() ? none : *it;
}
// A whole number held within int64 (a real number is cut toward zero).
inline int64_t i64v(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return wholeOf(v.get<double>());
  return 0;
}
inline int64_t i64(const nlohmann::json& o, const char* k) { return i64v(key(o, k)); }
inline int32_t i32(const nlohmann::json& o, const char* k) {
  return int32_t(std::clamp<int64_t>(i64(o, k), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
inline uint64_t u64(const nlohmann::json& o, const char* k) {
  const nlohmann::json& v = key(o, k);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return uint64_t(std::max<int64_t>(v.get<int64_t>(), 0));
  return 0;
}
inline double dbl(const nlohmann::json& o, const char* k) {
  const nlohmann::json& v = key(o, k);
  return v.is_number() ? v.get<double>() : 0.0;
}
inline bool flag(const nlohmann::json& o, const char* k) { return key(o, k) == nlohmann::json(true); }
inline std::string str(const nlohmann::json& o, const char* k) {
  const nlohmann::json& v = key(o, k);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace qm::desk::army
