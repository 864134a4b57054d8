/*
 * Draws the view that ends a world and sends the request for it. Each draw picks one state from
 * the tab's record: an error with a retry, loading, the ended view when the record holds a
 * snapshot, or the form. Typed text lives in kit under ewid names; it is filled once after a load
 * and read back at every draw into an event or a problem that keeps the button off. The reply to a
 * post replaces the record, which is how the form gives way to the ended view. Changing worlds
 * replaces the record object, so late replies to the old one are dropped.
 */
#include "internal/desk/console/events/endworld.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/winners.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// The server's words when somebody without full staff rights ends a world or
// pays its prizes.
constexpr const char* kEndNeedsSuperAdmin = "Ending a world needs a SuperAdmin.";

// Used for both the load and the posts.
constexpr auto kEndTimeout = std::chrono::seconds(45);

// One text field of the form: its part of ewid, its label, typing limit,
// width and row (fields of one row stand side by side).
struct endField {
  // The key of the field: it names the box in kit through ewid and is what box, setBox and
  // numberIn look up.
  const char* part;
  const char* label;
  // Counted in characters, not bytes; setBox cuts to it.
  int max;
  double width;
  char row;
};

// The days box has two labels, chosen by the no-final-event tick. Both the drawn row and
// buildEnd's problem choose between them, so a message names the label that is on the screen.
constexpr const char* kDaysFinal = "The final event begins in (days)";
constexpr const char* kDaysClose = "The world ends in (days)";

// Fields of one row are drawn in the order they stand here. A new field also needs a start value
// in fillEndForm and a reader in buildEnd or apocOf.
const endField kFields[] = {
    {"days", kDaysFinal, 4, 330, 'A'},
    {"declare", "The winners are declared in (days)", 4, 350, 'A'},
    {"remind", "Remind the players in the System chat (hours before the end, separated by commas)", 80, 760, 'B'},
    {"name", "Name (the players see it)", 60, 420, 'C'},
    {"headline", "Headline (optional)", 100, 560, 'D'},
    {"text", "Story (optional; || starts a new paragraph)", 2000, 560, 'E'},
    {"units", "Units in each wave at every castle", 4, 300, 'F'},
    {"boss", "A boss at every castle every (waves; 0: none)", 4, 480, 'F'},
    {"ramp", "Waves until only tier 4 comes", 5, 300, 'G'},
    {"bonus", "Bonus a wave once tier 1 is gone (%)", 4, 340, 'G'},
    {"act", "They act every (hours)", 6, 260, 'H'},
    {"move", "Walking speed (times a player's)", 5, 330, 'H'},
    {"backup", "Backup end (waves after the assault begins; empty: none)", 5, 520, 'H'},
    {"quake", "Earthquake: buildings keep (% of hit points; 100: none)", 5, 460, 'I'},
    {"quakec", "Castles keep (%)", 5, 240, 'I'},
};

// An unknown part gives the first entry, so the reference is valid for any input, but the label
// and limit are then those of the days box.
const endField& fieldOf(std::string_view part) {
  for (const endField& f : kFields)
    if (part == f.part) return f;
  return kFields[0];
}

std::string box(const char* part) { return kit.value(ewid({part})); }

// Fills box part with text cut to the field's typing limit.
void setBox(const char* part, std::string_view text) {
  const endField& f = fieldOf(part);
  const std::string id = ewid({part});
  kit.field(id, f.label, f.max);
  // The list of character starts ends with one entry for the end of the text, hence the minus one;
  // an empty list would make it wrap. The entry at index max is the byte where the first surplus
  // character begins, so the cut never splits a character. With a limit of 4, six plain letters
  // give offsets 0 to 6 and the first 4 bytes stay.
  const auto at = utf8::starts(text);
  const std::size_t runes = at.size() - 1;
  kit.setValue(id, runes > static_cast<std::size_t>(f.max) ? text.substr(0, at[static_cast<std::size_t>(f.max)])
                                                             : text);
}

std::string whole(const json& v) { return std::to_string(wholeOf(v)); }
// For values whose fraction matters, such as the hours between acts and the walking speed; whole
// would drop it.
std::string shortest(double v) { return js(json(v)); }

