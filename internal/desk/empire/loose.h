// The room's own readers of the empire replies (members are read with the
// kit's loose readers, kit/jsonx.h): a list as a copy (empty when not one),
// whole and unsigned numbers on the room's rules, tags compared as the
// server compares them, and the trimming of typed text.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/social/chat_records.h"

namespace qm::desk {

// The member's list, copied (empty when not one).
inline nlohmann::json empList(const nlohmann::json& o, const char* key) {
  const nlohmann::json& v = loose::at(o, key);
  return v.is_array() ? v : nlohmann::json::array();
}
// A number of a reply cut toward zero; not a number, or not finite: 0.
inline int64_t empWhole(const nlohmann::json& v) {
  const double d = jn(v);
  if (!(d > -9.0e18 && d < 9.0e18)) return 0;
  return static_cast<int64_t>(d);
}
// An unsigned 32-bit number of a reply (an empire's or a pact's): one that
// does not fit names nothing, so it is 0, which the server refuses, rather
// than wrapping round to another's number.
inline uint32_t empU32(const nlohmann::json& v) {
  const uint64_t n = chatId(v);
  return n > UINT32_MAX ? 0 : static_cast<uint32_t>(n);
}
// Two empire tags compared as the server compares them, ignoring ASCII case.
inline bool empSameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
inline std::string empTrim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

}  // namespace qm::desk
