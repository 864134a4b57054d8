// The Empire tab's Events page: the empire event of an invasion and King of
// the Hill, each read with its state order into a cache of the tab, and the
// two placements of the invasion (the relic, an Event Bunker) on the
// selected cell.
#include <cmath>
#include <functional>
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
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// Reads the state of two empire events into caches of the Empire tab, turns each cached reply into
// a flat list of rows and draws them. A page asks its loader for a refresh, then builds rows from
// whatever the cache holds at that moment, so an answer can show up on a later frame. Rows carry a
// one-letter kind, and those that can be clicked also carry a string that drawEmpRows hands back
// to the page's callback. An accepted placement forces a new read of the invasion, so the page
// doesn't wait out the usual pause.
std::string empShortNum(const json& v) { return js(json(jn(v))); }

namespace {

// The loading rule of both caches: one order in flight, 15 s after the last
// answer unless forced; a failure empties the cache, data that is not an
// object leaves it as it was.
using evCache = eventPanel& (*)(empireTab&);

// The cache is named by a function instead of a reference: the reply calls which again on the tab
// it has just locked, so no reference into the tab has to outlive this call.
void evLoad(playScene& s, evCache which, const char* op, bool force) {
  eventPanel& c = which(empireOf(s));
  // Tested before force, so a forced load skips the pause but still doesn't send a second order
  // beside one in flight.
  if (c.busy) return;
  const auto now = panelOf(s).clock();
  // A default time point means no answer has come yet, so the first load goes out at once. After
  // an answer at 100 s, a draw at 110 s returns here and one at 115 s sends the order again.
  if (!force && c.at != std::chrono::steady_clock::time_point{} && now - c.at < empEventEvery) return;
  // Set before the order goes out, so that an answer arriving within the call itself would still
  // leave it cleared.
  c.busy = true;
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = s.empTab;
  s.command(op, json::object(), [sc, keep, which](const game::Result& r) {
    auto t = keep.lock();
    // This test comes before sc is touched, because sc is a plain pointer and only the weak
    // pointer can tell that the tab is gone.
    if (!t) return;
    eventPanel& c = which(*t);
    c.busy = false;
    // Stamped for failures too, so a failing order is repeated at the normal pace and not on each
    // frame.
    c.at = panelOf(*sc).clock();
    if (!r.OK) {
      c.data = nullptr;
      return;
    }
    // An empty answer is parsed as the text null, which is no object, so it leaves the cached data
    // in place like other non-object data.
    json d = jsontext::Parse(r.Data.empty() ? std::string("null") : r.Data);
    if (d.is_object()) c.data = std::move(d);
  });
}

eventPanel& evtCache(empireTab& t) { return t.evt; }
eventPanel& hillCache(empireTab& t) { return t.hill; }

// "1. [IRON] Iron Pact: 12.5" of a standings entry.
std::string evStanding(const json& e) {
  return lang::T("empireevent.d_s_s_s", empWhole(loose::at(e, "rank")), loose::text(e, "tag"), loose::text(e, "name"),
                 empShortNum(loose::at(e, "score")));
}

// Both events open with these rows. The time left is shown only for a positive end time, so a
// phase that reports 0 gets no countdown.
void evPhaseRows(playScene& s, std::vector<empRow>& out, const json& d) {
  out.push_back({'k', lang::Text("empireevent.phase"), loose::text(d, "phase")});
  if (const int64_t ends = empWhole(loose::at(d, "phase_ends_ms")); ends > 0)
    out.push_back({'k', lang::Text("empireevent.time_left_in_this_phase"), fmtDur(empSecondsLeft(s, ends))});
}

}  // namespace

void loadInvasion(playScene& s, bool force) { evLoad(s, evtCache, "invasion_state", force); }

void loadHill(playScene& s, bool force) { evLoad(s, hillCache, "hill_state", force); }

// op is the order to send, while name only fills the message shown on success. The cell isn't
// checked here; a refusal comes back as the sentence shown by sayBad.
void invasionPlace(playScene& s, const std::string& op, const std::string& name, int64_t x, int64_t y) {
  playScene* sc = &s;
  // The comma runs empireOf before empTab is copied. A weak pointer taken from an empty empTab
  // would never lock, and the answer would be dropped in silence.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  s.command(op, {{"x", x}, {"y", y}}, [sc, keep, name](const game::Result& r) {
    if (!keep.lock()) return;
    if (!r.OK) {
      sc->sayBad(game::Sentence(r));
      return;
    }
    sc->say(lang::T("empireevent.s_is_up", name));
    // The buildings and the event are both read again. Without force the event could keep its old
    // bunker count and button until the pause ends.
    empireBldReload(*sc);
    loadInvasion(*sc, true);
  });
}