bool nofinalOn() {
  // Looked up with find so that asking does not add an entry; a box that was never set counts as
  // not ticked.
  auto it = kit.checks.find(ewid({"nofinal"}));
  return it != kit.checks.end() && it->second;
}

std::string trimmed(const std::string& s) { return std::string(trimSpace(s)); }

// The number in box part, or the problem naming the field.
std::optional<double> numberIn(const char* part, std::string& problem, std::string_view label = {}) {
  // Only the first problem is kept: a later bad field still returns nothing but leaves the earlier
  // message alone, so the user is told about the fields one at a time. A blank box is a problem
  // too, not a 0.
  if (auto v = plainDecimal(box(part))) return v;
  if (problem.empty())
    problem = fmt::format("Type a number in \"{}\".", label.empty() ? fieldOf(part).label : label);
  return std::nullopt;
}

// Typed fractions are dropped, not rounded: 7.9 days counts as 7.
std::int64_t cut(double v) { return wholeOf(v); }

// The final event's object from rows C to I. Its numbers are checked only
// when the final event is to happen: with none, the boxes are hidden and
// what they hold never runs.
json apocOf(bool check, std::string& problem) {
  // With check off, problems go to a string nobody reads, so hidden boxes with unreadable text
  // cannot block the end of the world.
  std::string ignored;
  std::string& into = check ? problem : ignored;
  // The 0 for a bad number is only a filler: with check on, problem is set as well and buildEnd
  // throws the object away.
  auto num = [&](const char* part) { return numberIn(part, into).value_or(0); };
  json a = json::object();
  a["name"] = trimmed(box("name"));
  a["headline"] = trimmed(box("headline"));
  a["text"] = storyText(trimmed(box("text")));
  a["units_per_hour"] = cut(num("units"));
  a["boss_hours"] = cut(num("boss"));
  // Typed in hours and sent in seconds. The cut comes after the multiplication, so 1.5 hours gives
  // 5400; cutting first would give 3600.
  a["act_seconds"] = cut(num("act") * 3600);
  // The one number here that is sent with its fraction.
  a["move_factor"] = num("move");
  a["tier_ramp_hours"] = cut(num("ramp"));
  a["bonus_pct_per_hour"] = cut(num("bonus"));
  // An empty backup end means none.
  a["backup_hours"] = trimSpace(box("backup")).empty() ? 0 : cut(num("backup"));
  a["quake_pct"] = cut(num("quake"));
  a["quake_castle_pct"] = cut(num("quakec"));
  return a;
}

// ---- loads and posts ----

struct endRefs {
  // Weak, because a reply can arrive after the tab has gone or after restart has put another
  // record in its place. The lock then gives null and the reply is ignored.
  std::weak_ptr<endTab> rec;
  std::weak_ptr<worldsTab> tab;
};

// Makes the record on first use. The reference is good only until t.ewd is replaced, which restart
// does.
endTab& endOf(worldsTab& t) {
  if (!t.ewd) t.ewd = std::make_shared<endTab>();
  return *t.ewd;
}

// Empties the winners record, points it at id and loads it again.
void reloadWinners(adminScene& s, worldsTab& t, const std::string& id) {
  // What was chosen for the prizes lives in this record and goes with it, so a caller that still
  // needs the setup must have copied it first.
  t.win = std::make_shared<winTab>();
  t.win->world = id;
  loadWinners(s, t, id);
}

// Empties the whole record for world id and loads it and the winners.
void restart(adminScene& s, worldsTab& t, const std::string& id) {
  // A new object instead of a cleared one, so that a load still running for the old record cannot
  // write into this one. The world is set before loading; otherwise the next idle draw would find
  // a mismatch and restart again.
  t.ewd = std::make_shared<endTab>();
  t.ewd->world = id;
  loadEnd(s, t, id);
  reloadWinners(s, t, id);
}

// ---- the ended view ----

std::string placesText(const json& prize) {
  // From 4 to 10 gives "places 4-10". When the end is equal to or below the start, only the start
  // is named, as in "place 1".
  const auto from = wholeOf(inv::key(prize, "from")), to = wholeOf(inv::key(prize, "to"));
  return from < to ? fmt::format("places {}-{}", from, to) : fmt::format("place {}", from);
}

