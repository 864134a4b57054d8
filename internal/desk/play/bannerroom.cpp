#include "internal/desk/play/bannerroom.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

rect bannerMapRect(playScene& s, Game& g) {
  rect m = mapRect(g);
  if (g.cfg.Mobile) return m;
  // The banner's row starts 270 right of the map's left edge and is centred
  // in what is left: it ends 8 left of the quest panel.
  double right = m.x + m.w;
  const rect q = slot(playHook.questPanel, s, g);
  if (q.w > 0 && q.h > 0) right = q.x - 8;
  if (right < m.x + m.w && right - (m.x + 270) >= 200) m.w = right - m.x;
  // The world-event banner may stand in that room at the map's top, beside
  // the panel: the row keeps its width and goes below it.
  const rect e = slot(playHook.eventBanner, s, g);
  if (e.w > 0 && e.h > 0 && e.y < m.y + 80 && e.x < m.x + m.w && e.x + e.w > m.x + 270) {
    const double top = e.y + e.h + 2;
    m.h -= top - m.y;
    m.y = top;
  }
  return m;
}

}  // namespace qm::desk
