#include "internal/desk/social/install.h"

#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/social.h"

namespace qm::desk {

void installSocial() {
  playHook.updateSocial = updateSocial;
  playHook.socialOpen = socialIsOpen;
  playHook.socialRect = [](playScene& s) { return s.g ? socialRect(s, *s.g) : rect{}; };
  playHook.openSocial = openSocial;
  playHook.drawSocial = drawSocial;
  playHook.chatPushed = onChat;
  playHook.socialStatus = [](playScene& s, std::string_view text, bool bad) {
    bad ? socialOf(s).sayBad(text) : socialOf(s).say(text);
  };
  // No text area of the window takes the keyboard yet: the mail and forum
  // tabs bring them.
  playHook.socialTyping = [](playScene&) { return false; };
  playHook.overlayRect = [](playScene&, Game& g) {
    const rect m = mapRect(g);
    return rect{m.x + 16, m.y + 12, m.w - 32, m.h - 58};
  };

  // The world map covers the window, so it closes it; while the window is
  // open the events and quests only tick.
  playHook.closeForWorldMap = [before = playHook.closeForWorldMap](playScene& s) {
    slot(before, s);
    panelOf(s).soc.open = false;
  };
  playHook.eventsHidden = [before = playHook.eventsHidden](playScene& s) {
    return socialIsOpen(s) || slot(before, s);
  };
}

}  // namespace qm::desk
