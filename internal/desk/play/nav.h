// The navigation chrome of the play scene: the coordinate box with its two
// bookmark buttons and the go-to pane under it, the castle menu, the saved
// places menu, and the late pass that draws these menus (and their
// neighbours') over the map. Also the state of the notices: the alert check
// and the notices tab of the chat overlay (notice_text.h, noticetab.h).
//
// All of it lives in one record, the scene's `nav`; everything runs on the
// UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace qm::game {
struct Player;
struct XY;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// One row of the castle menu: a zone heading or one of the player's castles
// (its index in the player record's castle list).
struct castleItem {
  bool header = false;
  int zone = 0;
  int castle = 0;
};

// ---- saved places ----
struct placeRow {
  int64_t id = 0;
  int64_t x = 0, y = 0;
  std::string name;
};
// The last accepted answer of the places family, read loosely: a missing or
// mistyped key reads as zero, empty or false.
struct placesView {
  bool hasList = false;  // the answer carried a "places" list
  std::vector<placeRow> places;
  int64_t limit = 0, hidden = 0, memberMax = 0, nameMax = 0;
  bool member = false;
};
struct placesState {
  placesView view;
  bool loaded = false;  // an answer has been decoded into view
  bool busy = false;    // a places op is on its way
  std::string msg;      // the menu's foot line
  bool bad = false;
  int scroll = 0;
};

// ---- the chat overlay's model, as far as the notices tab shares it ----
struct chatMsg {
  uint64_t ID = 0;
  std::string From;
  int64_t FromID = 0;
  std::string To;
  int64_t ToID = 0;
  std::string Text;
  int64_t At = 0;  // milliseconds since the epoch
  int Zone = 0;
};
// The chat model of the play scene: the lines of every channel by key
// ("global", "empire", "help", "system", "zone:<n>", "dm:<name>", "notices"),
// the player's zones and direct conversations, and the counts and marks the
// overlay shows. UI thread only.
inline constexpr size_t chatKeep = 400;  // lines kept per channel
// A player name in lower case (ASCII letters), and whether two names are the
// same one written in any case: the chat's keys and its own-line tests.
std::string lowerHandle(std::string_view name);
bool sameHandle(std::string_view a, std::string_view b);
struct chatTab {
  std::string key;  // the current tab: "global", ..., or "notices"
  bool collapsed = false;
  std::map<std::string, std::vector<chatMsg>> msgs;  // lines by tab, ascending by id
  std::map<std::string, bool> more, loaded;
  std::map<std::string, uint64_t> next;  // the id older pages are asked before
  std::map<std::string, int> newBy;      // others' lines that came while the tab was not shown
  // The overlay's tab strip: its sideways scroll, the tab last brought into
  // view, the saved order (read once per scene), the press or drag under way
  // and the strip's rectangle of the last frame.
  double tabScroll = 0;
  std::string tabSeen;
  std::vector<std::string> tabOrder;
  bool tabOrderOK = false;
  struct {
    std::string key;  // the pressed tab; empty: none
    int sx = 0, sy = 0;
    std::chrono::steady_clock::time_point at{};
    bool on = false;  // the press became a drag
  } tdrag;
  rect tabRect;
  bool emojiOpen = false;  // the emoji picker shows above the overlay
  int unseen = 0;
  int visitNew = 0;          // the shown tab's lines that were new when it was shown
  uint64_t noticeSince = 0;  // notice lines above this id are new while noticeSet
  bool noticeSet = false;
  bool bottom = false;  // scroll to the newest line at the next draw
  bool scrolledUp = false;
  bool started = false;  // the chat was opened once in this scene
  std::vector<int> zones;                   // the player's zone channels, ascending
  std::map<std::string, uint64_t> dmLast;   // newest id of each conversation (lower-case partner)
  std::vector<std::string> dms;             // partners shown as tabs, the most recent first
  std::chrono::steady_clock::time_point zoneAt{}, pollAt{};  // zero: ask at the next chance
  bool zonesBusy = false, convBusy = false;
  std::string err, errFor;  // the last failure above the input, and the text it was for
  // The closed conversations of this world and account ("dm_closed"), read
  // from the settings once per scene and written when they change.
  std::optional<std::map<std::string, uint64_t>> dmClosed;

