/*
 * Picks the start-up window's mode and size from the monitor, carries them out through the
 * replaceable winAPI, and derives interface scales from window sizes. startDisplay passes the
 * monitor size to planDisplay and the plan to applyDisplay, which also records it in the Game's
 * disp. The scale functions stand apart from that path and keep no state.
 */
#include "internal/desk/display.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "internal/desk/game.h"

namespace qm::desk {

std::tuple<int, int, bool> safeMonitorSize() {
  auto [w, h] = engine::monitorSize();
  return {w, h, w > 0 && h > 0};
}

std::pair<int, int> safeWindowSize() { return engine::windowSize(); }

windowAPI winAPI{
    [](bool on) {
      // Switching off acts only on a fullscreen window, so a borderless one stays borderless.
      if (on) {
        engine::setWindowMode(engine::WindowMode::fullscreen);
      } else if (engine::windowMode() == engine::WindowMode::fullscreen) {
        engine::setWindowMode(engine::WindowMode::windowed);
      }
    },
    [](bool on) {
      // The engine has no separate frame switch: a frameless window is its borderless mode.
      if (!on) {
        engine::setWindowMode(engine::WindowMode::borderless);
      } else if (engine::windowMode() == engine::WindowMode::borderless) {
        engine::setWindowMode(engine::WindowMode::windowed);
      }
    },
    [](int w, int h) { engine::setWindowSize(w, h); },
    [](int x, int y) { engine::setWindowPosition(x, y); },
    [] { return safeMonitorSize(); },
    [] { return safeWindowSize(); },
};

displayPlan planDisplay(int mw, int mh, const std::string& keptMode, int keptW, int keptH) {
  displayPlan p;
  p.mode = (keptMode == "fullscreen" || keptMode == "borderless") ? keptMode : "windowed";
  if (keptW > 0 && keptH > 0) {
    p.w = keptW;
    p.h = keptH;
  } else if (mw < 1920 || mh < 1080) {
    p.w = 1600;
    p.h = 900;
  } else {
    p.w = 1920;
    p.h = 1080;
  }
  // A side is cut to the monitor only where the monitor reaches the minimum, so an unknown
  // monitor's 0 shrinks nothing. On 1920 × 1080 a kept 1000 × 1200 becomes 1000 × 1080 here, then
  // 1600 × 1080 below.
  if (mw >= 1600 && mw < p.w) p.w = mw;
  if (mh >= 900 && mh < p.h) p.h = mh;
  p.w = std::max(p.w, 1600);
  p.h = std::max(p.h, 900);
  return p;
}

void applyDisplay(Game& g, const std::string& mode, int w, int h, int mw, int mh) {
  g.disp.mode = mode;
  g.disp.mw = mw;
  g.disp.mh = mh;
  if (mode == "borderless") {
    winAPI.setFullscreen(false);
    winAPI.setDecorated(false);
    if (mw > 0 && mh > 0) {
      winAPI.setSize(mw, mh);
      winAPI.setPosition(0, 0);
    }
  } else if (mode == "fullscreen") {
    winAPI.setDecorated(true);
    winAPI.setSize(w, h);
    winAPI.setFullscreen(true);
  } else {
    winAPI.setFullscreen(false);
    winAPI.setDecorated(true);
    winAPI.setSize(w, h);
    if (w < mw && h < mh) winAPI.setPosition((mw - w) / 2, (mh - h) / 2);
  }
  // In borderless mode these hold the planned size, not the monitor size the window was given.
  g.disp.keptW = g.disp.seenW = w;
  g.disp.keptH = g.disp.seenH = h;
}

void startDisplay(Game& g) {
  // Until settings are kept, every start is a first start: no kept mode or size.
  auto [mw, mh, known] = winAPI.monitorSize();
  (void)known;  // an unknown monitor reports 0 × 0, which the plan handles
  displayPlan p = planDisplay(mw, mh, "", 0, 0);
  applyDisplay(g, p.mode, p.w, p.h, mw, mh);
}

double deviceScale() { return std::max(1.0, engine::deviceScaleFactor()); }

// The 1e-9 keeps a quotient that rounding left just under a quarter step from losing that step.
double adminAppScale(double width) { return std::clamp(std::floor(width / 600 * 4 + 1e-9) / 4, 1.0, 3.0); }

double gameAppScale(double width) { return std::clamp(std::floor(width / 480 * 4 + 1e-9) / 4, 1.0, 3.0); }

double maxUIScale(double w, double h) {
  if (w <= 0 || h <= 0) return 1;
  double m = std::floor(4 * std::min(w / 1200, h / 600) + 1e-9) / 4;
  return std::clamp(m, 1.0, 3.0);
}

double effectiveUIScale(double w, double h, double saved) {
  if (saved < 1) return 1;
  double m = maxUIScale(w, h);
  // m is itself a quarter step, so rounding a smaller choice cannot pass it: at 1920 × 1080 m is
  // 1.5, and 1.4 becomes 1.5.
  if (saved > m) return m;
  return std::round(4 * saved) / 4;  // std::round takes halves away from zero
}

}  // namespace qm::desk
