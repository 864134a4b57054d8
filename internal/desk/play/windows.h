// Windows that float over the play scene's map: the player drags them by
// their header and resizes them by a grip at the lower right corner, and
// they never leave the map area. A floating window (`floatWin`) keeps its
// place in the settings under a key; a window box (`winBox`) keeps it for
// the life of the play scene only. All positions are logical pixels.
//
// Each frame a window gets its rectangle from floatRect (or winBox::rect),
// draws itself there, and then calls the drag and grip functions with that
// rectangle. Only a click on the header or the grip is looked at; every
// other click is left pending for whatever lies below. UI thread only.
#pragma once

#include <span>
#include <utility>
#include <string>

#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {

// The strip at the bottom of the map area that no window may cover.
inline constexpr double winStrip = 34;
// The side of the square at a window's lower right corner that starts a resize.
inline constexpr double gripSize = 22;

// The map area less the bottom strip: the bounds of the play scene's windows.
rect winBounds(rect mapArea);
// The default size of a big window over the map: two thirds of the larger
// of half the map's width and 760, by 1.1 times the larger of half its
// height and 480.
std::pair<double, double> defaultWinSize(rect mapArea);

// What the floating-window functions need of the play scene this frame.
struct winHost {
  std::string stateDir;  // the settings' folder (the configured state directory)
  rect map;              // the map area (mapRect of the play scene)
};

// One floating window's state, kept by the play scene for its whole life.
struct floatWin {
  std::string key;     // the settings key ("troops", "pop.info", "soc.chat", …)
  winPref pref;        // the current geometry
  bool loaded = false; // pref was read from the settings
  bool moving = false, resizing = false;
  int mvx = 0, mvy = 0;        // where the drag began
  double mvox = 0, mvoy = 0;   // the offset then
  int rsx = 0, rsy = 0;        // where the resize began
  double rsw = 0, rsh = 0;     // the size then
};

// Stores the geometry under key in the settings file; a geometry that is
// all zeros and false removes the key. A failed save is logged, not retried.
void saveWin(const std::string& stateDir, const std::string& key, const winPref& p);
// Reads the stored geometry of f.key once (the first call after the window
// was made). Values that are not finite numbers read as 0.
void floatLoad(const winHost& h, floatWin& f);
// Where the window is drawn this frame: the stored size or the default,
// never wider or taller than the bounds, centred and moved by the stored
// offset, kept inside the bounds. A maximised window fills the bounds.
rect floatRect(const winHost& h, floatWin& f, double defW, double defH, double minW, double minH);
// Drags the window by its header (the top headerH pixels of win) unless the
// click lies in one of noDrag (the header's buttons); saves on release.
// Nothing moves while a modal dialog is open or the window is maximised.
void floatMove(const winHost& h, floatWin& f, std::span<const rect> noDrag, rect win, double headerH);
// Draws the grip over win's lower right corner and resizes from it, the top
// left corner staying put; saves on release. Nothing while maximised.
void floatGrip(Image& dst, const winHost& h, floatWin& f, rect win, double minW, double minH);
// Maximises the window (on) or gives it back its place and size, and saves.
void floatMaximize(const winHost& h, floatWin& f, bool on);

// Whether this frame's click lies in win's header (its top headerH pixels)
// and in none of the rectangles.
bool grabs(std::span<const rect> rects, rect win, double headerH);
// The grip's dots: three diagonal lines in the dim colour at win's corner.
void drawGrip(Image& dst, rect win);

// A window box: place and size for the life of the play scene, no settings,
// no check of its own for a modal dialog.
struct winBox {
  double w = 0, h = 0;    // the size the player chose; 0 = the default
  double ox = 0, oy = 0;  // the offset from the default place
  bool moving = false, resizing = false;
  struct { int x = 0, y = 0; double ox = 0, oy = 0; } mv;  // where a drag began
  struct { int x = 0, y = 0; double w = 0, h = 0; } rs;    // where a resize began

  // The box's rectangle this frame: the chosen size (when both sides are set)
  // or def's, at least the minimum but never beyond the bounds b, moved from
  // def's place by the offset and kept inside b.
  desk::rect rect(desk::rect def, desk::rect b, double minW, double minH) const;
  // Drags the box by its header; see grabs.
  void drag(std::span<const desk::rect> noDrag, desk::rect def, desk::rect b, desk::rect win, double headerH);
  // Draws the grip and resizes the box from it.
  void grip(Image& dst, desk::rect b, desk::rect win, double minW, double minH);
};

// The new position on one axis of the window that keepVisible moves, so that
// the second window [u, u + ul) shows at least 50 pixels beside the first
// [t, t + tl). The first moves when moveFirst is set, else the second; the
// moved window stays within [lo, hi).
double exposeAxis(bool moveFirst, double t, double tl, double u, double ul, double lo, double hi);

// The social window and the research window as the play scene holds them.
struct apartPair {
  bool socialOpen = false, socialMax = false;
  rect social;                   // socialRect of this frame
  double* socialOX = nullptr;    // the social window's offset
  double* socialOY = nullptr;
  bool techOpen = false;
  rect tech;                     // techPanelRect of this frame
  winBox* techWin = nullptr;
};
// Keeps the social and research windows from hiding each other entirely:
// when both are open (the social one not maximised) and one contains the
// other, the social window (social set: it has just opened) or else the
// research window is moved so that 50 pixels of the other show on each axis.
void keepVisible(rect mapArea, const apartPair& p, bool social);

}  // namespace qm::desk
