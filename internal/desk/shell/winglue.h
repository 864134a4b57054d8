// Glue between the application object and its host: raising the desktop
// window after a sign-in in the browser, the build's corner mark, and the
// web build's bridge points (idle on the desktop: empty hooks, defaults).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/image.h"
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

// ---- the web build's bridge ----

// Layout asked for by the host: 0 nothing new, 1 desktop, 2 phone.
inline std::atomic<int> layoutWanted{0};
inline std::mutex wheelMu;
inline float wheelPending = 0;  // guarded by wheelMu: notches since the last frame
inline float webWheel = 0;      // this frame's notches, at most 3 either way

// Takes the host's wheel movement for this frame.
void webWheelTake();
// Applies a layout the host asked for (never in the admin app).
void applyLayout(Game& g);

// The host's text-input boxes: rectangles of this frame's text fields.
inline std::function<void(const std::vector<rect>&)> publishBoxes;
inline std::vector<rect> boxRects;  // logical pixels, collected while drawing
inline std::vector<rect> boxesNow;  // page pixels, as last handed to the host
// Hands changed rectangles to the host at the end of a frame.
void publishBoxesNow();

inline std::function<bool()> webGoogleBegin = [] { return true; };
inline std::function<bool(const std::string&)> webGoogleOpen = [](const std::string&) { return false; };
inline std::function<void()> webGoogleClose = [] {};

}  // namespace qm::desk
