// The profile room's own readers: typed text trimmed, and an unsigned id of
// a reply (its members are read with the kit's loose readers, kit/jsonx.h:
// stringOnly, numberOnly, flag and integer).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::prof {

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
