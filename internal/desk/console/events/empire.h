// The empire events of a world (the Ruined Relic invasion, King of the Hill)
// and its final assault: each kind's record in the Worlds tab, its load and
// change calls, its list in the events pop-up, and the kind's part of the
// event form (the form's start, its own sections and the body it saves).
//
// The three kinds share one shape: load the world's events, post a change
// keeping the earlier defaults when the reply has none, start the form from
// an event or the defaults, build the body every frame (the first problem
// disables Save) and cancel from the list after a question.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct adminScene;
struct pane;
struct worldsTab;

// The fields every event record of the three kinds holds, in order; the
// loads are keyed by world id, so a reply for a world the pop-up no longer
// shows is dropped.
struct empireRecord {
  std::string world;    // the world data belongs to
  nlohmann::json data;  // the last reply (null until one arrived)
  std::string err;      // the last load's failure (data stays)
  bool busy = false;    // a load or change is under way
  std::string msg;      // the last change's result
  bool bad = false;     // msg reports a failure
  // The event whose button asked for the change msg reports: the line is
  // drawn under that event, where it was pressed; empty: at the list's top.
  std::string msgAt;
  std::string edit;     // the id of the event the form changes; empty: a new one
  poller loads;
};

// Ruined Relic events (worldsTab::inv).
struct invasionState : empireRecord {
  int waves = 0;  // how many wave rows the form has
};
// King of the Hill events (worldsTab::hil).
struct hillTab : empireRecord {};
// Final assault events (worldsTab::apc).
struct apocTab : empireRecord {};

// Made on first use.
invasionState& invOf(worldsTab& t);
hillTab& hillOf(worldsTab& t);
apocTab& apocOf(worldsTab& t);

// What a form's builder gives: the body to save, or none and the first
// problem in words.
using eventBuild = std::pair<std::optional<nlohmann::json>, std::string>;
// A change's follow-up after a success (the event form closes itself).
using afterPost = std::function<void()>;

// The pieces of the events pop-up these lists and builders use, set by the
// pop-up's file at install: opening the event form for a kind and a record;
// the stored story of an edited one ("||" between paragraphs); the tag of a
// planned event; the timeline bar of a running one. Unset: "Edit..." opens
// nothing, the story is sent as typed, the tag is empty and no bar is drawn.
struct empireFormLinks {
  std::function<void(adminScene&, worldsTab&, const std::string& kind, const nlohmann::json& event)> openEvent;
  std::function<std::string(std::string_view)> storyText;
  std::function<std::string(const nlohmann::json& event)> scheduledTag;
  std::function<void(pane&, std::string_view kind, std::int64_t start, std::int64_t middle, std::int64_t end,
                     const std::string& first, const std::string& middleLabel, const std::string& last)>
      drawRunTimeline;
};
inline empireFormLinks empireLinks;

// Which of a planned event's buttons the list enables at nowMs (the
// record's busy flag apart): "Edit..." and "Cancel the event...".
struct eventButtons {
  bool edit = false;
  bool cancel = false;
};
// The Ruined Relic and King of the Hill: edited until their start, cancelled
// until they finish; the final assault: edited until its announcement,
// cancelled until its assault begins (the warm-up after it). Never a
// cancelled event.
eventButtons invasionButtons(const nlohmann::json& event, std::int64_t nowMs);
eventButtons hillButtons(const nlohmann::json& event, std::int64_t nowMs);
eventButtons apocButtons(const nlohmann::json& event, std::int64_t nowMs);

// ---- the Ruined Relic ----

// The kit id "inv." + the parts joined with dots (ivid("w", 3) is inv.w.3).
std::string ivid(std::string_view part);
std::string ivid(std::string_view part, int index);

// GET the world's events; POST a change (done text on success, then after).
void loadInvasion(adminScene& s, worldsTab& t, const std::string& id);
void invPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
             afterPost after);
// Fills the form for the event (or, for none, a new one from the defaults).
void startInvasionForm(worldsTab& t, const nlohmann::json* event);
// The body the form would save now.
eventBuild buildInvasion(worldsTab& t);
// The form's own sections; the list of the events pop-up.
void drawInvasionSections(worldsTab& t, pane& p);
void drawInvasionList(adminScene& s, worldsTab& t, pane& p, const std::string& id);

// A wave's row text: its ten numbers with single blanks between.
std::string waveRowText(const nlohmann::json& wave);
// A typed row: exactly ten plain decimals, none negative; the first eight
// cut to whole numbers. None for anything else.
std::optional<nlohmann::json> parseWaveRow(std::string_view text);
// The row "Add a wave" adds.
inline constexpr const char* newWaveRow = "10 100 0 0 0 0 100 6 10 2";

// ---- King of the Hill ----

// The kit id "hill." + part (hlid("warm") is hill.warm).
std::string hlid(std::string_view part);

void loadHill(adminScene& s, worldsTab& t, const std::string& id);
void hillPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
              afterPost after);
// As startInvasionForm; a new event starts with "core" off whatever the
// defaults hold.
void startHillForm(worldsTab& t, const nlohmann::json* event);
eventBuild buildHill(worldsTab& t);
void drawHillSections(worldsTab& t, pane& p);
void drawHillList(adminScene& s, worldsTab& t, pane& p, const std::string& id);

// The zones text split at commas and blanks (empty pieces skipped): each a
// plain whole number above 0, in the order typed; none when one is not.
std::optional<std::vector<std::int64_t>> hillZones(std::string_view text);

// ---- the final assault ----

// The kit id "apc." + part (apid("warm") is apc.warm).
std::string apid(std::string_view part);

void loadApoc(adminScene& s, worldsTab& t, const std::string& id);
void apocPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
              afterPost after);
void startApocForm(worldsTab& t, const nlohmann::json* event);
eventBuild buildApoc(worldsTab& t);
void drawApocSections(worldsTab& t, pane& p);
void drawApocList(adminScene& s, worldsTab& t, pane& p, const std::string& id);

// ---- shared by the three builders ----

// A typed number: blanks trimmed, then a plain decimal (a sign, digits and
// at most one point; no exponent, hex, NaN or infinity). None otherwise.
std::optional<double> plainDecimal(std::string_view text);

}  // namespace qm::desk
