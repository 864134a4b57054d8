// The old worlds: finished worlds with their details and rule changes.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

// A rule change's value as the details list writes it: a text unchanged;
// true or false; null as "<nil>"; a number in the shortest decimal form that
// reads back exactly, in exponent form ("1e+06", "1.5e-05") when its decimal
// exponent is below -4 or 6 and above; a list as its elements blank-separated
// in square brackets; an object as "map[" and its key:value pairs in key
// order, blank-separated, and "]".
std::string jsonValueText(const nlohmann::json& v);

}  // namespace qm::desk
