// The two boxes at the top of the Empire tab as a world comes to its end:
// the end of the world (the countdown, the saved boards and the prizes,
// "endworld_state" every 60 s) and the final event (the assault's countdown,
// then the castles standing, the player's kills and the table,
// "apoc_state" every 15 s). Shown to every player, in an empire or not.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

using apCache = std::shared_ptr<apocPanel>& (*)(empireTab&);
// These two accessors choose which of the tab's panels a helper works on, so both boxes share the
// loading and reading code. They return the pointer by reference so that apCacheIn can fill it.
std::shared_ptr<apocPanel>& apocCache(empireTab& t) { return t.apoc; }
std::shared_ptr<apocPanel>& endCache(empireTab& t) { return t.end; }

// The panel is made on first use, so callers never meet a null one.
apocPanel& apCacheIn(playScene& s, apCache which) {
  std::shared_ptr<apocPanel>& c = which(empireOf(s));
  if (!c) c = std::make_shared<apocPanel>();
  return *c;
}

// The same rule as the events page's, without a forced load; the fields the
// map's countdown keeps in its own cache (asked, failed) stay untouched.
void apLoad(playScene& s, apCache which, const char* op, std::chrono::seconds every) {
  apocPanel& c = apCacheIn(s, which);
  // One order at a time for each panel: drawing calls this again and again while an answer is
  // pending.
  if (c.busy) return;
  const auto now = panelOf(s).clock();
  // A default time point means no answer has come yet, so the first call always loads. After that
  // the wait is counted from the last answer, not from the last order.
  if (c.at != playClock::time_point{} && now - c.at < every) return;
  c.busy = true;
  playScene* sc = &s;
  // The callback holds the panel weakly, so an answer for a panel that is gone is dropped before
  // the scene pointer is used.
  std::weak_ptr<apocPanel> keep = which(empireOf(s));
  s.command(op, json::object(), [sc, keep](const game::Result& r) {
    auto c = keep.lock();
    if (!c) return;
    // Both fields are set before the result is looked at, so a refused order also waits out the
    // interval instead of being repeated at the next draw.
    c->busy = false;
    c->at = panelOf(*sc).clock();
    if (!r.OK) {
      // A refusal clears the data and the box goes away, whereas an accepted answer that is not an
      // object leaves the earlier data in place.
      c->data.reset();
      return;
    }
    json d = jsontext::Parse(r.Data.empty() ? std::string("null") : r.Data);
    if (d.is_object()) c->data = std::move(d);
  });
}

const json& apDataOf(playScene& s, apCache which) {
  // Static, because the function returns a reference that must stay valid when the panel has no
  // data.
  static const json none = json::object();
  const apocPanel& c = apCacheIn(s, which);
  return c.data ? *c.data : none;
}

// A board: its title and the first 10 entries as "rank. handle: value".
void apBoard(std::vector<empRow>& out, const json& list, const std::string& title, const char* key) {
  // A missing or empty list adds no title either, so no heading stands alone.
  if (!list.is_array() || list.empty()) return;
  out.push_back({'h', title});
  int n = 0;
  for (const json& e : list) {
    // The count is compared before it is raised, so entries 0 to 9 are shown and the eleventh ends
    // the loop.
    if (n++ == 10) break;
    out.push_back({'d', lang::T("empireapoc.d_s_s", empWhole(loose::at(e, "rank")), loose::text(e, "handle"),
                                empShortNum(loose::at(e, key)))});
  }
}

}  // namespace

std::string endBoardWords(std::string_view board) {
  if (board == "power") return lang::Text("empireapoc.board_power");
  if (board == "apoc_kills") return lang::Text("empireapoc.board_apoc_kills");
  if (board == "event_score") return lang::Text("empireapoc.board_event_score");
  if (board == "world_score") return lang::Text("empireapoc.board_world_score");
  if (board == "apoc_survival") return lang::Text("empireapoc.board_apoc_survival");
  // A board without a translation here shows its id as it came.
  return std::string(board);
}

std::string endPrizeText(const json& prize) {
  // From 1 to 3 is worded as a range; from 1 to 1 as a single place, as is a "to" below "from".
  const int64_t from = empWhole(loose::at(prize, "from")), to = empWhole(loose::at(prize, "to"));
  const std::string places =
      from < to ? lang::T("empireapoc.places_d_to_d", from, to) : lang::T("empireapoc.place_d", from);
  std::vector<std::string> parts;
  // Each kind of prize adds a part only when there is some of it, and the parts are then joined
  // with commas in this fixed order.
  if (const double qmc = loose::number(prize, "qmc"); qmc > 0) parts.push_back(lang::T("empireapoc.s_qmc", commas(qmc)));
  for (const json& it : empList(prize, "items"))
    parts.push_back(lang::T("empireapoc.d_x_s", empWhole(loose::at(it, "n")), loose::text(it, "id")));
  if (const int64_t months = empWhole(loose::at(prize, "account_months")); months > 0)
    parts.push_back(lang::N("empireapoc.d_months_of_account_membership", months, months));
  for (const std::string& a : strs(loose::at(prize, "awards"))) parts.push_back(lang::T("empireapoc.the_award_s", a));
  std::string joined;
  for (const std::string& x : parts) joined += (joined.empty() ? "" : ", ") + x;
  return lang::T("empireapoc.s_in_s_s", places, endBoardWords(loose::text(prize, "board")), joined);
}

