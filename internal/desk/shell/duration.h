// Short texts for spans of time.
#pragma once

#include <cstdint>
#include <string>

namespace qm::desk {

// Whole units, rounded down, negative as 0: "45s", "3m 05s", "2h 07m",
// "4d 03h 20m".
std::string fmtDur(int64_t seconds);

}  // namespace qm::desk
