#include "internal/desk/play/bannerroom.h"

#include <algorithm>

#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

rect bannerMapRect(playScene& s, Game& g) {
  rect m = mapRect(g);
  if (g.cfg.Mobile) return m;
  // The banner's row starts 270 right of the map's left edge and is centred
  // in what is left: it ends 8 left of the quest panel, and of the world-event
  // banner where that stands beside the panel in the same band.
  double right = m.x + m.w;
  const rect q = slot(playHook.questPanel, s, g);
  if (q.w > 0 && q.h > 0) right = q.x - 8;
  const rect e = slot(playHook.eventBanner, s, g);
  if (e.w > 0 && e.h > 0 && e.y < m.y + 80) right = std::min(right, e.x - 8);
  if (right < m.x + m.w && right - (m.x + 270) >= 200) m.w = right - m.x;
  return m;
}

}  // namespace qm::desk