void drawEnded(adminScene& s, worldsTab& t, endTab& e, pane& p, const std::string& id, const std::string& name) {
  const json& snap = inv::key(e.data, "snapshot");
  // The mode "close" is a world ended without a final event; it changes several texts below and
  // the set of prize boards.
  const bool close = js(inv::key(snap, "mode")) == "close";
  const json rewards = ja(inv::key(snap, "rewards"));
  const endedWords words = endedWordsOf(snap);

  boxMark b = p.beginNode("apoc", "The world has been ended", "ENDED");
  p.kv("Ended", words.ended);
  p.kv(words.endKey, words.endValue);
  // Compared with a JSON true, so a missing member or one of another type simply counts as no
  // instead of throwing on conversion.
  if (close && inv::key(snap, "closed") == json(true))
    p.textBlock("The world has ended: it is closed and paused.", 14, colGood);
  if (!words.reminders.empty()) p.kv("Reminders", words.reminders);
  if (!rewards.empty()) {
    if (inv::key(snap, "paid") == json(true)) {
      p.textBlock("The prizes have been paid.", 14, colGood);
    } else {
      p.dim(close ? "The prizes are paid when the world ends." : "The prizes are paid when the final event is over.");
      // Greyed while a request runs or without full staff rights. Only the missing rights get a
      // line of explanation.
      if (notedButton(p, "Pay the prizes now", "ew.pay", !e.busy && fullStaff(s)))
        endPost(s, t, id, {{"action", "pay"}},
                "The prizes were paid (a prize that was paid before is not paid again).");
      if (!fullStaff(s)) p.dim(kEndNeedsSuperAdmin);
    }
  }
  if (!words.declared.empty()) p.kv("The winners are declared", words.declared);
  // The outcome of the end or of the payment, at the top of the view where
  // both are seen, not under the boards and the declaration.
  p.status(e.msg, e.bad);
  p.endBox(b);

  b = p.beginNode("apoc", "The leaderboards that were kept", "");
  const json players = ja(inv::key(snap, "players"));
  // Without a final event the boards are taken only at the end, so until then an empty list is
  // expected and explained. In the other mode an empty list draws nothing.
  if (close && players.empty()) p.dim("The leaderboards are taken when the world ends.");
  boardRows(p, "By score", players, "score");
  boardRows(p, "By power", inv::key(snap, "power_board"), "power");
  boardRows(p, "By event score", inv::key(snap, "event_board"), "event");
  if (const json empires = ja(inv::key(snap, "empires")); !empires.empty()) {
    p.dim("Empires");
    std::vector<trow> rows;
    // At most ten rows are shown, however many the snapshot holds. The place comes from the stored
    // rank and not from the position in the list.
    for (std::size_t i = 0; i < empires.size() && i < 10; ++i) {
      const json& r = empires[i];
      rows.push_back({.cells = {{std::to_string(wholeOf(inv::key(r, "rank")))},
                                {"[" + js(inv::key(r, "tag")) + "] " + js(inv::key(r, "name"))},
                                {shortest(jn(inv::key(r, "score")))}}});
    }
    p.table({"Place", "Empire", "Score"}, {0.15, 0.6, 0.25}, rows);
  }
  p.endBox(b);

  if (!rewards.empty()) {
    b = p.beginNode("apoc", "The prizes (set when the world was ended)", "");
    for (const json& r : rewards)
      p.textBlock(fmt::format("{}, {}: {}", prizeBoardName(js(inv::key(r, "board"))), placesText(r), prizeWords(r)),
                  14, colText);
    p.endBox(b);
  }

  if (!t.win) t.win = std::make_shared<winTab>();
  // Set before the section is drawn, here from the mode that was stored; the form sets the same
  // flag from its tick box.
  t.win->noFinal = close;
  b = p.beginNode("apoc", "The prize declaration", "");
  drawWinnersSection(s, t, p, id, name);
  p.endBox(b);
}

// ---- the form ----

