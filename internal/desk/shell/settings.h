// The player's local choices: one JSON file, "settings.json", in the state
// directory. Nothing keeps the record in memory: every reader calls
// loadPrefs, every writer loads, changes its own fields and saves the whole
// record, all on the UI thread; or hands its change to savePrefsSoon, whose
// writer saves it on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qm::desk {

// One map overlay's choice; an entry is removed when it is back to the default.
struct overlayPref {
  bool Off = false;    // "off", left out when false
  std::string Colour;  // "colour": "#rrggbb", left out when empty
  bool operator==(const overlayPref&) const = default;
};

// The saved place and size of a floating window; each key left out when 0/false.
struct winPref {
  double OX = 0, OY = 0;  // "ox", "oy": offset
  double W = 0, H = 0;    // "w", "h": size
  bool Max = false;       // "max": maximised
  bool operator==(const winPref&) const = default;
};

using textMap = std::map<std::string, std::string>;
using boolMap = std::map<std::string, bool>;
using intMap = std::map<std::string, int>;
using u64Map = std::map<std::string, uint64_t>;
using i64Map = std::map<std::string, int64_t>;
using overlayMap = std::map<std::string, overlayPref>;
using windowMap = std::map<std::string, winPref>;
using textList = std::vector<std::string>;

// The fields of settings.json, in the order they are written. Adding a field
// is one row: F(type, member, "json_key", always|omitEmpty, default).
// always: written whatever the value; omitEmpty: left out when false, 0, ""
// or an empty map or list. A value of the wrong type in the file leaves the
// default (map entries are read one by one).
#define QM_PREFS_FIELDS(F)                                          \
  F(std::string, View, "view", always, "isometric")                 \
  F(bool, FullVision, "full_vision", always, false)                 \
  F(bool, PanelLeft, "panel_left", always, false)                   \
  F(textMap, WelcomeSeen, "welcome_seen", omitEmpty, {})            \
  F(bool, ResNoticeOff, "res_notice_off", always, false)            \
  F(u64Map, DMClosed, "dm_closed", omitEmpty, {})                   \
  F(boolMap, EventsRead, "events_read", omitEmpty, {})              \
  F(u64Map, ReportsSeen, "reports_seen", omitEmpty, {})             \
  F(bool, NotifyOff, "notify_off", always, false)                   \
  F(boolMap, ChatAlertsOff, "chat_alerts_off", omitEmpty, {})       \
  F(std::string, Pack, "pack", omitEmpty, {})                       \
  F(bool, Seasons, "seasons", always, false)                        \
  F(std::string, Season, "season", omitEmpty, {})                   \
  F(bool, HideConfidential, "hide_confidential", always, false)     \
  F(std::string, ZoneBorders, "zone_borders", omitEmpty, {})        \
  F(bool, BuildHidden, "build_hidden", always, false)               \
  F(intMap, Audio, "audio", omitEmpty, {})                          \
  F(std::string, DisplayMode, "display_mode", omitEmpty, {})        \
  F(int, WinW, "win_w", omitEmpty, 0)                               \
  F(int, WinH, "win_h", omitEmpty, 0)                               \
  F(std::string, Language, "language", omitEmpty, {})               \
  F(overlayMap, Overlays, "overlays", omitEmpty, {})                \
  F(double, UIScale, "ui_scale", omitEmpty, 0)                      \
  F(windowMap, Windows, "windows", omitEmpty, {})                   \
  F(textList, ChatTabs, "chat_tabs", omitEmpty, {})                 \
  F(i64Map, EventsSeen, "events_seen", omitEmpty, {})               \
  F(boolMap, HintsSeen, "hints_seen", omitEmpty, {})                \
  F(bool, HintsOff, "hints_off", omitEmpty, false)                  \
  F(textList, AcctSynced, "acct_synced", omitEmpty, {})

