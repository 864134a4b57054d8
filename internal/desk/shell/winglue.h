// Glue between the application object and its host: raising the desktop
// window after a sign-in in the browser, the build's corner mark, and the
// web build's bridge points (idle on the desktop: empty hooks, defaults).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "engine/image.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;

// Called first by bringToFront when set.
inline std::function<void()> frontHook;
// How long the raised window floats above the others, in milliseconds.
inline int frontFloatMs = 900;

// Raises the game window: restores it when minimised and floats it above the
// others for 0.9 s. Any thread: the window is touched only through post.
void bringToFront(Game& g);

// The faint build mark in the bottom right corner (not in the admin app).
void drawAlphaMark(Game& g, engine::Image& dst);
// The right edge of the corner the mark stands in, when a scene keeps the
// screen's bottom right for boxes of its own (the play scene's side column
// on the desktop, with its status box and buttons at the foot); unset, or
// 0 or less: the screen's right edge.
inline std::function<double(Game& g)> alphaMarkRight;

// ---- the web build's bridge ----

// The page's wheel (webWheelTake, input.h) and text boxes (publishBoxes,
// bridge.h) are the kit's: its widgets read and fill them.

// Layout asked for by the host: 0 nothing new, 1 desktop, 2 phone. The run
// asks for its starting one on the phone and on the web.
inline std::atomic<int> layoutWanted{0};
// Applies a layout the host asked for (never in the admin app).
void applyLayout(Game& g);

inline std::function<bool()> webGoogleBegin = [] { return true; };
inline std::function<bool(const std::string&)> webGoogleOpen = [](const std::string&) { return false; };
inline std::function<void()> webGoogleClose = [] {};

}  // namespace qm::desk
