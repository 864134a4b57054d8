// Small pieces the console's reward editors share: the button sized to its
// label, found by its key, and whole numbers with thousands commas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

struct pane;

// A button in the pane's row flow, as wide as the label at 13 px plus 22
// and height high; its face by kind ("good", "danger", else plain). Its
// rectangle is noted under key while the kit records. True when enabled and
// clicked (the click is taken); outside the pane's visible part it draws
// nothing and is false.
bool keyButton(pane& p, std::string_view label, std::string_view key, bool enabled, std::string_view kind,
               double height);

// The number with "," every three digits from the right (1,000,000; 24):
// the kit's commas, for the editors' 64-bit numbers.
inline std::string dlCommas(std::int64_t n) { return commas(static_cast<double>(n)); }

}  // namespace qm::desk
