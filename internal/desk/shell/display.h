// Display modes and the interface scale: the window's size at start, and the
// factor (1 to 3 in quarter steps) by which panels and text are enlarged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/image.h"
#include "internal/desk/kit/select.h"

namespace qm::desk {

struct Game;

// Every window change goes through these, so tests and other hosts can
// replace them. Defaults: the engine's window controls.
struct windowAPI {
  std::function<void(bool)> setFullscreen;
  std::function<void(bool)> setDecorated;
  std::function<void(int, int)> setSize;
  std::function<void(int, int)> setPosition;
  // Width, height and whether both are known (positive).
  std::function<std::tuple<int, int, bool>()> monitorSize;
  std::function<std::pair<int, int>()> windowSize;
};
extern windowAPI winAPI;

// The engine's monitor size; known only when both sides are positive.
std::tuple<int, int, bool> safeMonitorSize();
std::pair<int, int> safeWindowSize();

struct displayPlan {
  std::string mode;  // "windowed", "fullscreen" or "borderless"
  int w = 0, h = 0;
};

// The start-up plan from the monitor size (0 when unknown) and the kept
// mode and window size (0 when none was kept).
displayPlan planDisplay(int mw, int mh, const std::string& keptMode, int keptW, int keptH);

// Carries out a plan through winAPI and records it in the Game's disp.
void applyDisplay(Game& g, const std::string& mode, int w, int h, int mw, int mh);

// Sizes the window at start from the kept settings to fit the monitor
// (desktop only, not in the screenshot tour), and takes the kept interface
// scale. The engine keeps the window at least at the smallest size.
void startDisplay(Game& g);

// Stores the mode and window size in the settings and as kept.
void keepDisplay(Game& g, const std::string& mode, int w, int h);

// Once a frame: a hand-resized window whose size has stayed for 0.7 s is kept
// (windowed mode only, never in the screenshot tour). nowMs: a steady clock.
void watchWindow(Game& g, int64_t nowMs);
void watchWindow(Game& g);


// The window sizes offered, in order.
inline constexpr std::pair<int, int> resSizes[] = {{1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}};

// The sizes that fit the monitor (1600 x 900 always), the custom size of a
// windowed window that matches none, then fullscreen and borderless.
std::vector<opt> resOptions(int mw, int mh, int winW, int winH, const std::string& mode);

struct resChoice {
  std::string mode;
  int w = 0, h = 0;
};
// "fullscreen", "borderless" or "w:<width>x<height>"; none when invalid.
std::optional<resChoice> parseResChoice(std::string_view id);

// Applies a choice from the options and keeps it; an invalid id does nothing.
void chooseDisplay(Game& g, std::string_view id);

// The device scale factor of the monitor that holds the window, at least 1.
double deviceScale();
// The phone layouts' scales for a window width: quarter steps, 1 to 3.
double adminAppScale(double width);
double gameAppScale(double width);

// The largest interface scale a w × h window allows (1 to 3, quarter steps).
double maxUIScale(double w, double h);
// The interface scale in effect for a window and the chosen scale (below 1: never chosen).
double effectiveUIScale(double w, double h, double saved);
// The scales offered for a window: none below 1.25, else 1, a middle one, the maximum.
std::vector<double> uiScaleChoices(double w, double h);
// "Standard (1x)", "1.25x", "1.5x", "2x".
std::string uiScaleLabel(double s);
// "ui" and a number from 1 to 3.
std::optional<double> uiScaleOfID(std::string_view id);
// Sets the chosen scale at once for this frame and keeps it in the settings.
void chooseScale(Game& g, double s);

// The interface scale kept in the settings (0 when never chosen).
double loadKeptUIScale(Game& g);

// Stores the four volumes in the settings.
void keepAudio(Game& g);

// ---- the small-screen notice ----

// Acts once a run: shows the notice on a monitor below 1600 x 900.
void checkResolution(Game& g);
// True while the notice is up (the scene then gets no update); Escape or
// Enter hides it.
bool updateResNotice(Game& g);
// Draws the notice over the logical canvas.
void drawResNotice(Game& g, engine::Image& dst);

}  // namespace qm::desk
