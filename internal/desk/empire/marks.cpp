/*
 * Translates the short key in the phone layout, else the long one; with no game, the long one.
 */
#include "internal/desk/empire/marks.h"

#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::string markLabel(const playScene& s, std::string_view longKey, std::string_view shortKey) {
  return lang::Text(s.g && s.g->cfg.Mobile ? shortKey : longKey);
}

}  // namespace qm::desk
