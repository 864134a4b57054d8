// The marks that point the player at something waiting: the warm wash with
// its accent bar and the "NEW" tag of a row, the red dot of a button and the
// red count badge of an icon. Each mark tells attnSpy (when set) that it
// was drawn, so automation can count the marks of a screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;

inline constexpr RGBA attnTagC{26, 20, 12, 240};
inline constexpr RGBA countRed{224, 32, 32, 255};

// Told "new", "wash", "dot", "count" or "strike" for every mark drawn;
// unset in normal runs.
inline std::function<void(std::string_view kind)> attnSpy;
// Reports kind to attnSpy when it is set.
void attnReport(std::string_view kind);

// The wash and accent bar over r with the "NEW" tag at its right.
void attnNew(Image& dst, rect r);
// The "NEW" tag alone; a tag with text t (10-pixel text, 14 high and
// centred in rows of 14 or more, else the row's own height).
void attnTagAt(Image& dst, rect r);
void attnTagText(Image& dst, std::string_view t, rect r);
// The wash over r (attnWashBar of marks.h with a rect).
void attnWashRect(Image& dst, rect r);
// attnNew on the pane's target when r shows in the pane (always with paneShowAll).
void markNew(pane& p, rect r);
// redDot on the pane's last button when it shows in the pane.
void markButton(pane& p);
// A white-rimmed red dot over the top right corner of a button.
void redDot(Image& dst, rect r);
// The count badge over the top right corner of a button: nothing for n <= 0,
// "99+" from 100.
void redCount(Image& dst, int n, rect r);
// The badge's text: n in decimal, or "99+" from 100.
std::string redCountText(int n);

}  // namespace qm::desk
