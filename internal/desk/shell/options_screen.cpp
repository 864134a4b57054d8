/*
 * Rebuilds the drop-downs for window size and interface scale on each draw and hands a changed
 * pick to chooseDisplay or chooseScale. The current entry comes from the live window, g.disp.mode
 * and g.k, so a resize shows up without any pick. drawScreen ends with drawInterfaceSize, except
 * for a phone in the web build.
 */
#include "internal/desk/shell/options_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/shell/display.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Two fixed decimals give a scale one spelling, so ids can be compared as text: 1 becomes "ui1.00"
// and 1.25 becomes "ui1.25".
std::string scaleID(double s) { return fmt::format("ui{:.2f}", s); }

}  // namespace

void drawScreen(Game& g, pane& p) {
  p.h3(lang::T("options.screen.heading"));
  if (g.cfg.Web) {
    if (g.cfg.Mobile) {
      p.dim(lang::T("options.screen.web_phone"));
      return;
    }
    p.dim(lang::T("options.screen.web_help"));
    drawInterfaceSize(g, p);
    return;
  }
  p.dim(lang::T("options.screen.help"));
  if (winAPI.monitorSize) {
    auto [mw, mh, known] = winAPI.monitorSize();
    if (known) {
      g.disp.mw = mw;
      g.disp.mh = mh;
    }
  }
  auto [ww, wh] = winAPI.windowSize ? winAPI.windowSize() : std::pair<int, int>{0, 0};
  const std::string& mode = g.disp.mode;
  std::string cur = mode == "fullscreen" || mode == "borderless" ? mode : fmt::format("w:{}x{}", ww, wh);
  dropResult r = syncDrop(p, "opt.res", "", resOptions(g.disp.mw, g.disp.mh, ww, wh, mode), cur);
  if (r.changed) chooseDisplay(g, r.value);
  p.gap(8);
  drawInterfaceSize(g, p);
}

void drawInterfaceSize(Game& g, pane& p) {
  p.h3(lang::T("options.scale.heading"));
  double w = g.nw, h = g.nh;
  // If either layout side is missing, both come from the canvas, so the two sources never mix.
  if (w <= 0 || h <= 0) {
    w = g.w;
    h = g.h;
  }
  std::vector<double> choices = uiScaleChoices(w, h);
  if (choices.empty()) {
    p.dim(lang::T("options.scale.none"));
  } else {
    p.dim(lang::T("options.scale.help"));
    std::vector<opt> opts;
    for (double s : choices) opts.push_back({scaleID(s), uiScaleLabel(s)});
    const double now = std::max(g.k, 1.0);
    const std::string cur = scaleID(now);
    // The scale in effect may be missing from the choices; adding it gives cur an entry to match.
    if (std::none_of(opts.begin(), opts.end(), [&](const opt& o) { return o.v == cur; })) {
      opts.push_back({cur, uiScaleLabel(now)});
    }
    dropResult r = syncDrop(p, "options.uiscale", "", opts, cur);
    if (r.changed) {
      if (auto s = uiScaleOfID(r.value)) chooseScale(g, *s);
    }
  }
  p.gap(8);
}

}  // namespace qm::desk
