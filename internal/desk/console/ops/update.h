// A world's server program: the box on the world page that shows what the
// world's machine runs and what it could run, the last or the planned update
// or restart and a running one's progress, the machine agent's health and
// its log, with the orders (update or restart with a warning to the
// players, cancel, take back, give up); the records of every world behind
// the Worlds list's tags; and the run that updates all worlds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/poller.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;

// The server-program state of the Worlds page (worldsTab::upd).
struct updateTab {
  std::string world;                    // the world whose record info holds
  std::optional<nlohmann::json> info;   // that world's record; none after a failure
  std::string err;                      // the last failed record request
  std::map<std::string, nlohmann::json> byWorld;  // every world's record, from the list
  nlohmann::json all = nlohmann::json::object();  // the update-all run
  bool showTrail = false;               // the update's trail is unfolded
  bool showLog = false;                 // the machine's own log is unfolded
  std::optional<nlohmann::json> log;    // the machine's log as last fetched
  std::string logErr;
  // The record's and the list's loads (at: when each was last asked for).
  // Both poll every 2 s while something moves.
  poller rec, lst;

  updateTab();
  // Whether the list needs polling: the update-all run goes, or a world's
  // record is busy or carries a progress object.
  bool listBusy() const;
};

// Whether a record's update is planned ("warning") or under way ("updating").
bool updateBusy(const nlohmann::json& record);
bool updateBusy(const std::optional<nlohmann::json>& record);
// Whether a record carries a progress object (any value but null).
bool hasProgress(const nlohmann::json& record);

// ---- texts of the box ----

// A text line and its colour.
struct lineLook {
  std::string text;
  RGBA colour{};
};
// "Running: ...     Available: ..." with what is known of the world; gold
// while an update is available.
lineLook versionLine(const nlohmann::json& record);
// The line of the update object's state at nowMs; empty text for a running
// update (drawn apart) and for a state the box does not show.
lineLook stateLine(const nlohmann::json& update, std::int64_t nowMs);
// The share of a warning that has passed at nowMs (0 to 1); none when the
// warning has no length.
std::optional<double> warningShare(const nlohmann::json& update, std::int64_t nowMs);
// When the machine's agent last asked for orders: "12 s ago", or "not since
// this server started".
std::string agentAge(const nlohmann::json& record);
// The machine's health line (or the old agent's note); empty for none.
std::string machineLine(const nlohmann::json& record);
// The running update's headline ("Updating: 40%  -  copying").
std::string updatingLine(const nlohmann::json& update);
// The newest 30 lines of the trail, newest first.
std::vector<std::string> trailLines(const nlohmann::json& update);
// The last 40 lines of the machine's log, newest first.
std::vector<std::string> logLines(const nlohmann::json& log);
// UTC clock "14:07:09" and date and clock "2026-03-05 14:07:09".
std::string utcSeconds(std::int64_t ms);
std::string utcDateSeconds(std::int64_t ms);

// ---- the questions and the order ----

// The minutes of warning: a whole number from 0 to 1440 (blanks around it
// allowed); none otherwise.
std::optional<int> readMinutes(std::string_view text);
inline constexpr const char* kBadMinutes = "Type the minutes of warning: 0 (right away) to 1440.";
// The prompts before an update and a restart.
std::string updateAskText(std::string_view name, bool available);
std::string restartAskText(std::string_view name);
// The status line of an accepted order to path ("/update" or "/restart"
// at its end) of the world labelled label, with its minutes.
std::string orderDoneText(std::string_view path, std::string_view label, int minutes);
// The first line of a refused order's dialog, an update's or a restart's.
inline constexpr const char* kOrderNotStarted = "The update was not started.";

// Opens the minutes prompt, then posts the order.
void updateAsk(adminScene& s, const std::string& world, const std::string& name, bool available);
void restartAsk(adminScene& s, const std::string& world, const std::string& name);
// POSTs an order (body) to world's rest ("/update" or "/restart"); minutes
// and label make the message. The reply becomes the box's record while the
// world is still shown.
void postUpdateBody(adminScene& s, const std::string& world, const std::string& rest, nlohmann::json body,
                    int minutes, const std::string& label);

// ---- loading and drawing ----

void loadUpdateList(adminScene& s);
void loadUpdate(adminScene& s, const std::string& world);
void tickUpdate(adminScene& s);
// The record of a world: the box's record when it is that world's, else the
// list's; an empty object while none is known.
nlohmann::json updateOf(adminScene& s, const std::string& world);
nlohmann::json updateAll(adminScene& s);
void drawUpdate(adminScene& s, pane& p, const std::string& world, const std::string& name);

// ---- updating all worlds ----

// The worlds of an update list reply, in three groups: the labels of those
// that take the update, the lines of those left out, and how many are not
// mentioned.
struct updateAllPick {
  std::vector<std::string> in, out;
};
updateAllPick pickUpdateAll(const nlohmann::json& listReply);
// The confirmation's text (at least one included) and the dialog when none is.
std::string updateAllAskText(const updateAllPick& pick);
std::string updateAllNoneText(const updateAllPick& pick);
void startUpdateAll(adminScene& s);
void askUpdateAll(adminScene& s, int count);

// ---- without a backup ----

// kind "update" or "restart".
void noBackupAsk(adminScene& s, const std::string& world, const std::string& name, const std::string& kind);
std::string noBackupWarning(std::string_view name, std::string_view kind);
// Whether a typed reason (trimmed) is long enough: more than 4 characters.
bool noBackupReasonOk(std::string_view reason);

// The Worlds page's status line, under the control at (the world page's
// server-program box unless told).
void pageLine(adminScene& s, std::string text, bool bad, std::string at = "w.update");
// Sets the Worlds room's server-program slots.
void installUpdates();

// f (a dialog's answer or a call's completion) run only while the console
// is still there, with the console as its first argument.
template <class F>
auto whileConsole(adminScene& s, F f) {
  return [&s, alive = std::weak_ptr<char>(s.life), f = std::move(f)](auto&&... a) mutable {
    if (!alive.expired()) f(s, std::forward<decltype(a)>(a)...);
  };
}

}  // namespace qm::desk
