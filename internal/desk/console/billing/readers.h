// Small readers the billing pages share: a box's trimmed text and a reply's
// number as whole-number text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qm::desk {

// The trimmed text of the kit field id; empty when it was never made.
std::string boxText(const std::string& id);
// A number read loosely, cut to a whole number, as decimal text ("0" for none).
std::string looseWholeText(const nlohmann::json& v);

}  // namespace qm::desk
