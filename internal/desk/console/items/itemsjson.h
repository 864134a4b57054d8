// The Items tab's loose readers of its replies: a missing or mistyped key
// reads as empty text, 0, false, an empty record or an empty list, without
// copying what it reads.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::itemsjson {

inline const nlohmann::json& emptyRecord() {
  static const nlohmann::json none = nlohmann::json::object();
  return none;
}
inline const nlohmann::json& at(const nlohmann::json& j, const char* k) {
  static const nlohmann::json none;
  if (!j.is_object()) return none;
  const auto it = j.find(k);
  return it == j.end() ? none : *it;
}
inline const nlohmann::json& listAt(const nlohmann::json& j, const char* k) {
  static const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json& v = at(j, k);
  return v.is_array() ? v : none;
}
inline double num(const nlohmann::json& j, const char* k) { return jn(at(j, k)); }
inline std::string text(const nlohmann::json& j, const char* k) { return js(at(j, k)); }
// A flag: true only for a JSON true.
inline bool flag(const nlohmann::json& j, const char* k) {
  const nlohmann::json& v = at(j, k);
  return v.is_boolean() && v.get<bool>();
}
// An element of a list as a record: a non-object is an empty one.
inline const nlohmann::json& record(const nlohmann::json& e) { return e.is_object() ? e : emptyRecord(); }

}  // namespace qm::desk::itemsjson