  // Makes the model ready: "global" when no tab is current.
  void init();
  // Files m under key: false (and nothing changes) for a repeat of a
  // non-zero id; the list stays sorted by id (equal ids in arrival order)
  // and keeps its newest chatKeep lines.
  bool put(const std::string& key, chatMsg m);
  // Brings a partner's tab to the front (first) or adds it there when new,
  // keeping at most 8; a known partner stays where it is unless first.
  void noteDM(std::string_view name, bool first);
};

// The unread count of the notices without the kinds switched off.
struct noticeFilter {
  bool ok = false;  // unread holds a filtered count
  int unread = 0;
  int server = 0;  // the server's count that unread was counted for
  std::optional<std::chrono::steady_clock::time_point> at;  // the last filter request
  bool busy = false;
};

struct navState {
  // The castle menu (opened by the castles icon, which also zeroes castleScroll).
  bool castleMenu = false;
  int castleScroll = 0;
  // The troop menu is open (its own subsystem opens it; Escape closes it here).
  bool troopMenu = false;
  // The go-to pane and its two number fields (made on first use).
  bool gotoOpen = false;
  std::optional<field> navX, navY;
  // Own castles under threat, by castle index (the threat markers fill it).
  std::map<int, bool> threatCastles;
  // A tooltip the build menu queued this frame; drawn last by drawNavMenus.
  std::function<void(Image&)> buildTip;

  // Saved places.
  bool placesMenu = false;
  std::optional<field> placeName;
  placesState pl;

  // Notices: the alert check.
  bool noticesSeen = false;
  uint64_t lastNotice = 0;
  // The notices tab: when it last asked for the log, and which of its
  // answers is the newest applied (a slower, older answer is dropped).
  std::optional<std::chrono::steady_clock::time_point> noteAt;
  uint64_t noteSent = 0, noteShown = 0;
  noticeFilter noticeF;
  chatTab chat;
};

// The clock of the notices tab and filter (steady; tests replace it).
extern std::function<std::chrono::steady_clock::time_point()> navClock;

// ---- geometry (logical pixels) ----
rect coordBoxRect(playScene& s);
// The in-world report button: 32 × 32 at (8, 8) in the framed desktop
// layout, else a square of the box's height at its y, 12 px from the left on
// the phone or 268 px into the map on the desktop.
rect bugButtonRect(playScene& s);
rect gotoPaneRect(playScene& s);
// Just below the go-to pane while it is shown and open, else below the box.
double coordBottom(playScene& s);
bool gotoPaneShown(playScene& s);
// On the box, its two bookmark buttons or the open go-to pane.
bool coordCovers(playScene& s, int x, int y);
// On any navigation menu (the map under it gets no click).
bool navCovers(playScene& s, int x, int y);
rect castleMenuRect(playScene& s, int items);

// ---- the castle menu ----
std::vector<castleItem> castleItems(const game::Player& p);
// The castle's building name (or "Castle %d"), two spaces and its position.
std::string castleLabel(playScene& s, int index, const game::XY& at);

// ---- the go-to pane ----
// The frame's keys for the places menu, castle and troop menus and the pane;
// true when taken.
bool navUpdate(playScene& s);
void gotoTyped(playScene& s);
void gotoXY(playScene& s, int64_t x, int64_t y);
// A coordinate link in a text: moves the camera unless the cell has no
// ground; done (may be empty) runs after a move.
void goToLink(playScene& s, int64_t x, int64_t y, std::function<void()> done);
// Closes the go-to pane and unfocuses its fields; false when it was closed
// (the gear menu's Escape step asks this first).
bool closeGotoPane(playScene& s);
std::string coordText(const playScene& s);
std::string digitsOnly(std::string_view text);
void bookmarkGlyph(Image& dst, bool plus, RGBA c, rect r);

// ---- drawing ----
// The late pass over the map: go-to pane, bug button, staff menu, footer
// icons, gear menu, castle menu, troop menu, places menu, outside clicks and
// the build menu's queued tip.
void drawNavMenus(playScene& s, Game& g, Image& dst);
void drawGotoPane(playScene& s, Game& g, Image& dst);
void drawCastleMenu(playScene& s, Game& g, Image& dst, bool& picked);

// Sets the scene's slots this chrome fills (navUpdate, navCovers,
// drawNavMenus, showNotices).
void useNavChrome();

}  // namespace qm::desk
