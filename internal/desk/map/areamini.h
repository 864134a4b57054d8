// The area minimap: a detailed overview of the land around the camera in
// the bottom right corner of the desktop play screen, a framed square in the
// flat view and a diamond in the isometric one. It asks the world for the
// square around the camera, paints it with the overview painter and moves
// the camera when clicked. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "internal/desk/map/minimap.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

// The clock of the overview maps' asking rules (tests set their own).
inline std::function<playClock::time_point()> overviewClock = [] { return playClock::now(); };

// The play scene's area minimap state.
struct areaMini {
  std::shared_ptr<const game::Minimap> detail;  // the last usable answer (with tiles)
  std::array<int, 4> box{};                     // x0, y0, x1, y1 that detail was asked for
  playClock::time_point at{};                   // the last request
  bool busy = false;                            // a request is on its way
  tileState tiles;
  Image off;  // the isometric form's off-screen square
};

// The diamond's geometry: its rectangle and centre, the shear factors and
// the pixels per cell of the 200 × 200 off-screen square.
struct miniIsoGeo {
  rect r;
  double cx = 0, cy = 0, a = 0, b = 0, scale = 1;
  std::array<int, 4> box{};
};

// The scene's own state records, made on first use.
areaMini& miniOf(playScene& s);
minimapState& mmOf(playScene& s);

// Where the minimap lies on a w × h screen: the details panel pushes its
// right edge left of the side panel (when that stands on the right), room
// is the gap right of the chat box (unlimited with a big window open).
// Always inside the window.
rect areaMiniRectFor(double w, double h, bool iso, bool detailsOpen, bool panelLeft, bool bigWindow, rect chat);
rect areaMiniRect(playScene& s, Game& g);
// Whether the logical point lies on the minimap (inside the diamond when isometric).
bool areaMiniCovers(playScene& s, Game& g, int x, int y);
bool inMiniShape(rect r, bool iso, double x, double y);
// The side in cells of the square to ask for: 1.56 views across, in steps
// of 4, from 34 to 240.
int miniSideFor(rect mapN, double cell, bool iso);
int miniSide(playScene& s, Game& g);
// The square around the camera to ask for.
std::array<int, 4> miniWant(playScene& s, Game& g);
// Cells per tile side for a square s cells across: 1 up to 64, 3 above 128, else 2.
int miniBlock(int s);
// Sends the detailed "minimap" order when due (3 s apart at least; only
// after a quarter-square move, a size change or a minute).
void miniRefresh(playScene& s, Game& g);
// Refreshes, draws the form of the current view and takes its click.
void drawAreaMini(playScene& s, Game& g, Image& dst);
miniIsoGeo miniIsoGeometry(playScene& s, Game& g);
void drawMiniIso(playScene& s, Game& g, Image& dst);
// The cell of the diamond's point (x, y), the point inside it.
std::pair<int, int> miniIsoCell(const miniIsoGeo& geo, double x, double y);
// Fills the diamond inscribed in r.
void fillDiamond(Image& dst, rect r, RGBA c);

}  // namespace qm::desk
