// Loose readers of a reply's members that the member rewards, referrals,
// review list and reviewer pages share.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/console/billing/fields.h"

namespace qm::desk::rw {

// The member under key as a whole number, a text, or whether it is true
// (the room's one set of readers).
using bill::whole;
inline std::string text(const nlohmann::json& j, const char* key) { return bill::txt(j, key); }
inline bool flag(const nlohmann::json& j, const char* key) {
  const nlohmann::json& v = bill::at(j, key);
  return v.is_boolean() && v.get<bool>();
}

}  // namespace qm::desk::rw
