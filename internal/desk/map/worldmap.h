// The world map window: the whole world inside the play screen from the
// world overview (every zone, every castle reported), and from one pixel a
// cell on the ground, holders and fog of a detailed square around its
// centre. Wheel and buttons zoom, a drag moves, the key switches kinds, a
// click sends the camera there and closes the window. UI thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "internal/desk/map/minimap.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

struct wmDrag {
  bool on = false, moved = false;  // a press began in the map; it moved beyond 4 px
  int sx = 0, sy = 0;              // where it began
  double cx = 0, cy = 0;           // the window's centre then
};

// What the map area's picture shows: the answer painted with or without its
// detail, the layout, the UI scale, the hidden kinds and the kind hovered in the key.
struct wmAreaKey {
  std::shared_ptr<const game::Minimap> painted;
  bool detail = false;
  double scale = 0, ox = 0, oy = 0, uk = 1;
  double sx = 0, sy = 0, sw = 0, sh = 0;  // the map area
  mmHidden hide;
  std::string hover;
  bool operator==(const wmAreaKey&) const = default;
};

// The play scene's world map window.
struct worldMap {
  bool open = false;
  std::shared_ptr<const game::Minimap> data;  // the overview; null before the first
  playClock::time_point at{};                 // the last overview request; zero: due
  bool busy = false;
  // A refused overview holds the next one back until then (1.5 s, or 10 s
  // after "rate_limited"), also before the first overview arrived.
  playClock::time_point notBefore{};
  double scale = 0;  // pixels per cell; 0: fit the world
  double cx = 0, cy = 0;
  std::shared_ptr<const game::Minimap> detail;  // with tiles
  std::array<int, 4> dBox{};
  int dBlock = 0;  // 0 before the first detail
  playClock::time_point dAt{};
  bool dBusy = false;
  wmDrag drag;
  // The answer painted: the overview, with the detail's tiles and fog when
  // the detail is used. Kept while neither changes, so that the tiles are
  // not copied and decoded again every frame.
  std::shared_ptr<const game::Minimap> painted, paintedData, paintedDetail;
  // The map area painted once into a picture while what it shows rests
  // (areaKey), and the last frame's key: a view seen in two frames in a row
  // is kept, one that moves is drawn straight. Let go when the window closes.
  Image area;
  wmAreaKey areaKey, lastKey;
};

// Off: the map area is painted straight every frame, as before it was kept
// as a picture; for tests that compare the two.
void setWorldMapAreaKept(bool on);

// One frame's layout: the scale, the fitting scale and the painter's origin.
struct wmView {
  double scale = 1, fit = 1, ox = 0, oy = 0;
};

worldMap& wmOf(playScene& s);
// Opens the window at fit (other big windows and menus close) and asks for the overview.
void openWorldMap(playScene& s);
// Closes the window (the footer icon or rail button pressed again); a drag
// in progress ends with it. The view and the answers stay for the next opening.
void closeWorldMap(playScene& s);
// Asks for the overview when due: 10 s after the last, at once after
// opening, at most 300 owners named.
void refreshWorldMap(playScene& s);
// The window and its map area (the key lies in the 94 pixels below it).
std::pair<rect, rect> worldMapRects(playScene& s, Game& g);
// The layout of sq; stores the scale and the clamped centre back.
wmView wmLayout(worldMap& wm, rect sq);
// Zooms by factor (fit … 3) keeping the cell under (px, py) in place.
void wmZoomAt(worldMap& wm, rect sq, double factor, double px, double py);
// The window's keys (Escape, M, arrows and WASD); true while open.
bool updateWorldMap(playScene& s);
// Draws the open window and takes its mouse input.
void drawWorldMap(playScene& s, Game& g, Image& dst);
// Whether the held detail covers the window's view.
bool wmDetailCovers(const worldMap& wm, rect sq, const wmView& v);
// Asks for the detail around the centre when zoomed to a pixel a cell or more.
void wmRefreshDetail(playScene& s, rect sq, const wmView& v);
// Drag, pan and the click that jumps and closes.
void wmMouse(playScene& s, rect sq, const wmView& v);
// Cells per tile side of the detail at scale: 1 from 2 px a cell, else 2.
int wmBlock(double scale);
// "%.1f px a tile" from 1 px, else with two decimals.
std::string zoomText(double scale);
// The area of full-map windows: the map rectangle inset 16, 12 and 12 + 34 px.
rect defaultOverlayRect(const Game& g);

}  // namespace qm::desk
