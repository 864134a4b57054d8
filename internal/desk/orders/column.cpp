// The action column under the selection card: its rectangle and scrolling,
// the loading line, the off-screen row, and what an empty cell shows.
#include <algorithm>
#include <cmath>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Creates the state on first use and keeps it with the scene, so the content height measured in
// one frame is still there in the next.
ordersState& ordersOf(playScene& s) {
  if (!s.orders) s.orders = std::make_shared<ordersState>();
  return *s.orders;
}

// The column's height is known only after its sections have been drawn. Scroll input therefore
// works with the height of the previous frame, and the offset is clamped to the fresh height at
// the end.
void drawActions(playScene& s, Game& g, Image& dst, double x, double y) {
  const double screenH = g.h - (g.cfg.Mobile ? 72 : 0);
  const double visible = screenH - y - panelFooterH;
  // Returning before actRect is set leaves the rectangle of the last drawn column in place.
  if (visible < 40) return;
  const rect r{x, y, sidePanelW, visible};
  s.actRect = r;
  const std::shared_ptr<game::Player> me = s.player();
  if (!s.cat || !me) {
    drawText(dst, lang::T("actions.loading_the_game_rules"), x + 18, y + 6, 13, colDim);
    return;
  }
  ordersState& st = ordersOf(s);
  s.actScroll = int(scrollBarInput("act", r, s.actScroll, st.actContent + 12, visible, true));

  panel p;
  p.s = &s;
  p.clip = r;
  // Rounded outwards, so a fractional edge does not cut off a row of pixels.
  p.dst = subImg(dst, engine::IntRect{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.x + r.w)),
                                      int(std::ceil(r.y + r.h))});
  p.x = x + 14;
  p.w = sidePanelW - 28;
  // Drawing starts above the visible top by the scroll offset; the clip hides what falls outside.
  const double top = y - s.actScroll;
  p.y = top;
  p.me = me;

  if (auto e = s.selectedEntity()) {
    if (s.selectedOffScreen()) offScreenRow(s, p, *e);
    entityActions(s, p, *e);
  } else if (s.selCell.ok) {
    cellActions(s, p, s.selCell.x, s.selCell.y);
  }

  // With 500 px of content and 300 visible the furthest offset is 500 - 300 + 12 = 212. The 12 px
  // margin must match the one given to the scroll input and the bar.
  st.actContent = p.y - top;
  const int most = int(std::max(0.0, st.actContent - visible + 12));
  if (s.actScroll > most) s.actScroll = most;
  drawScrollBar(dst, r, s.actScroll, st.actContent + 12, visible);
}

void offScreenRow(playScene& s, panel& p, const game::Entity& e) {
  p.heading(lang::T("selfar.off_screen"));
  p.note(s.far.gone.empty() ? lang::T("selfar.it_is_not_on_the_screen") : s.far.gone, colDim);
  if (noteBtn(p, "", colDim, lang::T("selfar.show_on_map"))) {
    // Only the view's centre moves; the selection stays.
    s.cx = e.X;
    s.cy = e.Y;
  }
}

// The admin hook draws first, on own and open ground alike.
void cellActions(playScene& s, panel& p, int x, int y) {
  slot(playHook.adminPlaceButtons, s, p, x, y);
  if (p.me && inMyTerritory(s, *p.me, x, y)) {
    terrainCellActions(s, p, x, y);
    return;
  }
  p.heading(lang::T("actions.open_ground"));
  p.note(lang::T("actions.you_can_build_only_inside_the"), colDim);
}

}  // namespace qm::desk