// In 'b' and 'l' rows the field b is the action string and not a text to show. act runs in the
// middle of the loop, while the remaining rows are still to be drawn, so it must leave rows alone.
// An empty act is allowed and makes clicks do nothing.
void drawEmpRows(pane& p, const std::vector<empRow>& rows, const std::function<void(const std::string&)>& act) {
  for (const empRow& r : rows) {
    switch (r.kind) {
      case 'h':
        p.nl();
        p.h3(r.a);
        break;
      case 'k':
        p.kv(r.a, r.b);
        break;
      case 't':
      case 'g':
      // These three kinds differ only in colour: 'g' is good, 'r' is bad and 't' is plain.
      case 'r':
        p.nl();
        p.textBlockW(r.a, 14, r.kind == 'g' ? colGood : r.kind == 'r' ? colBad : colText, p.w);
        break;
      case 'b':
        // empButton stands first in the condition because it also draws the button; with act
        // first, an empty callback would hide it.
        if (empButton(p, r.a, r.on, r.b == "relic" ? "good" : "", r.b) && act) act(r.b);
        p.nl();
        break;
      case 'l':
        if (p.link(r.a) && act) act(r.b);
        p.nl();
        break;
      default:
        p.dim(r.a);
    }
  }
  p.nl();
  p.gap(8);
}

// An empty list means that no event is active, and drawEmpireEvent then draws nothing at all.
std::vector<empRow> invasionRows(playScene& s, const json& d) {
  std::vector<empRow> out;
  if (!loose::flag(d, "active")) return out;
  out.push_back({'h', lang::T("empireevent.empire_event_s", loose::text(d, "name"))});
  evPhaseRows(s, out, d);
  if (const std::string next = loose::text(d, "next"); !next.empty())
    out.push_back({'k', lang::Text("empireevent.next"), next});
  // The two flags are independent: an empire that doesn't take part yet but may build the relic
  // still gets the page, without the score rows.
  const bool takesPart = loose::flag(d, "participating"), relic = loose::flag(d, "can_build_relic");
  if (!takesPart && !relic) {
    out.push_back({'d', lang::Text("empireevent.your_empire_is_not_in_this")});
    return out;
  }
  const bool gone = loose::flag(d, "out");
  const int64_t bunkers = empWhole(loose::at(d, "bunkers")), bunkersMax = empWhole(loose::at(d, "bunkers_max"));
  if (takesPart) {
    out.push_back({'k', lang::Text("empireevent.score"), empShortNum(loose::at(d, "score"))});
    if (const int64_t rank = empWhole(loose::at(d, "rank")); rank > 0)
      out.push_back({'k', lang::Text("empireevent.rank"), std::to_string(rank)});
    // A relic maximum of 0 leaves the whole row out, so it never reads as a relic with 0 of 0 hit
    // points.
    if (const int64_t mx = empWhole(loose::at(d, "relic_max")); mx > 0)
      out.push_back({'k', lang::Text("empireevent.relic"),
                     lang::T("empireevent.s_s_hit_points_at_d_d", fmtNum(empWhole(loose::at(d, "relic_hp"))), fmtNum(mx),
                             empWhole(loose::at(d, "relic_x")), empWhole(loose::at(d, "relic_y")))});
    if (gone) out.push_back({'r', lang::T("empireevent.your_empire_is_out_of_the", loose::text(d, "out_why"))});
    if (const int64_t wave = empWhole(loose::at(d, "wave_units")); wave > 0)
      out.push_back({'k', lang::Text("empireevent.this_wave"),
                     lang::T("empireevent.d_of_d_event_ruined_left", empWhole(loose::at(d, "units_left")), wave)});
    out.push_back({'k', lang::Text("empireevent.event_bunkers"), lang::T("empireevent.d_of_d", bunkers, bunkersMax)});
  }
  const auto cell = s.selectedCell();
  // With no cell selected the label reads 0, 0, but the row's last value then turns the button
  // off.
  const int64_t x = cell ? cell->first : 0, y = cell ? cell->second : 0;
  // At most one building button appears, and the relic goes first. For bunkers, 2 of 3 offers the
  // button, while 3 of 3 or an empire that is out offers none.
  if (relic) {
    out.push_back({'d', lang::Text("empireevent.select_a_free_cell_in_your_hq")});
    out.push_back({'b', lang::T("empireevent.build_the_relic_at_d_d", x, y), "relic", cell.has_value()});
  } else if (takesPart && !gone && bunkers < bunkersMax) {
    out.push_back({'d', lang::Text("empireevent.select_a_free_cell_in_your_area")});
    out.push_back({'b', lang::T("empireevent.build_an_event_bunker_at_d_d", x, y), "bunker", cell.has_value()});
  }
  for (const json& e : empList(d, "standings")) out.push_back({'d', evStanding(e)});
  return out;
}

