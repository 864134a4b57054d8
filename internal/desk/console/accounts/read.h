// Loose readers of the account records' fields (a missing key or one of
// another type reads as false, 0 or an empty list).
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk::acct {

inline bool flag(const nlohmann::json& o, const char* k) {
  const nlohmann::json& v = inv::key(o, k);
  return v.is_boolean() && v.get<bool>();
}
inline std::int64_t whole(const nlohmann::json& o, const char* k) { return wholeOf(jn(inv::key(o, k))); }
inline std::size_t lengthOf(const nlohmann::json& o, const char* k) {
  const nlohmann::json& v = inv::key(o, k);
  return v.is_array() ? v.size() : 0;
}

}  // namespace qm::desk::acct
