// Reading the numbers staff type into the event editors' boxes.
#pragma once

#include <optional>
#include <string_view>

namespace qm::desk {

// The text with blanks trimmed read as a plain decimal: an optional sign,
// digits, and a fraction after one point ("12.5", "-3", ".5", "7."). None
// for anything else: blank, letters, hex, an exponent, "NaN" or "Inf".
std::optional<double> readDecimal(std::string_view text);

}  // namespace qm::desk
