// The play scene's layout metrics (logical pixels, rewritten at the start of
// every update and draw for the desktop or the phone) and the camera's
// projection between cells and screen points, flat or isometric. The map
// works in device pixels: `cell` is device pixels per cell.
#pragma once

#include <array>
#include <cstdint>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;

inline double topBarH = 48;
inline double sidePanelW = 310;
inline double panelFooterH = 44;
inline double navRowH = 30;
inline double coordH = 28;
inline double chatHeadH = 28;
inline double chatInputH = 36;
inline double chatTabH = 24;
inline double chatBoxH = 28;
inline double buildIcon = 40;
inline double buildHead = 26;
inline double buildGap = 6;

// The width of an isometric tile in cells; its height is half of it.
inline constexpr double isoScale = 1.5;
// The left rail of the framed look.
inline constexpr double railW = 72;
// The largest cell size on the desktop and on the phone.
inline constexpr double maxCellDesk = 140.625;
inline constexpr double maxCellPhone = 175.78125;

// A point in the map's pixels, or a fractional cell offset.
struct pt {
  double x = 0, y = 0;
};

// The visible cells (x0, y0, x1, y1), inclusive, of a camera at (cx, cy).
std::array<int32_t, 4> viewCells(bool iso, double cx, double cy, int margin, rect mapN, double cell);
// The smallest cell size whose view with margin 4 holds at most 14,400 cells.
double minCell(bool iso, rect mapN);

}  // namespace qm::desk
