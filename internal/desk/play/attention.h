// What the chrome's attention marks and staff buttons keep per world visit:
// the staff menu, the parts of the social window the marks read (reports,
// bans, empire tab), the welcome editor's opening state, the in-world
// options window's record and the empire bookkeeping (which empire changes
// are new to the player, when the server was told they were seen, the
// empire forum's unread count).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/shell/options_world.h"

namespace qm::desk {

struct Game;
struct playScene;

// The reports tab of the social window.
struct reportsTab {
  std::string status;  // the filter, "open" by default
  std::string data;    // the decoded reply's data object, as JSON text
  int open = 0;        // its number "open"
  bool loaded = false, busy = false;
  bool quiet = false;  // the next load shows no failure message
  std::chrono::steady_clock::time_point loadedAt{}, failedAt{};
  std::string err;     // the refusal's sentence of the last loud load
};
// The social window's parts that the chrome reads and writes.
struct socState {
  bool open = false;
  int tab = 0;  // 0 Chat, 1 Messages, 2 Forum, 3 Rankings, 4 Empire, 5 Reports, 6 Bans, 7 Online
  reportsTab reps;
  struct {
    int waiting = 0;  // bans waiting for review
  } bans;
  struct {
    bool loaded = false;
    std::string page;  // the empire page shown
    std::string data;  // the decoded empire reply, as JSON text
    std::string bld;   // the last empire buildings reply, as JSON text; empty before the first
  } emp;
};
// One of the world's pictures as the picture list gives it.
struct welcomePic {
  std::string id;
  bool inUse = false;  // the server counts it as used by the message
  int64_t w = 0, h = 0, size = 0;
};
// The world's welcome message: the record last received, the message
// window and the editor with its picture panel (drawn by the tutorial room).
struct welcomeState {
  bool asked = false;  // "welcome" was sent in this scene
  bool hasDoc = false, set = false;
  std::string text;    // the world's welcome text
  std::string hash;    // the version of the message ("Do not show again" keeps it)
  bool show = false, preview = false;  // the message window is open; as the editor's preview
  std::string shown;   // the text the message window shows
  double scroll = 0;
  std::shared_ptr<struct welcomeLayout> lay;  // the shown text parsed and laid out (tutorial room)
  textArea edit;       // the editor's text box
  bool editing = false, saving = false, picsLoaded = false;
  std::string editErr, picMsg;
  // The picture panel: the last list, its figures, the status line.
  std::vector<welcomePic> pics;
  bool picsBusy = false, picBad = false;
  int64_t picBytes = 0, picMax = 0;
};
struct empChange {
  int64_t at = 0, kind = 0, who = 0;
};
// The empire bookkeeping of one world visit.
struct attnState {
  bool empOpen = false;
  int64_t empSince = 0, empSent = 0;
  std::set<std::string> empPages, empGone;
  std::string empLast;
  int forumUnread = 0;
  std::chrono::steady_clock::time_point forumAt{};
  bool forumBusy = false;
  // The empire reply's changes, read from the reply text they came from.
  std::string changesOf;
  std::vector<empChange> changes;
};
// The in-world options window's record.
struct gearOptions {
  std::string page = "graphics";
  struct {
    std::string only, onlyName;  // the world the notification page is limited to
    bool view = false;           // its settings have arrived
    bool loading = false;
  } notify;
  std::shared_ptr<worldDisplay> wd;
};

// The chrome state of this file's features, one per scene (panelOf).
struct panelState {
  bool adminOpen = false;
  socState soc;
  welcomeState wel;
  attnState attn;
  std::shared_ptr<gearOptions> gearOpts;
  // The side panel's selection key and the phone's description switch.
  std::string actKey;
  bool descMore = false, sheetWanted = false;
  // The clock of the polls; unset, the steady clock (tests replace it).
  std::function<std::chrono::steady_clock::time_point()> now;
  std::chrono::steady_clock::time_point clock() const { return now ? now() : std::chrono::steady_clock::now(); }
};
// The scene's chrome state, made on first use.
panelState& panelOf(playScene& s);
// Opens the welcome editor on the world's current message (empty when the
// world has none), with the focus in its text box.
void openWelcomeEditor(playScene& s);
// Points the scene's slots for the side panel, the top buttons, the staff
// and gear menus, the status box and Escape at this room's own code, each
// only while unset (a test's fake stays).
void installPanelHooks();

// ---- empire marks ----
// The page an empire change kind belongs to.
std::string empirePageOf(int64_t kind);
// Whether the empire button gets a dot: invitations, unread forum topics,
// or log entries not yet seen.
bool empireDot(playScene& s);
// The changes of the empire reply newer than this visit's start.
std::vector<empChange> empireChanges(playScene& s);
// New changes on an empire page ("log" counts all); 0 for a page left this visit.
int empirePageNews(playScene& s, const std::string& page);
// Whether a member shows as changed in the roster.
bool empireWho(playScene& s, int64_t id);
// The empire tab's visit bookkeeping; every frame.
void empireVisitTick(playScene& s);
// The empire forum's unread count: every 60 s, 15 s on the forum page; every frame.
void forumTick(playScene& s);
// GET "/api/empire/buildings": a successful answer replaces the held
// buildings reply; a failure changes nothing and shows nothing.
void empireBuildingsReload(playScene& s);
// The red counts of the castles and troops buttons.
void drawNavCounts(playScene& s, Image& dst, rect castles, rect troops);

}  // namespace qm::desk
