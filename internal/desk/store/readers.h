// Small loose readers of the store's JSON records, shared by its files: a
// missing key, or an object that is none, reads as null, 0, "" or false.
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
inline int64_t num(const nlohmann::json& o, const char* k) { return static_cast<int64_t>(jn(key(o, k))); }
inline std::string str(const nlohmann::json& o, const char* k) { return js(key(o, k)); }
inline bool yes(const nlohmann::json& o, const char* k) { return key(o, k) == nlohmann::json(true); }
inline bool has(const nlohmann::json& o, const char* k) { return o.is_object() && o.contains(k); }
// A count with thousands separators.
inline std::string c(int64_t n) { return commas(static_cast<double>(n)); }

}  // namespace qm::desk::inv
