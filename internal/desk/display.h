// Display modes and the interface scale: the window's size at start, and the
// factor (1 to 3 in quarter steps) by which panels and text are enlarged.
#pragma once

#include <functional>
#include <string>
#include <utility>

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

// Sizes the window at start to fit the monitor (desktop only, not in the
// screenshot tour). The engine keeps it at least at the smallest size.
void startDisplay(Game& g);

// The device scale factor of the monitor that holds the window, at least 1.
double deviceScale();
// The phone layouts' scales for a window width: quarter steps, 1 to 3.
double adminAppScale(double width);
double gameAppScale(double width);

// The largest interface scale a w × h window allows (1 to 3, quarter steps).
double maxUIScale(double w, double h);
// The interface scale in effect for a window and the chosen scale (below 1: never chosen).
double effectiveUIScale(double w, double h, double saved);

}  // namespace qm::desk
