// Sliders that flow in a pane (a percentage and an integer range) and the
// row of page tabs. One slider drag at a time across all sliders.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// The value of a slider this frame and whether the player changed it.
struct sliderResult {
  int value = 0;
  bool changed = false;
};

// The id of the slider being dragged; empty when none.
inline std::string sliderDrag;
// The pointer in logical pixels and whether the primary button is held;
// replaceable (tests, other hosts). Empty means the kit's defaults.
inline std::function<std::pair<int, int>()> sliderCursor;
inline std::function<bool()> sliderDown;

// One page tab.
struct pageTabDef {
  std::string id;
  std::string name;
};

// One tab at r: the bronze button in the metal look, else a plain button,
// brown while selected. Returns whether it was clicked.
bool pageTab(Image& dst, rect r, std::string_view label, bool selected);

struct pageTabsResult {
  std::string pressed;  // the id of a tab newly clicked; empty when none
  double h = 0;         // the height used, rows and the gap below them
};
// A row of tabs from (x, y) in width w, wrapping to further rows 40 apart.
// A click on the current tab returns no id.
pageTabsResult drawPageTabs(Image& dst, double x, double y, double w, const std::vector<pageTabDef>& tabs,
                            std::string_view cur);

}  // namespace qm::desk
