// The editors' small button sized to its label, found by its key.
#pragma once

#include <string_view>

namespace qm::desk {

struct pane;

// A button in the pane's row flow, as wide as the label at 13 px plus 22
// and height high; its face by kind ("good", "danger", else plain). Its
// rectangle is noted under key while the kit records. True when enabled and
// clicked (the click is taken); outside the pane's visible part it draws
// nothing and is false.
bool keyButton(pane& p, std::string_view label, std::string_view key, bool enabled, std::string_view kind,
               double height);

}  // namespace qm::desk