// As with invasionRows, an empty list means nothing to draw. Each castle yields two rows, its
// description and a link to its cell.
std::vector<empRow> hillRows(playScene& s, const json& d) {
  std::vector<empRow> out;
  if (!loose::flag(d, "active")) return out;
  out.push_back({'h', lang::T("empirehill.king_of_the_hill_s", loose::text(d, "name"))});
  evPhaseRows(s, out, d);
  if (const int64_t next = empWhole(loose::at(d, "next_count_ms")); next > 0)
    out.push_back({'k', lang::Text("empirehill.next_count_in"), fmtDur(empSecondsLeft(s, next))});
  out.push_back({'d', lang::T("empirehill.every_hour_the_empire_with_the", empShortNum(loose::at(d, "hour_points")),
                              empShortNum(loose::at(d, "end_bonus")))});
  out.push_back({'k', lang::Text("empirehill.your_empire_s_score"), empShortNum(loose::at(d, "score"))});
  if (const int64_t rank = empWhole(loose::at(d, "rank")); rank > 0)
    out.push_back({'k', lang::Text("empirehill.your_place"), std::to_string(rank)});
  for (const json& c : empList(d, "castles")) {
    std::string holders;
    // Joins the holders with commas, so IRON and SALT become "IRON, SALT"; an empty result is
    // replaced by the nobody text below.
    for (const std::string& h : strs(loose::at(c, "holders"))) holders += (holders.empty() ? "" : ", ") + h;
    if (holders.empty()) holders = lang::Text("empirehill.nobody_yet");
    const int64_t x = empWhole(loose::at(c, "x")), y = empWhole(loose::at(c, "y"));
    out.push_back({'t', lang::T("empirehill.zone_d_at_d_d_held_by", empWhole(loose::at(c, "zone")), x, y, holders,
                                empWhole(loose::at(c, "mine")), empWhole(loose::at(c, "top")))});
    // The link carries its cell as text, such as "72,24", which drawEmpireHill splits again. Keep
    // the two in step, since std::stoll throws on text that doesn't start with a number.
    out.push_back({'l', lang::Text("empirehq.go_there"), std::to_string(x) + "," + std::to_string(y)});
  }
  for (const json& e : empList(d, "table")) out.push_back({'d', evStanding(e)});
  return out;
}

void drawEmpireEvent(playScene& s, pane& p) {
  loadInvasion(s, false);
  const std::vector<empRow> rows = invasionRows(s, empireOf(s).evt.data);
  if (rows.empty()) return;
  playScene* sc = &s;
  drawEmpRows(p, rows, [sc](const std::string& what) {
    // The selection is read again at the click. The button is off without a cell, but the test
    // still guards the dereferences below.
    const auto cell = sc->selectedCell();
    if (!cell) return;
    // invasionRows makes only two buttons, "relic" and "bunker", so whatever isn't the relic is
    // the bunker. A third button would need its own branch here.
    if (what == "relic") invasionPlace(*sc, "invasion_relic", lang::Text("empireevent.the_relic"), cell->first, cell->second);
    else invasionPlace(*sc, "invasion_bunker", lang::Text("empireevent.the_event_bunker"), cell->first, cell->second);
  });
}

void drawEmpireHill(playScene& s, pane& p) {
  loadHill(s, false);
  const std::vector<empRow> rows = hillRows(s, empireOf(s).hill.data);
  if (rows.empty()) return;
  playScene* sc = &s;
  drawEmpRows(p, rows, [sc](const std::string& at) {
    const auto comma = at.find(',');
    // The comma is always found because hillRows writes it between two whole numbers; a minus sign
    // on either would also survive the split.
    goToCoord(*sc, std::stoll(at.substr(0, comma)), std::stoll(at.substr(comma + 1)));
  });
}

}  // namespace qm::desk
