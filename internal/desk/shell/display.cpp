/*
 * Chooses, applies and saves the window mode, window size and interface scale, and shows a notice
 * on screens below 1600x900. At the start the saved settings pass through planDisplay into
 * applyDisplay; a choice from the menu goes through parseResChoice and chooseDisplay, which also
 * saves it. Window calls go through winAPI, and g.disp holds the mode, the monitor size and the
 * sizes last seen and last kept. watchWindow compares these with the native size to notice a
 * window resized by hand. Settings are saved by loading them, changing some fields and writing
 * them back, so that the other fields survive.
 */
#include "internal/desk/shell/display.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/core.h>

#include "engine/engine.h"
#include "engine/input.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/sound.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::tuple<int, int, bool> safeMonitorSize() {
  auto [w, h] = engine::monitorSize();
  return {w, h, w > 0 && h > 0};
}

std::pair<int, int> safeWindowSize() { return engine::windowSize(); }

// Switching a mode off acts only if the window is in that very mode. So setFullscreen(false)
// leaves a borderless window alone, and setDecorated(true) leaves a fullscreen one alone.
windowAPI winAPI{
    [](bool on) {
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
    // Positions count from the corner of the display that holds the window.
    [](int x, int y) { engine::placeWindowOnDisplay(x, y); },
    [] { return safeMonitorSize(); },
    [] { return safeWindowSize(); },
};

// A saved size counts only if both sides are positive. With nothing saved, a 1920x1080 monitor
// gets 1920x1080, while a smaller or unknown one gets 1600x900.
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
  // Each side is cut on its own, so the shape may change: a saved 2560x1440 on a 1920x1200 monitor
  // becomes 1920x1200.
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
    // Fullscreen must be left before the frame is removed, because borderless is itself a window
    // mode here: in the other order the first call would be undone or overridden.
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
    // The window was made at another size, centred for that size: it is
    // centred again on its display whenever the display is known, also when
    // it fills it. One larger than the display (never below the smallest
    // window) keeps its top-left corner, and so its title bar, on it.
    if (mw > 0 && mh > 0) winAPI.setPosition(std::max(0, (mw - w) / 2), std::max(0, (mh - h) / 2));
  }
  // Both pairs take the window size, also in borderless mode, where the window itself fills the
  // monitor. In windowed mode this keeps watchWindow from taking the program's own resize for one
  // by the player.
  g.disp.keptW = g.disp.seenW = w;
  g.disp.keptH = g.disp.seenH = h;
}

void startDisplay(Game& g) {
  prefs p = loadPrefs(g.cfg.StateDir);
  g.uiPref = p.UIScale;
  auto [mw, mh, known] = winAPI.monitorSize();
  (void)known;  // an unknown monitor reports 0 × 0, which the plan handles
  displayPlan plan = planDisplay(mw, mh, p.DisplayMode, p.WinW, p.WinH);
  // Nothing is saved here, so a size cut down for a smaller monitor does not replace the saved
  // one.
  applyDisplay(g, plan.mode, plan.w, plan.h, mw, mh);
}

void keepDisplay(Game& g, const std::string& mode, int w, int h) {
  prefs p = loadPrefs(g.cfg.StateDir);
  p.DisplayMode = mode;
  p.WinW = w;
  p.WinH = h;
  p.save(g.cfg.StateDir);
  g.disp.keptW = w;
  g.disp.keptH = h;
}

void watchWindow(Game& g, int64_t nowMs) {
  if (g.disp.mode != "windowed" || !g.cfg.ShotDir.empty()) return;
  if (g.nw <= 0 || g.nh <= 0) return;
  // Every new size restarts the wait. After a last change at 1000 ms the size is written by the
  // first call later than 1700, and once it is kept the condition below no longer holds.
  if (g.nw != g.disp.seenW || g.nh != g.disp.seenH) {
    g.disp.seenW = g.nw;
    g.disp.seenH = g.nh;
    g.disp.changeAt = nowMs;
    return;
  }
  // Only a size that has stayed for a moment is written: dragging the frame
  // must not write the settings file every frame.
  if ((g.nw != g.disp.keptW || g.nh != g.disp.keptH) && g.disp.changeAt != 0 && nowMs - g.disp.changeAt > 700) {
    keepDisplay(g, "windowed", g.nw, g.nh);
  }
}

void watchWindow(Game& g) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // changeAt uses 0 for "no change seen", so the clock value passed on must be at least 1.
  watchWindow(g, std::max<int64_t>(1, now.count()));
}