// The whole content of settings.json. Meanings of the fields:
//   View: "isometric" or "strategy" (anything else reads as "isometric").
//   FullVision: a super administrator's whole-map view (ignored for others).
//   PanelLeft: the play scene's side panel was last moved to the left.
//   WelcomeSeen: world id "|" lower-case user -> hash of the dismissed welcome.
//   ResNoticeOff: "do not show again" of the small-screen notice.
//   DMClosed: conversation key -> newest message id when it was closed.
//   EventsRead: world "|" lower-case user "|" entry id -> read.
//   ReportsSeen: world "|" user (case kept) -> newest report id seen.
//   NotifyOff: the old single switch for chat alerts (converted by the play scene).
//   ChatAlertsOff: muted chat channels.  Pack: "", "original" or "beta".
//   Seasons / Season: seasonal map look; "" counts as "auto".
//   HideConfidential: the staff console hides confidential text.
//   ZoneBorders: "none", "buildable" or anything else for all zones.
//   BuildHidden: the build menu is minimised.  Audio: channel -> volume %.
//   DisplayMode, WinW, WinH, UIScale: the window as the player kept it.
//   Language: language code applied at start.  Overlays: per map overlay.
//   Windows: floating windows by key.  ChatTabs: the player's tab order.
//   EventsSeen: world "|" lower-case user "|" event id -> step time (ms).
//   HintsSeen / HintsOff: contextual hints.
//   AcctSynced: account keys already merged into this file once.
struct prefs {
#define QM_PREFS_MEMBER(type, member, key, omit, def) type member = def;
  QM_PREFS_FIELDS(QM_PREFS_MEMBER)
#undef QM_PREFS_MEMBER

  // Keys of the file this build does not know (written by a newer client),
  // as one JSON object text; written back unchanged by save.
  std::string unknownKeys;

  // Writes the whole record to settings.json in stateDir (the configured
  // state directory, empty for the default): makes the folder (0700), writes
  // a temporary file (0600), syncs it and renames it over the old file, so
  // a crash at any moment leaves the old or the new file whole. A file that
  // exists but cannot be read (not missing, not unparsable) is never
  // written over: the save is refused. A failure is logged and told through
  // prefsNotSaved; the file on disk stays as it was. Then calls acctPush when it is set (also when the write failed), but not
  // when the folder cannot be made or the save was refused.
  void save(const std::string& stateDir) const;

  bool operator==(const prefs&) const = default;
};

// The path of settings.json for the configured state directory (auth::StateDir).
std::string prefsPath(const std::string& stateDir);

// Reads settings.json; never fails. A missing file gives the defaults. A file
// that is not a JSON object gives the defaults with a log line, and is moved
// aside to "settings.json.broken" so that the next save cannot destroy what
// the player might still want from it. Changes handed to savePrefsSoon and
// not written yet are applied to what the file holds.
prefs loadPrefs(const std::string& stateDir);

// Saves a change without waiting for the disk (a save syncs the file and its
// folder, which a busy disk makes take longer than a frame). change sets its
// own fields of a record; the writer's thread applies it to the record as
// the file holds it when its turn comes and saves that whole record as save
// does. Changes are written in the order they were handed over, so the last
// one wins; until one is written loadPrefs already reads it, so a save made
// meanwhile keeps it. A failed save is logged and told as save's are. Calls
// acctPush here, on the calling thread, with the record as it will be
// written.
void savePrefsSoon(const std::string& stateDir, std::function<void(prefs&)> change);

// Returns once every change handed to savePrefsSoon is written or its save
// has failed (a Game as it ends, tests).
void flushPrefs();

// The account-state mirror's push action, called by save with the saved
// record (UI thread). Empty until the mirror installs it.
inline std::function<void(const prefs&)> acctPush;

// Tells the player that settings could not be saved, given the logged text
// of why (it names the file and the system's reason). save calls it once per
// distinct failure: the same failure again says nothing more until a save
// succeeds. Called on the saving thread. Empty until the app installs it.
inline std::function<void(const std::string& why)> prefsNotSaved;

}  // namespace qm::desk