void drawRow(pane& p, char row, bool noFinal) {
  for (const endField& f : kFields) {
    if (f.row != row) continue;
    // Only the label and width change with the tick. The box keeps its id, so the number typed in
    // it stays when the tick is switched.
    const bool days = std::string_view(f.part) == "days";
    p.input(ewid({f.part}), days && noFinal ? kDaysClose : f.label, days && noFinal ? 300 : f.width, f.max);
  }
  p.nl();
}

void drawForm(adminScene& s, worldsTab& t, endTab& e, pane& p, const std::string& id, const std::string& name) {
  // Filled once per loaded record. Filling at every draw would overwrite what is being typed;
  // loadEnd clears init so that fresh defaults are shown.
  if (!e.init) fillEndForm(e);
  const bool noFinal = nofinalOn();

  boxMark b = p.beginNode("apoc", "End this world", "");
  p.dim("When the world is done, end it here. Every player is sent a message and the System chat reminds them at the "
        "hours you give. Either the final event (the Ruined Apocalypse) is scheduled to begin in the days you give, "
        "with the leaderboards kept as they stand now, or the world simply ends in the days you give and the "
        "leaderboards of that moment decide: it is then closed and paused. It cannot be undone.");
  p.checkbox(ewid({"nofinal"}), "End the world with no final event", false);
  p.nl();
  drawRow(p, 'A', noFinal);
  p.dim("Every leaderboard is kept whole. On the day set here the winners are declared by themselves, with the prizes "
        "below: the standings are frozen for good, every player is mailed the final leaderboards and the winners "
        "their prizes. It must be on or before the day the final event begins.");
  drawRow(p, 'B', noFinal);
  p.endBox(b);

  if (!noFinal) {
    b = p.beginNode("apoc", "The final event", "");
    for (char row = 'C'; row <= 'I'; ++row) drawRow(p, row, noFinal);
    p.endBox(b);
  }

  p.h3("The prize declaration");
  p.dim(std::string("The same prizes as Declare winners always had, for the four leaderboards that are declared on "
                    "the day above") +
        (noFinal ? ""
                 : " and the two leaderboards of the final event, which are paid by account mail when the event is "
                   "over. The whole table of each is kept for good, outside the world's server") +
        ". All prizes are for the account.");
  if (!t.win) t.win = std::make_shared<winTab>();
  t.win->noFinal = noFinal;
  drawWinnersSection(s, t, p, id, name);

  // Built again at every draw, so the button and the problem under it follow the typing.
  endOptions opts = buildEnd();
  const json setup = winSetupOf(*t.win);
  if (opts.problem.empty()) {
    bool any = false;
    const json& boards = inv::key(setup, "boards");
    // The final event's own boards do not count here: with only those switched on, nothing would
    // be declared on the chosen day and the button stays off.
    for (const winBoard& wb : winBoardIDs)
      if (!wb.final && inv::key(inv::key(boards, wb.id), "on") == json(true)) any = true;
    if (!any) opts.problem = "Switch on at least one of the leaderboards that are declared, with its prizes.";
  }
  p.nl();
  // Only full staff rights end a world: for anybody else the button stays
  // greyed with the server's reason, and nothing typed is lost.
  const bool may = fullStaff(s);
  if (notedButton(p, "End this world now...", "ew.end", !e.busy && may && opts.problem.empty(), "danger")) {
    const std::string text =
        noFinal ? "End this world?\n\nThe world ends at the time you gave: the leaderboards of that moment decide the "
                  "prizes, then it is closed and paused. Every player is sent the message now. This cannot be undone."
                : "End this world?\n\nThe leaderboards are kept now, the winners are declared and the final event "
                  "begins on the days you gave, and every player is sent the message. This cannot be undone.";
    // Copied before the dialog opens, so what is sent is what was on the form at the press, even
    // though reloadWinners drops the record that held the prize setup.
    json body = {{"action", "end"}, {"event", opts.event}, {"winners", setup}};
    // The world's id is copied too, but s and t are held by reference and must outlive the dialog
    // and the request.
    confirm(text, "End the world", "danger", [&s, &t, id, body = std::move(body)] {
      // The winners are asked for at once, and again once the end is done:
      // the first answer may come from before the end (the requests run
      // side by side), and the declaration's day is set by the end. A fresh
      // record drops whatever answer the one before it gets.
      endPostThen(s, t, id, body, "The world was ended. The players have been told.",
                  [&s, &t, id] {
                    // Not when the pop-up has gone on to another world.
                    if (t.ewd && t.ewd->world == id) reloadWinners(s, t, id);
                  });
      reloadWinners(s, t, id);
    });
  }
  if (!may) p.dim(kEndNeedsSuperAdmin);
  if (!opts.problem.empty()) p.dim(opts.problem);
  p.status(e.msg, e.bad);
}

}  // namespace

