/*
 * Fills the slots of the shared playHook with the social window, chat, mail and forum functions,
 * so the play scene reaches them through the slots. Small lambdas adapt calls where a slot's
 * arguments differ or only a flag of the scene is needed. The last two slots keep the value they
 * find and call it, so whatever sets those two outright must run before this; a second call here
 * would wrap them again.
 */
#include "internal/desk/social/install.h"

#include <algorithm>
#include <string>
#include <vector>

#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/chat_tabdrag.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/lang/lang.h"
#include "internal/desk/social/social.h"

namespace qm::desk {

void installSocial() {
  playHook.updateSocial = updateSocial;
  playHook.socialOpen = socialIsOpen;
  playHook.socialRect = [](playScene& s) { return s.g ? socialRect(s, *s.g) : rect{}; };
  playHook.openSocial = openSocial;
  playHook.drawSocial = drawSocial;
  playHook.chatPushed = onChat;

  // The chat overlay and the status line under it.
  playHook.openChat = openChat;
  playHook.updateChat = updateChat;
  playHook.drawChatOverlay = drawChatOverlay;
  // The game pointer is tested first because chatCovers gets it dereferenced; with no game or a
  // hidden chat nothing is covered.
  playHook.chatCovers = [](playScene& s, int x, int y) { return s.g && !chatHidden(s) && chatCovers(s, *s.g, x, y); };
  playHook.chatRect = chatRect;
  playHook.statusLine = statusLine;
  playHook.statusBarRect = statusBarRect;
  playHook.chatTabGrab = chatTabGrab;
  playHook.phoneChatInit = [](playScene& s) { s.nav.chat.collapsed = true; };
  playHook.chatCollapsed = [](playScene& s) { return s.nav.chat.collapsed; };
  playHook.collapseChat = [](playScene& s) { s.nav.chat.collapsed = true; };
  playHook.chatUnseen = [](playScene& s) { return s.nav.chat.unseen; };
  // The phone ticker's newest lines of the shown channel, oldest first.
  playHook.tickerLinesOf = [](playScene& s, int lines) {
    std::vector<std::string> out;
    const auto& list = s.nav.chat.msgs[s.nav.chat.key.empty() ? std::string("global") : s.nav.chat.key];
    // With 10 messages and 3 lines asked, from is 7 and messages 7 to 9 are returned. Zero or a
    // negative count returns none.
    const size_t from = list.size() > static_cast<size_t>(std::max(lines, 0)) ? list.size() - lines : 0;
    for (size_t i = from; i < list.size(); ++i)
      out.push_back(lang::T("chat_overlay.s_s_s", socTime(list[i].At / 1000), list[i].From, list[i].Text));
    return out;
  };
  playHook.socialStatus = [](playScene& s, std::string_view text, bool bad) {
    bad ? socialOf(s).sayBad(text) : socialOf(s).say(text);
  };
  playHook.socialTyping = socialTyping;
  playHook.mailOpened = mailOpened;
  playHook.drawMail = drawMail;
  playHook.forumOpened = forumOpened;
  playHook.overlayRect = [](playScene&, Game& g) {
    // A map area of 800 by 600 at 0,0 gives 768 by 542 at 16,12, which leaves 46 free below.
    const rect m = mapRect(g);
    return rect{m.x + 16, m.y + 12, m.w - 32, m.h - 58};
  };

  // The world map covers the window, so it closes it; while the window is
  // open the events and quests only tick.
  playHook.closeForWorldMap = [before = playHook.closeForWorldMap](playScene& s) {
    slot(before, s);
    panelOf(s).soc.open = false;
  };
  // The earlier slot is asked only while the social window is closed.
  playHook.eventsHidden = [before = playHook.eventsHidden](playScene& s) {
    return socialIsOpen(s) || slot(before, s);
  };
}

}  // namespace qm::desk
