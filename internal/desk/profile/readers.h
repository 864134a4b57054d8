// Loose readers of the profile room's replies: a missing key or one of
// another type reads as empty text, 0 or false. Ids are read as exact
// integers (held at the limits of int64), never through a double.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::prof {

inline const nlohmann::json& key(const nlohmann::json& j, const char* k) {
  static const nlohmann::json none;
  if (!j.is_object()) return none;
  auto it = j.find(k);
  return it == j.end() ? none : *it;
}
inline std::string text(const nlohmann::json& j, const char* k) {
  const nlohmann::json& v = key(j, k);
  return v.is_string() ? v.get<std::string>() : std::string();
}
inline bool flag(const nlohmann::json& j, const char* k) {
  const nlohmann::json& v = key(j, k);
  return v.is_boolean() && v.get<bool>();
}
inline double num(const nlohmann::json& j, const char* k) {
  const nlohmann::json& v = key(j, k);
  return v.is_number() ? v.get<double>() : 0;
}
inline int64_t id(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                           : static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return wholeOf(v.get<double>());
  return 0;
}
inline int64_t id(const nlohmann::json& j, const char* k) { return id(key(j, k)); }
// A text without the blanks around it.
inline std::string trimmed(std::string_view t) {
  const auto b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(t.substr(b, e - b + 1));
}
// An unsigned id (report ids reach past 2^63).
inline uint64_t uid(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_float()) return wholeOf<uint64_t>(v.get<double>());
  return 0;
}

}  // namespace qm::desk::prof
