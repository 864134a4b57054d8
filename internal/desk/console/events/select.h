// Small pieces the console's editors share: the drop-down kept by id and
// the forgiving whole-number reader of their boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct pane;

// A drop-down without icons kept in the kit under id: while the kit holds
// no choice for id, def is stored and returned; else the value now chosen
// (one not among opts is shown as it is). A non-empty caption is drawn with
// a colon before the box.
std::string drawSelect(pane& p, const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                       const std::string& def);

// The text with blanks trimmed read as a decimal whole number (an optional
// sign, then digits only); 0 when it cannot be read or does not fit.
std::int64_t atoiOr0(std::string_view text);

}  // namespace qm::desk
