// Loose readers the quest editor's files share: a member of a decoded
// object, a true boolean member, a ticked box of the kit.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/state.h"

namespace qm::desk {

// j's member under key; null when j is not an object or lacks it.
inline const nlohmann::json& qKey(const nlohmann::json& j, std::string_view key) {
  static const nlohmann::json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

// Whether j's member under key is the boolean true.
inline bool qFlag(const nlohmann::json& j, std::string_view key) {
  const nlohmann::json& v = qKey(j, key);
  return v.is_boolean() && v.get<bool>();
}

// Whether the kit's box id is ticked.
inline bool qTicked(const std::string& id) {
  auto it = kit.checks.find(id);
  return it != kit.checks.end() && it->second;
}

}  // namespace qm::desk
