/*
 * Draws a one-line text box over the map, with an optional cancel button under it, and picks
 * between the mouse and the touch wording of a text. The drawing runs inside uiSpace, so its sizes
 * are logical pixels even when the caller is in mapSpace.
 */
#include "internal/desk/shell/banner.h"

#include <algorithm>

#include "internal/desk/kit/state.h"

namespace qm::desk {

std::string modeText(const Game& g, std::string_view mouseKey, std::string_view touchKey,
                     std::span<const lang::Arg> args) {
  return lang::Tv(g.cfg.Mobile ? touchKey : mouseKey, args);
}

void mapBannerBtn(Game& g, Image& dst, rect mapR, double alertBottom, std::string_view text,
                  const std::function<void()>& cancel, std::string_view label, bool always) {
  g.uiSpace([&] {
    bool phone = g.cfg.Mobile;
    double left = phone ? mapR.x + 8 : mapR.x + 250 + 20;
    double avail = mapR.x + mapR.w - left;
    // At least 4 px stay free on either side: with 130 px of room a long text gets a box of 122
    // and is cut to 98.
    double bw = std::min(textWidth(text, 13) + 24, avail - 8);
    std::string line = fit(text, 13, bw - 24);
    double by = std::max(mapR.y + 6, alertBottom + 6);
    double bx = left + (avail - bw) / 2;
    fillRect(dst, bx, by, bw, 26, {0, 0, 0, 184});
    strokeRect(dst, bx, by, bw, 26, 1, colGold);
    drawText(dst, line, bx + 12, by + 5, 13, colText);
    // An empty cancel gets no button even with always: calling an empty std::function would throw.
    if (cancel && (phone || always)) {
      double cw = std::max(44.0, textWidth(label, 15) + 28);
      if (button(dst, {bx + (bw - cw) / 2, by + 32, cw, 36}, label, true)) cancel();
    }
  });
}

void mapBanner(Game& g, Image& dst, rect mapR, double alertBottom, std::string_view text,
               const std::function<void()>& cancel) {
  mapBannerBtn(g, dst, mapR, alertBottom, text, cancel, "X", false);
}

}  // namespace qm::desk