// Joins the parts with dots behind a fixed prefix: {"days"} gives "ew.days". The prefix keeps
// these boxes apart from those of other forms in the shared kit.
std::string ewid(std::initializer_list<std::string_view> parts) {
  std::string out = "ew";
  for (std::string_view part : parts) {
    out += '.';
    out += part;
  }
  return out;
}

// Written in a form that buildEnd can split again: [72, 24] becomes "72, 24".
std::string hoursText(const json& list) {
  std::string out;
  for (const json& n : ja(list)) out += (out.empty() ? "" : ", ") + std::to_string(wholeOf(n));
  return out;
}

// Zero or a negative time means not set and is shown as a dash.
std::string endUTC(double ms) { return ms > 0 ? utcMinute(wholeOf(ms)) : "-"; }

endedWords endedWordsOf(const json& snap) {
  endedWords w;
  w.ended = fmtMs(jn(inv::key(snap, "at_ms")));
  const std::string at = endUTC(jn(inv::key(snap, "final_ms")));
  // Only the exact word "close" gives the text without a final event; any other mode, or none, is
  // described as having one.
  if (js(inv::key(snap, "mode")) == "close") {
    w.endKey = "The world ends";
    w.endValue = at + " (UTC), with no final event";
  } else {
    w.endKey = "The final event";
    w.endValue = fmt::format("{}, the assault begins {} (UTC)", js(inv::key(snap, "apoc_name")), at);
  }
  // With reminders at 72, 24 and 1 hours and one already in the reminded list, this reads "72, 24,
  // 1 hours before the end (1 of 3 done or behind)".
  if (const json reminders = ja(inv::key(snap, "reminders")); !reminders.empty())
    w.reminders = fmt::format("{} hours before the end ({} of {} done or behind)", hoursText(reminders),
                              ja(inv::key(snap, "reminded")).size(), reminders.size());
  // Left empty when no time is set, and drawEnded then leaves the line out.
  if (const double d = jn(inv::key(snap, "declare_ms")); d > 0) w.declared = endUTC(d) + " (UTC)";
  return w;
}

std::string prizeBoardName(std::string_view board) {
  if (board == "power") return "Power";
  if (board == "apoc_kills") return "Final event: kills";
  if (board == "event_score") return "Event score";
  if (board == "world_score") return "World score";
  if (board == "apoc_survival") return "Final event: survival";
  // A board without a name here is shown by its own id, so a new one is still visible.
  return std::string(board);
}

