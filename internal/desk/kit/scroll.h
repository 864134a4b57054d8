// The scroll bar every scrolling view shares: one input routine that takes
// thumb drags, presses on the bar's strip and middle-button pans, and one
// painter. Offsets, totals and visible amounts are in the caller's unit:
// pixels for panes, rows for row lists (the integral form).
#pragma once

#include <string>
#include <unordered_map>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// The pointer input of one frame as a bar sees it (logical pixels).
struct sbarMouse {
  int x = 0, y = 0;
  bool left = false;     // primary button held
  bool leftNew = false;  // a new press on the bar's strip this frame
  bool mid = false;      // middle button held
};

// The bar's state of one scrolling view, kept for the run.
struct sbarState {
  bool drag = false;  // the thumb is being dragged with the left button
  double grab = 0;    // from the thumb's top to where it was grabbed
  bool mid = false;   // a middle-button pan is under way
  int lastY = 0;      // the pointer's y in the previous frame of the pan
  double f = 0;       // the precise offset kept while dragging
  double last = 0;    // the offset returned last

  // One frame of the bar over view: returns the new offset, clamped to
  // 0 .. total − visible (rounded to whole rows in the integral form); 0
  // when everything is visible or the view has no height. Inactive, it
  // ends any drag and returns off unchanged.
  double step(const sbarMouse& m, rect view, double off, double total, double visible, bool integral,
              bool active);
};

// The states by view id; an entry is made on first use and never removed.
inline std::unordered_map<std::string, sbarState> sbars;

// Width of the strip at the view's right edge that takes presses; wider
// than the bar that is drawn.
inline constexpr double sbarStrip = 16;

// Takes this frame's bar input for view id and returns the new offset. A
// pending click on the strip (when there is something to scroll) becomes a
// press on the bar; when it starts a thumb drag the click is cleared, so no
// other widget takes it. While a modal dialog or a hold is up the offset
// comes back unchanged.
double scrollBarInput(const std::string& id, rect view, double off, double total, double visible, bool integral);
// The thumb's rectangle: at least 30 high, 7.5 wide, at the view's right edge.
rect thumbOf(rect view, double off, double total, double visible);
// Paints the track and the thumb; nothing when total does not exceed visible
// or the view has no height.
void drawScrollBar(Image& dst, rect view, double off, double total, double visible);

// The page keys of this tick as a scroll, in the caller's unit: page towards
// the end for Page Down, towards the start for Page Up (0 for neither, and
// while a modal dialog is up).
double pageKeyScroll(double page);

// The bar of a pane of viewH showing contentH from offset: drawScrollBar
// over r.
void drawPaneScrollBar(Image& dst, rect r, double contentH, double viewH, double offset);

}  // namespace qm::desk
