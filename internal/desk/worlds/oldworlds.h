// The old worlds: finished worlds with their details and rule changes.
#pragma once

#include <cstdint>
#include <string>

#include "core/auth/mailbox.h"

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

// A rule change's value as the details list writes it: a text unchanged;
// true or false; null as "<nil>"; a number in the shortest decimal form that
// reads back exactly, in exponent form ("1e+06", "1.5e-05") when its decimal
// exponent is below -4 or 6 and above; a list as its elements blank-separated
// in square brackets; an object as "map[" and its key:value pairs in key
// order, blank-separated, and "]".
std::string jsonValueText(const nlohmann::json& v);

// The local date of ms (milliseconds since 1970) as "5 Mar 2026"; "-" for 0
// or less (the server gave no time).
std::string oldWorldDate(std::int64_t ms);
// "4x speed" (1 when the speed is 0 or less), with "  -  Premium only" after
// it for a world only premium players could join.
std::string oldWorldTags(const auth::OldWorld& w);

}  // namespace qm::desk