// Collects only what the prize holds and joins it with commas, so a prize with none of the four
// kinds gives empty text. Amounts are tested as whole numbers: half a QMC or zero months is left
// out.
std::string prizeWords(const json& prize) {
  std::vector<std::string> parts;
  if (const double qmc = jn(inv::key(prize, "qmc")); wholeOf(qmc) > 0) parts.push_back(commas(qmc) + " QMC");
  for (const json& it : ja(inv::key(prize, "items")))
    parts.push_back(fmt::format("{} x {}", wholeOf(inv::key(it, "n")), js(inv::key(it, "id"))));
  if (const auto months = wholeOf(inv::key(prize, "account_months")); months > 0)
    parts.push_back(fmt::format("{} month(s) of account membership", months));
  for (const json& a : ja(inv::key(prize, "awards"))) parts.push_back("the award \"" + js(a) + "\"");
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

void fillEndForm(endTab& e) {
  const json d = jm(inv::key(e.data, "defaults"));
  const json a = jm(inv::key(d, "apoc"));
  setBox("days", whole(inv::key(d, "days_to_final")));
  setBox("declare", whole(inv::key(d, "declare_days")));
  setBox("remind", hoursText(inv::key(d, "reminder_hours")));
  setBox("name", "The final assault");
  setBox("headline", "");
  setBox("text", "");
  setBox("units", whole(inv::key(a, "units_per_hour")));
  setBox("boss", whole(inv::key(a, "boss_hours")));
  setBox("ramp", whole(inv::key(a, "tier_ramp_hours")));
  setBox("bonus", whole(inv::key(a, "bonus_pct_per_hour")));
  // The reverse of apocOf, which multiplies by 3600: 5400 seconds is shown as 1.5.
  setBox("act", shortest(jn(inv::key(a, "act_seconds")) / 3600));
  setBox("move", shortest(jn(inv::key(a, "move_factor"))));
  // Starts empty whatever the defaults say, and apocOf sends an empty box as 0.
  setBox("backup", "");
  setBox("quake", whole(inv::key(a, "quake_pct")));
  setBox("quakec", whole(inv::key(a, "quake_castle_pct")));
  // A refill also takes the tick away, so every reload goes back to the version with a final
  // event.
  kit.setCheck(ewid({"nofinal"}), false);
  e.init = true;
}

// Checks in a fixed order (the final event's numbers, the reminders, then the two days) and
// returns at the first group with a problem. An empty problem is the sign that the event is
// complete.
endOptions buildEnd() {
  const bool noFinal = nofinalOn();
  std::string problem;
  json apoc = apocOf(!noFinal, problem);
  if (!problem.empty()) return {json(), problem};

  json hours = json::array();
  const std::string remind = trimmed(box("remind"));
  std::size_t from = 0;
  // Commas, blanks and semicolons all separate, and the empty pieces between them are skipped:
  // "72, 24;1" gives 72, an empty piece, 24 and 1.
  while (from < remind.size()) {
    std::size_t at = remind.find_first_of(", ;", from);
    if (at == std::string::npos) at = remind.size();
    if (at > from) {
      const auto n = atoiOr0(std::string_view(remind).substr(from, at - from));
      // One piece below 1 refuses the whole list, so a zero or negative hour is reported and not
      // quietly dropped.
      if (n < 1) return {json(), "The reminders are whole numbers of hours before the end, like 168, 72, 24, 1."};
      hours.push_back(n);
    }
    from = at + 1;
  }

  const auto days = numberIn("days", problem, noFinal ? kDaysClose : kDaysFinal);
  const auto declare = numberIn("declare", problem);
  if (!problem.empty()) return {json(), problem};
  // Both can be dereferenced because an empty problem means both numbers were read. They are cut
  // before they are compared, so 7.5 against 7.2 is 7 against 7 and passes.
  const std::int64_t dayLimit = cut(*days), declareDay = cut(*declare);
  // This also catches a negative number of days: with a limit of -1 no declaration day fits. With
  // 0 days only 0 is accepted.
  if (declareDay < 0 || declareDay > dayLimit)
    return {json(), fmt::format("The winners are declared 0 to {} days from now: on or before the day the final event "
                                "begins.",
                                dayLimit)};
  return {json{{"days_to_final", dayLimit},
               {"declare_days", declareDay},
               {"no_final", noFinal},
               {"reminder_hours", hours.empty() ? json() : hours},
               {"apoc", std::move(apoc)}},
          ""};
}

void loadEnd(adminScene& s, worldsTab& t, const std::string& id) {
  endTab& e = endOf(t);
  auto path = worldCallPath(id, "/endworld");
  if (!path) {
    // Nothing is sent, so busy stays as it was. An error set here takes over the whole view,
    // unlike the message a post leaves.
    e.err = "This world's id cannot be sent.";
    return;
  }
  e.busy = true;
  // The number ties the reply to this load, so that the answer of an older one can be told apart.
  const auto n = e.loads.begin(poller::clock::now(), *path);
  endRefs refs{t.ewd, s.worlds};
  s.callT(kEndTimeout, "GET", *path, std::nullopt, [refs, id, n](adminReply r) {
    auto e = refs.rec.lock();
    auto t = refs.tab.lock();
    // A reply that a newer load replaced leaves busy to the newer one.
    if (!e || !e->loads.accept(n, r.has_value())) return;
    // Cleared before the check on the selected world: a record left busy would stop drawEndWorld
    // from restarting for the next world.
    e->busy = false;
    if (!t || t->sel != id) return;
    e->world = id;
    if (!r) {
      // The data held before is kept, but drawEndWorld shows the error first, until a retry.
      e->err = adminError(r.error());
      return;
    }
    e->data = *r;
    e->err.clear();
    // Makes the next draw of the form refill every box from the new defaults, which discards what
    // was typed.
    e->init = false;
  });
}

void endPost(adminScene& s, worldsTab& t, const std::string& id, json body, std::string doneText) {
  endPostThen(s, t, id, std::move(body), std::move(doneText), nullptr);
}

void endPostThen(adminScene& s, worldsTab& t, const std::string& id, json body, std::string doneText,
                 std::function<void()> after) {
  endTab& e = endOf(t);
  auto path = worldCallPath(id, "/endworld");
  if (!path) {
    // Goes to the status line and not to err, so the view and all that was typed stay on the
    // screen.
    e.msg = "This world's id cannot be sent.";
    e.bad = true;
    return;
  }
  e.busy = true;
  s.callT(kEndTimeout, "POST", *path, std::move(body),
          posted(t.ewd, [](endTab& e) { return postLine{&e.busy, &e.msg, &e.bad}; }, std::move(doneText),
                 [after = std::move(after)](endTab& e, const json& r) {
                   // The reply is const, so it is copied to let the item list be added.
                   json reply = r;
                   // Some replies leave the item list out: the one held stays.
                   if (reply.is_object() && !reply.contains("items") && e.data.is_object() && e.data.contains("items"))
                     reply["items"] = e.data["items"];
                   // If the reply holds a snapshot, the next draw shows the ended view instead of
                   // the form.
                   e.data = std::move(reply);
                   // Runs last, so it already sees the new record. endPost passes none, hence the
                   // test.
                   if (after) after();
                 }));
}

void drawEndWorld(adminScene& s, worldsTab& t, pane& p, const json& m) {
  const std::string id = js(inv::key(m, "id")), name = js(inv::key(m, "name"));
  endTab& e = endOf(t);
  // Waits while a request is running; a later draw does the restart once busy is clear.
  if (e.world != id && !e.busy) restart(s, t, id);
  // Taken again from the tab, because restart may just have replaced the record that e refers to.
  endTab& cur = *t.ewd;
  if (!cur.err.empty()) {
    p.textBlock(cur.err, 14, colBad);
    if (notedButton(p, "Try again", "ew.retry", !cur.busy)) {
      // Cleared first so that the view leaves the error state; a failed retry sets it again.
      cur.err.clear();
      loadEnd(s, t, id);
      reloadWinners(s, t, id);
    }
    return;
  }
  // Null means no reply has come yet; a loaded record without a snapshot goes on to the form.
  if (cur.data.is_null()) {
    p.dim("Loading...");
    return;
  }
  const json& snap = inv::key(cur.data, "snapshot");
  if (snap.is_object() && !snap.empty())
    drawEnded(s, t, cur, p, id, name);
  else
    drawForm(s, t, cur, p, id, name);
}

// An empty board draws nothing, not even its title. The kind chooses both the column heading and
// the member to read, and any kind other than "event" or "power" is read as the score.
void boardRows(pane& p, std::string_view title, const json& rows, std::string_view kind) {
  const json list = ja(rows);
  if (list.empty()) return;
  p.dim(title);
  const char* col = kind == "event" ? "Event score" : kind == "power" ? "Power" : "Score";
  const char* member = kind == "event" ? "event" : kind == "power" ? "power" : "score";
  std::vector<trow> out;
  // Shows the first ten in the order they are stored; nothing is sorted here.
  for (std::size_t i = 0; i < list.size() && i < 10; ++i) {
    const json& r = list[i];
    out.push_back({.cells = {{std::to_string(wholeOf(inv::key(r, "rank")))},
                             {js(inv::key(r, "handle"))},
                             {shortest(jn(inv::key(r, member)))}}});
  }
  p.table({"Place", "Player", col}, {0.15, 0.6, 0.25}, out);
}

}  // namespace qm::desk
