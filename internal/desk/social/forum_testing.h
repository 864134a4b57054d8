// The forum page as the Empire tab draws it, for the forum's tests: the
// social window open on its Empire tab, whose body holds a pane (narrower
// when asked) with the forum page in it.
#pragma once

#include <algorithm>

#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/social.h"

namespace qm::desk::testing {

inline void forumInEmpireTab(playScene& s, double paneW = 0) {
  playHook.drawEmpire = [paneW](playScene& sc, Game&, Image& dst, rect body) {
    const double w = paneW > 0 ? std::min(paneW, body.w) : body.w;
    pane p = beginPane(dst, "soc.empire.forum", {body.x, body.y, w, body.h});
    drawForumPage(sc, p);
    p.end();
  };
  openSocial(s, 4);
}

}  // namespace qm::desk::testing
