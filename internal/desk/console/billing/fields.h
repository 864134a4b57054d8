// Loose readers of the billing replies' fields: a missing key or one of
// another type reads as null, empty text, 0 or an empty object.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk::bill {

inline const nlohmann::json& at(const nlohmann::json& o, const char* k) { return inv::key(o, k); }
inline std::string txt(const nlohmann::json& o, const char* k) { return js(at(o, k)); }
inline double num(const nlohmann::json& o, const char* k) { return jn(at(o, k)); }
inline std::int64_t whole(const nlohmann::json& o, const char* k) { return wholeOf(num(o, k)); }
// The value as it is when an object, else an empty object.
inline nlohmann::json objectOr(const nlohmann::json& v) { return v.is_object() ? v : nlohmann::json::object(); }

}  // namespace qm::desk::bill
