// The "Screen" and "Interface size" option blocks of the options scene and
// the in-world options window: the window's display mode and size, and the
// factor by which panels, windows and text are enlarged.
#pragma once

namespace qm::desk {

struct Game;
struct pane;

// The "Screen" block: on the desktop a drop-down of the window sizes that fit
// the monitor and the two full-screen modes, applied and kept when picked;
// in the web build a note. Then the "Interface size" block (not on a phone
// in the web build).
void drawScreen(Game& g, pane& p);

// The "Interface size" block: a drop-down of the scales this window allows,
// or a note that it has no room for a larger interface.
void drawInterfaceSize(Game& g, pane& p);

}  // namespace qm::desk
