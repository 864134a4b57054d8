// The Backups tab's loose readers of its decoded replies: a member of an
// object (null when there is none or it is not an object), as text, number
// or whole number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

// The document held, as an object (empty when none).
inline json bkDoc(const std::optional<json>& d) { return d ? jm(*d) : json::object(); }
inline json bkKey(const json& o, const char* k) { return o.is_object() ? o.value(k, json()) : json(); }
inline std::string bkText(const json& o, const char* k) { return js(bkKey(o, k)); }
inline double bkNum(const json& o, const char* k) { return jn(bkKey(o, k)); }
inline std::int64_t bkWhole(const json& o, const char* k) { return wholeOf(bkNum(o, k)); }

}  // namespace qm::desk
