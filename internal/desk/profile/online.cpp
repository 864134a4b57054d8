/*
 * Asks the server for one page of connected players and draws it as a table. drawOnline runs while
 * the tab is on show and works from the last good answer in onlineTab; the search, the page
 * buttons and the timer all go through onlineLoad. That keeps one order under way at a time and
 * compares the page offset on return, so an answer for a page since left is not shown. The offset
 * itself belongs to the social window's state.
 */
#include "internal/desk/profile/online.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

constexpr auto onlineReloadEvery = std::chrono::seconds(10);

// The page lives in the social window's state, which resets it on entry.
int64_t& offsetOf(playScene& s) { return socialOf(s).onlineOffset; }

}  // namespace

// Without a search only the total is given; with one, 3 matches among 40 connected players are
// passed on as 3 and 40.
std::string onlineCounts(const json& d, std::string_view q) {
  const auto online = wholeOf(loose::numberOnly(d, "online"));
  if (!q.empty()) return lang::T("online.d_of_d_online_match", wholeOf(loose::numberOnly(d, "matching")), online);
  return lang::T("online.d_online", online);
}

void onlineLoad(playScene& s) {
  onlineTab& t = profOf(s).online;
  if (t.busy) {
    // Asked during another load: that answer is for the old page or search.
    t.again = true;
    return;
  }
  // Stamped when the order is sent, not when it is answered, so a failed reload also waits the
  // full interval before the next try.
  t.loadedAt = panelOf(s).clock();
  // The query as sent is kept, because the counts line must describe the list on show and not what
  // has been typed since.
  t.q = prof::trimmed(kit.value("on.q"));
  t.busy = true;
  t.again = false;
  const std::string q = t.q;
  const int64_t offset = offsetOf(s);
  s.command("online", {{"q", q}, {"offset", offset}, {"n", onlinePage}}, [&s, q, offset](const game::Result& r) {
    onlineTab& t = profOf(s).online;
    // Must be cleared before the repeat below, or onlineLoad would only note the ask and no order
    // would ever leave.
    t.busy = false;
    // A late answer for another page or search is dropped and the list asked for again.
    if (t.again || offset != offsetOf(s)) return onlineLoad(s);
    if (!r.OK) {
      t.bad = game::Sentence(r);
      return;
    }
    const json d = jsontext::Parse(r.Data);
    // An answer that is not an object leaves the former list and message standing.
    if (!d.is_object()) return;
    t.data = d;
    t.loaded = true;
    t.bad.clear();
    (void)q;
  });
}

void drawOnline(playScene& s, Game& g, Image& dst, rect body) {
  (void)g;
  onlineTab& t = profOf(s).online;
  if (t.loaded && panelOf(s).clock() - t.loadedAt > onlineReloadEvery) onlineLoad(s);
  pane p = beginPane(dst, "soc.online", body);
  // Ends the pane on every way out, including the early returns for an error and for a list not
  // yet loaded.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  p.h3(lang::T("online.who_is_online"));
  p.input("on.q", lang::T("online.search_by_name"), 260, 40);
  const bool enter = kit.submitted("on.q");
  if (p.button(lang::T("online.search")) || enter) {
    // A new search starts on the first page; its result may be shorter than the page being viewed.
    offsetOf(s) = 0;
    onlineLoad(s);
  }
  p.nl();
  if (!t.bad.empty()) {
    p.textBlockW(t.bad, 14, colBad, p.w);
    return;
  }
  if (!t.loaded) return p.dim(lang::T("online.loading"));
  p.dim(lang::T("online.s_click_a_name_to_open_the", onlineCounts(t.data, t.q)));
  // A copy: a click below may replace the reply.
  const json list = loose::at(t.data, "players");
  if (!list.is_array() || list.empty()) p.textBlock(lang::T("online.nobody_matches"), 14, colText);
  std::vector<trow> rows;
  const int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(profileNow().time_since_epoch()).count();
  if (list.is_array())
    for (const json& raw : list) {
      // An entry that is no object still makes a row, with empty fields, so that row numbers and
      // list positions stay equal for the click below.
      const json& pl = raw.is_object() ? raw : json::object();
      const int64_t since = (nowMs - loose::integer(pl, "since_ms")) / 1000;
      rows.push_back({.cells = {cell{.t = stripControls(loose::stringOnly(pl, "name"))},
                                cell{.t = stripControls(loose::stringOnly(pl, "title"))}, cell{.t = fmtDur(since)}}});
    }
  const tableClick c = p.table({lang::T("online.player"), lang::T("online.title"), lang::T("online.connected_for")},
                               {0.5, 0.3, 0.2}, rows);
  if (c.row >= 0 && list.is_array() && static_cast<size_t>(c.row) < list.size())
    openProfile(s, loose::integer(list[static_cast<size_t>(c.row)], "player"), "");
  p.nl();
  // A reference into the social window's state: changing it turns the page, and it must change
  // before onlineLoad reads it.
  int64_t& offset = offsetOf(s);
  if (offset > 0 && p.button(lang::T("online.previous"))) {
    offset = std::max<int64_t>(0, offset - onlinePage);
    onlineLoad(s);
  }
  // With 120 matches Next is offered at offsets 0 and 50, but not at 100, since 150 is past the
  // end.
  if (offset + onlinePage < wholeOf(loose::numberOnly(t.data, "matching")) && p.button(lang::T("online.next"))) {
    offset += onlinePage;
    onlineLoad(s);
  }
  p.nl();
}

}  // namespace qm::desk
