// The room's loose readers of the empire replies: a member (null when
// absent), a flag that is true only when sent as true, a list (empty when
// not one), and the trimming of typed text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/social/chat_records.h"

namespace qm::desk {

inline const nlohmann::json& empAt(const nlohmann::json& o, const char* key) { return chatMember(o, key); }
inline bool empFlag(const nlohmann::json& o, const char* key) {
  const nlohmann::json& v = empAt(o, key);
  return v.is_boolean() && v.get<bool>();
}
inline nlohmann::json empList(const nlohmann::json& o, const char* key) {
  const nlohmann::json& v = empAt(o, key);
  return v.is_array() ? v : nlohmann::json::array();
}
// A number of a reply cut toward zero; not a number, or not finite: 0.
inline int64_t empWhole(const nlohmann::json& v) {
  const double d = jn(v);
  if (!(d > -9.0e18 && d < 9.0e18)) return 0;
  return static_cast<int64_t>(d);
}
inline std::string empTrim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

}  // namespace qm::desk