std::vector<opt> resOptions(int mw, int mh, int winW, int winH, const std::string& mode) {
  std::vector<opt> out;
  bool matched = false;
  for (size_t i = 0; i < std::size(resSizes); ++i) {
    auto [w, h] = resSizes[i];
    // The first size is offered even if the monitor is smaller or unknown. A size skipped here
    // does not count as matched, so a window that has it is still listed as a custom entry.
    if (i > 0 && (w > mw || h > mh)) continue;
    std::string label = fmt::format("{} x {}", w, h);
    if (w == 1920 && h == 1080) label += lang::T("resolution.recommended");
    out.push_back({fmt::format("w:{}x{}", w, h), label});
    if (w == winW && h == winH) matched = true;
  }
  if (mode == "windowed" && winW > 0 && winH > 0 && !matched) {
    out.push_back({fmt::format("w:{}x{}", winW, winH), lang::Format(lang::T("resolution.custom_d_x_d"), winW, winH)});
  }
  out.push_back({"fullscreen", lang::T("resolution.fullscreen")});
  out.push_back({"borderless", lang::T("resolution.borderless_window")});
  return out;
}

namespace {
// A whole positive number filling the text exactly.
std::optional<int> wholePositive(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first character that is no digit, so the end must be compared
  // as well: "900x2" is refused rather than read as 900.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}
}  // namespace

// Reads the ids made by resOptions: "w:1600x900" gives windowed, 1600 and 900. The other two modes
// come back with size 0 x 0, which chooseDisplay has to replace.
std::optional<resChoice> parseResChoice(std::string_view id) {
  if (id == "fullscreen" || id == "borderless") return resChoice{std::string(id), 0, 0};
  if (!id.starts_with("w:")) return std::nullopt;
  id.remove_prefix(2);
  auto x = id.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = wholePositive(id.substr(0, x));
  auto h = wholePositive(id.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return resChoice{"windowed", *w, *h};
}

void chooseDisplay(Game& g, std::string_view id) {
  auto c = parseResChoice(id);
  if (!c) return;
  auto [mw, mh, known] = winAPI.monitorSize();
  if (known) {
    g.disp.mw = mw;
    g.disp.mh = mh;
  }
  int w = c->w, h = c->h;
  // Fullscreen and borderless carry the window size along, the saved one first and else the last
  // kept, so that saving the mode does not lose it.
  if (c->mode != "windowed") {
    prefs p = loadPrefs(g.cfg.StateDir);
    if (p.WinW > 0 && p.WinH > 0) {
      w = p.WinW;
      h = p.WinH;
    } else {
      w = g.disp.keptW;
      h = g.disp.keptH;
    }
  }
  if (g.disp.mw >= 1600 && w > g.disp.mw) w = g.disp.mw;
  if (g.disp.mh >= 900 && h > g.disp.mh) h = g.disp.mh;
  w = std::max(w, 1600);
  h = std::max(h, 900);
  applyDisplay(g, c->mode, w, h, g.disp.mw, g.disp.mh);
  keepDisplay(g, c->mode, w, h);
}

double deviceScale() { return std::max(1.0, engine::deviceScaleFactor()); }

// Rounds down to quarter steps between 1 and 3: a width of 1000 gives 6.67 quarters, so 1.5. The
// tiny addend keeps a value that rounding left just under a whole quarter from losing that step.
double adminAppScale(double width) { return std::clamp(std::floor(width / 600 * 4 + 1e-9) / 4, 1.0, 3.0); }

double gameAppScale(double width) { return std::clamp(std::floor(width / 480 * 4 + 1e-9) / 4, 1.0, 3.0); }

// The largest quarter step that leaves at least 1200x600 logical pixels, where the window has that
// many. For 1920x1080 the ratios are 1.6 and 1.8; the smaller one gives 1.5, which leaves
// 1280x720.
double maxUIScale(double w, double h) {
  if (w <= 0 || h <= 0) return 1;
  double m = std::floor(4 * std::min(w / 1200, h / 600) + 1e-9) / 4;
  return std::clamp(m, 1.0, 3.0);
}

double effectiveUIScale(double w, double h, double saved) {
  if (saved < 1) return 1;
  double m = maxUIScale(w, h);
  if (saved > m) return m;
  // The limit is itself a whole number of quarters, so rounding cannot pass it: 1.4 under a limit
  // of 1.5 becomes 1.5.
  return std::round(4 * saved) / 4;  // std::round takes halves away from zero
}

std::vector<double> uiScaleChoices(double w, double h) {
  double m = maxUIScale(w, h);
  if (m < 1.25) return {};
  std::vector<double> out{1};
  // The step nearest the middle between 1 and the limit: a limit of 1.5 gives 1.25 and one of 3
  // gives 2. With a limit of 1.25 it equals the limit and is left out, so no choice appears twice.
  double mid = std::round(2 * (1 + m)) / 4;
  if (mid > 1 && mid < m) out.push_back(mid);
  out.push_back(m);
  return out;
}

std::string uiScaleLabel(double s) {
  if (s == 1) return lang::T("uiscale.standard_1x");
  // Two decimals hold any quarter step; the zeros and then a bare point are cut, so 1.50 becomes
  // "1.5x" and 2.00 becomes "2x".
  std::string t = fmt::format("{:.2f}", s);
  while (t.ends_with('0')) t.pop_back();
  if (t.ends_with('.')) t.pop_back();
  return t + "x";
}

std::optional<double> uiScaleOfID(std::string_view id) {
  if (!id.starts_with("ui")) return std::nullopt;
  id.remove_prefix(2);
  double v = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v, std::chars_format::fixed);
  // Written as a negated range so that a NaN is refused too. An exponent is not read in the fixed
  // format and counts as text left over.
  if (id.empty() || ec != std::errc() || end != id.data() + id.size() || !(v >= 1 && v <= 3)) return std::nullopt;
  return v;
}

void chooseScale(Game& g, double s) {
  g.uiPref = s;
  int w = g.nw, h = g.nh;
  if (w <= 0 || h <= 0) {
    w = g.w;
    h = g.h;
  }
  // Works out the logical size from the native one. Choosing 3 in a 1920x1080 window gives k = 1.5
  // and 1280x720, while uiPref and the settings keep the 3 for a larger window.
  g.k = effectiveUIScale(w, h, s);
  if (g.k > 1) {
    g.w = static_cast<int>(std::floor(w / g.k));
    g.h = static_cast<int>(std::floor(h / g.k));
  } else {
    g.w = w;
    g.h = h;
  }
  // The drawing code's globals must follow g.k here, or drawing and the new logical size would
  // disagree.
  uk = g.k > 1 ? g.k : 1;
  uInset = g.inset;
  prefs p = loadPrefs(g.cfg.StateDir);
  p.UIScale = s;  // the choice, not the scale this window allows
  p.save(g.cfg.StateDir);
}

double loadKeptUIScale(Game& g) { return loadPrefs(g.cfg.StateDir).UIScale; }

void keepAudio(Game& g) {
  prefs p = loadPrefs(g.cfg.StateDir);
  // Clearing first drops names that volumeDefaults no longer lists.
  p.Audio.clear();
  for (const auto& [name, def] : volumeDefaults()) p.Audio[name] = audioPercent(name);
  p.save(g.cfg.StateDir);
}

void checkResolution(Game& g) {
  if (g.res.checked) return;
  // Set before the other tests, so the check runs once per Game, even when it ends early because
  // the monitor is unknown.
  g.res.checked = true;
  if (!g.cfg.ShotDir.empty() || g.cfg.Mobile) return;
  if (loadPrefs(g.cfg.StateDir).ResNoticeOff) return;
  auto [mw, mh, known] = winAPI.monitorSize();
  if (!known) return;
  if (mw < 1600 || mh < 900) {
    g.res.show = true;
    g.res.w = mw;
    g.res.h = mh;
  }
}

bool updateResNotice(Game& g) {
  if (!g.res.show) return false;
  if (keyJustHook(engine::Key::Escape) || keyJustHook(engine::Key::Enter)) g.res.show = false;
  // Still true in the call whose key closes the notice, so a caller that stops on true does not
  // also act on that key.
  return true;
}

void drawResNotice(Game& g, engine::Image& dst) {
  if (!g.res.show) return;
  double W = g.w, H = g.h;
  fillRect(dst, 0, 0, W, H, {0, 0, 0, 176});
  double pw = std::min(520.0, W - 32), ph = 230;
  double px = std::floor((W - pw) / 2), py = std::floor((H - ph) / 2);
  fillRect(dst, px, py, pw, ph, colPanel);
  windowEdge(dst, px, py, pw, ph);
  drawText(dst, lang::T("resnotice.screen_resolution"), px + 24, py + 18, 24, colGold);
  std::string msg = lang::Format(lang::T("resnotice.your_screen_resolution_is_d_x"), g.res.w, g.res.h, 1600, 900);
  auto lines = wrap(msg, 15, pw - 48);
  for (size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], px + 24, py + 62 + 21 * static_cast<double>(i), 15, colText);
  double by = py + ph - 54;
  // The buttons are placed from the right edge: on an 800 px wide screen the panel starts at 140,
  // OK at 536 and the other button at 334.
  rect ok{px + pw - 24 - 100, by, 100, 36};
  rect never{ok.x - 12 - 190, by, 190, 36};
  if (buttonColored(dst, ok, lang::T("resnotice.ok"), true, colButton, colButtonH)) g.res.show = false;
  if (buttonColored(dst, never, lang::T("resnotice.do_not_show_again"), true, colButton, colButtonH)) {
    prefs p = loadPrefs(g.cfg.StateDir);
    p.ResNoticeOff = true;
    p.save(g.cfg.StateDir);
    g.res.show = false;
  }
}

}  // namespace qm::desk