// The two loaders have separate panels, so a pending order or a recent answer of one never holds
// back the other.
void loadApoc(playScene& s) { apLoad(s, apocCache, "apoc_state", empApocEvery); }
void loadEnd(playScene& s) { apLoad(s, endCache, "endworld_state", empEndEvery); }

std::vector<empRow> endRows(playScene& s, const json& snap) {
  std::vector<empRow> out;
  // No rows means no box: drawEmpireEnd stops on an empty result.
  if (!snap.is_object() || snap.empty()) return out;
  const bool closing = loose::text(snap, "mode") == "close";
  // The countdown is left out when no end time is set or it has passed; the note and the boards
  // below are still shown.
  if (const int64_t final = empWhole(loose::at(snap, "final_ms")); final > 0)
    if (const int64_t left = empSecondsLeft(s, final); left > 0)
      out.push_back({'k', lang::Text(closing ? "empireapoc.the_world_ends_in" : "empireapoc.the_final_event_begins_in"),
                     fmtDur(left)});
  // Added in either mode, so a snapshot with any content gives at least one row.
  out.push_back({'d', lang::Text(closing ? "empireapoc.note_close" : "empireapoc.note_completed")});
  apBoard(out, loose::at(snap, "players"), lang::Text("empireapoc.by_score"), "score");
  apBoard(out, loose::at(snap, "power_board"), lang::Text("empireapoc.by_power"), "power");
  apBoard(out, loose::at(snap, "event_board"), lang::Text("empireapoc.by_event_score"), "event");
  if (const json prizes = empList(snap, "rewards"); !prizes.empty()) {
    out.push_back({'h', lang::Text("empireapoc.the_prizes")});
    for (const json& pr : prizes) out.push_back({'t', endPrizeText(pr)});
  }
  return out;
}

std::vector<empRow> apocRows(playScene& s, const json& d) {
  std::vector<empRow> out;
  if (!loose::flag(d, "active")) return out;
  out.push_back({'g', loose::text(d, "phase")});
  const int64_t assault = empWhole(loose::at(d, "assault_ms"));
  // An assault time of 0 or less counts as already begun and goes on to the standings.
  if (const int64_t left = assault > 0 ? empSecondsLeft(s, assault) : 0; left > 0) {
    // Until the assault nothing else of the event exists yet.
    out.push_back({'k', lang::Text("empireapoc.the_assault_begins_in"), fmtDur(left)});
    out.push_back({'d', lang::Text("empireapoc.from_then_nobody_can_join")});
    return out;
  }
  out.push_back({'k', lang::Text("empireapoc.castles_still_standing"), std::to_string(empWhole(loose::at(d, "castles_left")))});
  out.push_back({'k', lang::Text("empireapoc.your_ruined_killed_by_tier"), empShortNum(loose::at(d, "kills"))});
  if (loose::flag(d, "out")) out.push_back({'r', lang::Text("empireapoc.your_last_castle_has_fallen")});
  // A rank of 0 or less leaves the line out.
  if (const int64_t rank = empWhole(loose::at(d, "rank")); rank > 0)
    out.push_back({'k', lang::Text("empireapoc.your_place"), std::to_string(rank)});
  for (const json& e : empList(d, "table"))
    out.push_back({'d', lang::T("empireapoc.d_s_s_kills", empWhole(loose::at(e, "rank")), loose::text(e, "name"),
                                empShortNum(loose::at(e, "kills")))});
  return out;
}

void drawEmpireEnd(playScene& s, pane& p) {
  // The load only sends an order when one is due; what is drawn below is whatever the panel holds
  // now.
  loadEnd(s);
  const json& snap = loose::at(apDataOf(s, endCache), "snapshot");
  const std::vector<empRow> rows = endRows(s, snap);
  if (rows.empty()) return;
  // Read again from the snapshot because the rows do not carry the mode, and the title must agree
  // with them.
  const bool closing = loose::text(snap, "mode") == "close";
  const boxMark box = p.beginNode(
      "apoc", lang::Text(closing ? "empireapoc.the_world_is_ending" : "empireapoc.the_world_has_completed"), "");
  drawEmpRows(p, rows, {});
  p.endBox(box);
}

void drawEmpireApoc(playScene& s, pane& p) {
  loadApoc(s);
  const json& d = apDataOf(s, apocCache);
  const std::vector<empRow> rows = apocRows(s, d);
  // Leaving before beginNode keeps it paired with endBox, so an inactive event opens no box.
  if (rows.empty()) return;
  const boxMark box = p.beginNode("apoc", loose::text(d, "name"), "");
  drawEmpRows(p, rows, {});
  p.endBox(box);
}

}  // namespace qm::desk
