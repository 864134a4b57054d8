#include "internal/desk/play/bannerroom.h"

#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

rect bannerMapRect(playScene& s, Game& g) {
  rect m = mapRect(g);
  if (g.cfg.Mobile) return m;
  const rect q = slot(playHook.questPanel, s, g);
  if (q.w <= 0 || q.h <= 0) return m;
  // The banner's row starts 270 right of the map's left edge and is centred
  // in what is left: it ends 8 left of the panel.
  const double right = q.x - 8;
  if (right < m.x + m.w && right - (m.x + 270) >= 200) m.w = right - m.x;
  return m;
}

}  // namespace qm::desk
