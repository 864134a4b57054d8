// The army room's one reader of its own: an unsigned id of a server record
// (the rest are the kit's loose readers, kit/jsonx.h). Include from .cpp
// files only.
#pragma once

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk::army {

// An unsigned id: an integer exactly, a negative one 0; a real number, or
// anything else, 0.
inline uint64_t u64(const nlohmann::json& o, const char* k) {
  const nlohmann::json& v = loose::at(o, k);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return uint64_t(std::max<int64_t>(v.get<int64_t>(), 0));
  return 0;
}

}  // namespace qm::desk::army
