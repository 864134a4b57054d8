// King of the Hill: its record's calls, its part of the event form (the
// clock, the castles and the points) and its list.
#include <fmt/core.h>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/quests/worldevents.h"

namespace qm::desk {

namespace {

constexpr const char* kCoreText =
    "Also the 8 Ruined castles round the middle of each zone (not only the 8 outer ones)";

// Ties each box to its key in the record and to its words; buildHill hands the list to
// readNumbers. The two rows that end in false are the point values, which startHillForm fills as
// decimals, while the hours are filled as whole numbers. The words are the same as the labels in
// drawHillSections, so change both together.
std::vector<numBox> hillBoxes() {
  return {{hlid("warm"), "warmup_hours", "Warm-up (hours, players are warned)"},
          {hlid("hours"), "hours", "The clock runs (hours)"},
          {hlid("pts"), "hour_points", "Points an hour for the castle", false},
          {hlid("bonus"), "end_bonus", "Bonus for holding it at the end", false}};
}

// The standings of a running or finished event: place, empire, score.
void standings(pane& p, const json& table) {
  std::vector<trow> rows;
  for (const json& e : table)
    rows.push_back(textRow({wholeText(inv::key(e, "rank")), "[" + js(inv::key(e, "tag")) + "] " + js(inv::key(e, "name")), decimalText(inv::key(e, "score"))}));
  p.table({"Place", "Empire", "Score"}, {0.15, 0.60, 0.25}, rows);
}

std::string zonesWords(const json& zones) {
  // An empty list means every zone, just as an empty box does in buildHill. The list [1, 2, 5]
  // becomes "zone 1, 2, 5".
  const json list = ja(zones);
  if (list.empty()) return "every zone";
  std::string out = "zone ";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + wholeText(list[i]);
  return out;
}

}  // namespace

std::string hlid(std::string_view part) { return fmt::format("hill.{}", part); }

void loadHill(adminScene& s, worldsTab& t, const std::string& id) {
  // Called for its effect on t, not for its result, and therefore before t.hil is handed on.
  hillOf(t);
  loadEmpire(s, t, t.hil, id, "/hill");
}

// Takes the same parameters as invPost, because askCancel is given one or the other as the way to
// send a cancellation.
void hillPost(adminScene& s, worldsTab& t, const std::string& id, nlohmann::json body, std::string doneText,
              afterPost after) {
  hillOf(t);
  postEmpire(s, t.hil, id, "/hill", std::move(body), std::move(doneText), std::move(after));
}

// Splits at commas and blanks and skips empty pieces, so "1, 2,,5" gives 1, 2, 5. An empty text
// gives an empty list, which is not the same as none: none means that some piece was not a
// positive number. Order and duplicates are kept as typed.
std::optional<std::vector<std::int64_t>> hillZones(std::string_view text) {
  std::vector<std::int64_t> out;
  std::size_t i = 0;
  // The last pass may start at the very end of the text, as it does for "1,". There substr still
  // gives an empty piece, which is skipped, and the loop then breaks.
  while (i <= text.size()) {
    const std::size_t end = text.find_first_of(", ", i);
    const std::string_view piece = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!piece.empty()) {
      // Plain decimal digits only: no sign, point, or other separator.
      if (piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
      // At most nine digits get this far, so stoll can neither throw nor overflow. Zero passes the
      // digit test, also as "000", and is refused on the next line.
      const std::int64_t z = std::stoll(std::string(piece));
      if (z <= 0) return std::nullopt;
      out.push_back(z);
    }
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

void startHillForm(worldsTab& t, const nlohmann::json* event) {
  hillTab& r = hillOf(t);
  // Cleared before anything else, because buildHill sends this id when it is set: one left from an
  // earlier edit would put a new event under the old one's id.
  r.edit.clear();
  if (event) r.edit = js(inv::key(*event, "id"));
  // Owned here so that it lives as long as src, which may refer to it.
  json scratch;
  const json& src = formSource(r, event, scratch);
  // A new event leaves the core castles out whatever the defaults say.
  kit.checks[hlid("core")] = event && inv::yes(*event, "core");
  // The last number of each call is the one drawHillSections gives the same box, so the two must
  // be changed together.
  fillBox(hlid("warm"), wholeText(inv::key(src, "warmup_hours")), 4);
  fillBox(hlid("hours"), wholeText(inv::key(src, "hours")), 5);
  fillBox(hlid("pts"), decimalText(inv::key(src, "hour_points")), 7);
  fillBox(hlid("bonus"), decimalText(inv::key(src, "end_bonus")), 7);
}

// Turns the boxes back into a request body and stops at the first problem: the head, then the
// zones, then the numbers. A problem comes back as its text without a body; on success the text is
// empty.
eventBuild buildHill(worldsTab& t) {
  hillTab& r = hillOf(t);
  json out = json::object();
  if (auto problem = readHead(hlid, out)) return {std::nullopt, *problem};
  auto zones = hillZones(trimSpace(kit.value(hlid("zones"))));
  if (!zones) return {std::nullopt, "The zones are numbers like 1, 2, 5 (empty: every zone)."};
  if (auto problem = readNumbers(hillBoxes(), out)) return {std::nullopt, *problem};
  // No zones go out as null, not as an empty array.
  out["zones"] = zones->empty() ? json() : json(*zones);
  // Looked up with find, so a box that was never set counts as off and no entry is added for it.
  auto core = kit.checks.find(hlid("core"));
  out["core"] = core != kit.checks.end() && core->second;
  if (!r.edit.empty()) out["id"] = r.edit;
  return {std::move(out), ""};
}

void drawHillSections(worldsTab& t, pane& p) {
  hillOf(t);
  boxMark clock = p.beginNode("hill", "The clock", "");
  p.input(hlid("warm"), "Warm-up (hours, players are warned)", 330, 4);
  p.input(hlid("hours"), "The clock runs (hours)", 250, 5);
  p.nl();
  p.endBox(clock);
  boxMark castles = p.beginNode("hill", "The castles", "");
  p.checkboxNoted(hlid("core"), kCoreText, kCoreText, false, nullptr);
  p.nl();
  p.endBox(castles);
  boxMark points = p.beginNode("hill", "Points", "");
  p.input(hlid("pts"), "Points an hour for the castle", 300, 7);
  p.input(hlid("bonus"), "Bonus for holding it at the end", 300, 7);
  p.nl();
  p.endBox(points);
}

// A hill event follows the relic's rule: it can be edited until start_ms and cancelled until it
// has been cancelled.
eventButtons hillButtons(const nlohmann::json& event, std::int64_t nowMs) { return invasionButtons(event, nowMs); }

void drawHillList(adminScene& s, worldsTab& t, pane& p, const std::string& id) {
  hillTab& r = hillOf(t);
  const json& data = r.data;
  // Read once, so that the remaining time and the buttons of every event in this pass are judged
  // by the same instant.
  const std::int64_t now = consoleNowMs();
  p.dim("King of the Hill: every hour of the event the empire with the most troops in the build area of each Ruined "
        "castle in it gets the hourly points (a tie splits them); whoever holds a castle at the end gets the bonus. "
        "The Ruined go on fighting, and the castles refill twice as fast while the clock runs. An event that has "
        "begun can only be cancelled.");
  const json& run = inv::key(data, "run");
  if (run.is_object() && !run.empty()) {
    boxMark box = p.beginNode("hill", js(inv::key(run, "name")), "ON NOW");
    p.text(js(inv::key(run, "phase")), 14, colGood);
    const std::int64_t end = loose::exactWhole(run, "end_ms");
    // The link is optional, and without it the box has no timeline. The stretch from start_ms to
    // clock_ms is the warm-up, and from clock_ms to end_ms the hours are counted.
    if (empireLinks.drawRunTimeline)
      empireLinks.drawRunTimeline(p, "hill", loose::exactWhole(run, "start_ms"), loose::exactWhole(run, "clock_ms"), end, "Warm-up",
                                  fmt::format("Counting: {} of {}", wholeOf(inv::key(run, "counts")),
                                              wholeOf(inv::key(run, "hours"))),
                                  "Ends in " + untilWords(end, now));
    const json table = ja(inv::key(run, "table"));
    if (table.empty())
      p.dim("No empire has scored yet.");
    else
      standings(p, table);
    const json castles = ja(inv::key(run, "castles"));
    if (!castles.empty()) {
      std::vector<trow> rows;
      for (const json& c : castles) {
        std::string holders;
        // Several holders are joined, as in "A, B"; with none the cell stays empty.
        for (const json& h : ja(inv::key(c, "holders"))) holders += (holders.empty() ? "" : ", ") + js(h);
        rows.push_back(textRow({fmt::format("zone {} at {}, {}", wholeOf(inv::key(c, "zone")),
                                          wholeOf(inv::key(c, "x")), wholeOf(inv::key(c, "y"))), holders, wholeText(inv::key(c, "top"))}));
      }
      p.table({"Castle", "Held by (last count)", "Most troops"}, {0.50, 0.30, 0.20}, rows);
    }
    p.endBox(box);
  }
  const json events = ja(inv::key(data, "events"));
  if (events.empty()) p.dim("No event planned.");
  for (const json& e : events) {
    boxMark box = p.beginNode("hill", js(inv::key(e, "name")), tagOf(e));
    if (inv::yes(e, "cancelled")) {
      p.tag("cancelled", colBad);
      p.nl();
    }
    p.dim(fmt::format("Announced {} (UTC); warm-up {} h; the clock runs {} h; {} of {}; {} an hour, {} for holding a "
                      "castle at the end.",
                      utcMinute(loose::exactWhole(e, "start_ms")), wholeOf(inv::key(e, "warmup_hours")),
                      wholeOf(inv::key(e, "hours")),
                      inv::yes(e, "core") ? "the 8 outer and the 8 core castles" : "the 8 outer castles",
                      zonesWords(inv::key(e, "zones")), decimalText(inv::key(e, "hour_points")),
                      decimalText(inv::key(e, "end_bonus"))));
    const eventButtons b = hillButtons(e, now);
    // Part of both button names, so that two events in the list do not share a button, and the key
    // that ties an answer to its event.
    const std::string eid = js(inv::key(e, "id"));
    // The button stands before the link in the condition, so it is drawn even when openEvent is
    // not set. It is enabled only while the event has not begun, the record is not busy and the
    // user may change this world.
    if (notedButton(p, "Edit...", "hill.edit." + eid, b.edit && !r.busy && changesWorld(s, id)) && empireLinks.openEvent)
      empireLinks.openEvent(s, t, "hill", e);
    if (notedButton(p, "Cancel the event...", "hill.cancel." + eid, b.cancel && !r.busy && changesWorld(s, id), "danger")) {
      // The answer is drawn under this event; an older one is not carried here.
      r.msg.clear();
      // The record has one message for the whole list. Remembering the event here lets the check
      // below draw the answer under this event and no other.
      r.msgAt = eid;
      askCancel(s, t, id, e, "If it is on, it ends now with no end bonus.", hillPost);
    }
    p.nl();
    if (r.msgAt == eid) p.status(r.msg, r.bad);
    p.endBox(box);
  }
  // Finished events show their last standings and have no buttons.
  for (const json& h : ja(inv::key(data, "history"))) {
    boxMark box = p.beginNode("hill", js(inv::key(h, "name")), "FINISHED");
    const json table = ja(inv::key(h, "table"));
    if (table.empty())
      p.dim("No empire scored.");
    else
      standings(p, table);
    p.endBox(box);
  }
}

}  // namespace qm::desk
