// Loose readers of a reply's members that the member rewards, referrals,
// review list and reviewer pages share.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::rw {

// The member under key as a whole number, a text, or whether it is true.
inline std::int64_t whole(const nlohmann::json& j, const char* key) {
  return wholeOf(jn(jm(j).value(key, nlohmann::json())));
}
inline std::string text(const nlohmann::json& j, const char* key) { return js(jm(j).value(key, nlohmann::json())); }
inline bool flag(const nlohmann::json& j, const char* key) {
  const nlohmann::json v = jm(j).value(key, nlohmann::json());
  return v.is_boolean() && v.get<bool>();
}

}  // namespace qm::desk::rw
