// The play scene's one pop-up window: a titled card with a Close button and a
// scrolling body over the map and the panels. Panels fill a playPop and store
// it in the scene's `pop`; the scene routes the frame's input to it
// (updatePop) and draws it near the end of the frame (drawPlayPop). Modal
// pop-ups dim the screen and take all input; on the desktop the keys of
// popFloats float instead: they leave the map usable outside their
// rectangle, move by their title band, resize by a grip at the lower right
// corner and keep their place in the settings under "windows", key "pop." +
// the pop-up's key. Logical pixels; UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct prefs;

struct pane;

struct playPop {
  std::string key;    // the kind: floating, remembered place, the body's pane id
  std::string title;  // top left of the header band
  std::function<void(pane&)> draw;  // the body; required
  // A band between the header and the body (target, x, y, width) → its height.
  std::function<double(Image&, double, double, double)> strip;
  double wide = 0;  // the wanted width; 0: the default
  double tall = 0;  // the wanted height; 0: the default
  std::function<void(Image&)> after;                     // drawn after the body
  std::function<std::string()> note;                     // short text at the header's right
  std::function<std::pair<std::string, RGBA>()> sub;     // a smaller line under the note
  std::function<void(Image&, double rightX, double y)> bar;  // header buttons, leftwards
  std::function<void(Image&)> over;                      // an inner layer over the whole pop-up
  std::function<bool()> overOn;                          // whether that layer is open
  std::function<void()> overClose;                       // closes it (Escape)
};

// A drag of the title band or a resize by the grip, whichever is under way.
struct popMoveState {
  bool moving = false;
  int mx = 0, my = 0;      // the pointer when the drag began
  double ox = 0, oy = 0;   // the offset then
  bool resizing = false;
  int rsx = 0, rsy = 0;    // the pointer when the resize began
  double rsw = 0, rsh = 0; // the size then
  double rx = 0, ry = 0;   // the window's corner then
};

// The keys that float on the desktop: "info", "daily", "packs", "events",
// "quests", "record", "village" and "eventboards".
bool popFloats(std::string_view key);

// The limits of a floating pop-up: at least popKeepW pixels of its width stay
// on the screen on either side, its top stays within [0, H − popKeepH], and
// a resize keeps it at least popMinW × popMinH.
inline constexpr double popKeepW = 140, popKeepH = 60;
inline constexpr double popMinW = 420, popMinH = 260;
// The title band's height, the grip's side.
inline constexpr double popHeadH = 50, popGripSide = 22;

// The centred rectangle of a desktop pop-up on a W × H screen: the wanted or
// default size (600 high, at most 760 wide), a remembered size when both its
// sides are above 0 (cut to the screen less 8, never below 420 × 260).
rect popBaseOf(double W, double H, double wide, double tall, std::pair<double, double> kept);
// The floating place of base moved by the offset, within the limits above.
rect popPlaceOf(rect base, std::pair<double, double> off, double W, double H);
// The floating pop-ups' remembered offsets and sizes in the settings (the
// "pop." entries of the windows, by pop-up key). An offset or a size with a
// part that is no finite number is left out, so the window opens centred or
// at its default size instead of nowhere.
struct popPlaces {
  std::map<std::string, std::pair<double, double>> off, size;
};
popPlaces popPlacesOf(const prefs& p);

}  // namespace qm::desk
