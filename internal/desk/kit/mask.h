// The confidential-text mask: while the staff console's hide switch is on,
// e-mail addresses, network addresses, browser user agents and device keys
// in any drawn text are replaced by "[hidden]".
#pragma once

#include <string>
#include <string_view>

namespace qm::desk {

// The confidential-text switch; the staff console turns it on for its own drawing.
inline bool hideOn = false;

// Whether mask could change s: the switch is on, s is not empty and holds
// one of "@", ".", ":", "/" or "=". Cheap; lets callers skip a copy.
bool maskNeeded(std::string_view s);

// s with its confidential parts replaced by "[hidden]" while hideOn is set;
// s unchanged otherwise. Never fails.
std::string mask(std::string_view s);

}  // namespace qm::desk
