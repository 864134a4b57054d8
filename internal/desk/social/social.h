// The social window: one big window over the map showing one social tab at
// a time (Messages, Rankings, Empire and, for staff, Reports, Bans and
// Online; the chat opens the overlay on the map instead), with its title
// strip, per-tab place and size kept in the settings, the status line at
// its foot and the refusal dialogs of the senders. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/chatmention.h"
#include "internal/desk/social/emoji.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/mail.h"

namespace qm::game {
class Failure;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// The tabs by number: the English names, whose lower case names the
// window's settings key ("soc." + name).
inline constexpr std::array<std::string_view, 8> socNames = {"Chat",    "Messages", "Forum",   "Rankings",
                                                             "Empire",  "Reports",  "Bans",    "Online"};
inline constexpr double socMinW = 740, socMinH = 440;

// The window's own state; its open flag and tab are the chrome's
// (panelOf(s).soc), which the top bar and the staff menu read and set.
struct socialState {
  std::string msg;  // the status line
  bool bad = false;
  std::array<winPref, 8> geo{};  // each tab's place, size and maximised state
  bool geoLoaded = false;
  double w = 0, h = 0;    // the size the player chose; 0: the default
  double ox = 0, oy = 0;  // the offset from the default place
  bool moving = false, maximized = false, resizing = false;
  struct { int x = 0, y = 0; double ox = 0, oy = 0; } mv;  // where a drag began
  struct { int x = 0, y = 0; double w = 0, h = 0; } rs;    // where a resize began
  // What the window starts in the tabs of other rooms.
  std::string rankView;  // the Rankings tab's "players" or "empires"
  struct { bool loaded = false, busy = false, denied = false; } bans;
  int64_t onlineOffset = 0;
  // The multi-line text area that has the keyboard (a mail body, a forum
  // post); the areas live in the tabs' state as long as the scene.
  textArea* area = nullptr;
  mailTab mail;    // the Messages tab
  forumTab forum;  // the empire forum
  mentionState mn;  // the chat input's mention completion
  std::map<std::string, chatLinesKept> chatKept;  // the overlay's lines by channel key
  // The world's emoji list for the picker: its entries, a load under way,
  // whether the player may send premium emoji, and whether a list came.
  std::vector<emojiMeta> emoji;
  bool emojiBusy = false, premiumOK = false, emojiLoaded = false;

  void say(std::string_view text) { msg = text, bad = false; }
  void sayBad(std::string_view text) { msg = text, bad = true; }
};

socialState& socialOf(playScene& s);
bool socialIsOpen(playScene& s);

// The tab labels by number; empty for the tabs never shown in the window.
std::array<std::string, 8> socTabLabels(playScene& s);
// Opens the window on a tab (0: the chat overlay instead).
void openSocial(playScene& s, int tab);
// Switches the tab (falling back to Messages where the account may not
// look) and starts that tab's loading.
void setSocialTab(playScene& s, int tab);
// Jumps the map to the cell and closes the social window once it is there.
void goToCoord(playScene& s, int64_t x, int64_t y);
// The window's input step; true while it is open (nothing below it reads
// the keyboard then).
bool updateSocial(playScene& s);
void drawSocial(playScene& s, Game& g, Image& dst);

// The area the window may take: the map less its bottom strip.
rect socialBounds(const Game& g);
// The default rectangle, at least 740 × 440 where the bounds allow it, centred.
rect socialDef(const Game& g);
// This frame's rectangle: the bounds when maximised, else the chosen size
// (at least the minimum) at the default place plus the offset, kept on the map.
rect socialRect(playScene& s, const Game& g);
// Saves the current geometry under the current tab.
void socPersist(playScene& s);
// Keeps the current tab's geometry and takes the new tab's (read from the
// settings the first time).
void socSwapGeo(playScene& s, int tab);

// Places a text area of the pane's inner width and height h at the pane's
// cursor: a click in it hands it the keyboard (the kit's field focus goes);
// it is focused while it holds the keyboard and no kit field has the focus.
void areaBox(playScene& s, pane& p, textArea& a, double h);
// A text area of the window has the keyboard.
bool socialTyping(playScene& s);

// What the player sees when a mail or forum post is refused: the link and
// language dialogs, else the refusal's sentence on the status line.
void sendFailed(playScene& s, const game::Failure& e);
void linkRefused(playScene& s);
void languageRefused(playScene& s);
// The refusal codes of the two dialogs.
bool linkCode(std::string_view code);
bool languageCode(std::string_view code);

}  // namespace qm::desk
