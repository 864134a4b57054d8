// The event leaderboards window, its paged tables, and the prizes won in
// events with their claims and the mail's event link.
#include <algorithm>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pager.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/quests/rewards.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Rows per page, for the players' and the empires' tables alike.
constexpr std::size_t kBoardPageRows = 25;

std::vector<json> boardObjects(const json& v) {
  std::vector<json> out;
  for (const auto& e : ja(v)) out.push_back(jm(e));
  return out;
}

}  // namespace

// Opens the window for one event's stage, or for all boards when id is empty. The fresh
// eventBoards must be in place before the two reads are sent, because their replies are dropped
// when there is none. The replies are independent and may land in either order.
void openEventBoardsFor(playScene& s, const std::string& id) {
  eventsState& e = eventsOf(s);
  e.bd = std::make_shared<eventBoards>();
  e.bd->only = id;
  auto pop = std::make_shared<playPop>();
  pop->key = "eventboards";
  pop->title = lang::T("worldevents.event_leaderboards_title");
  playScene* sp = &s;
  pop->draw = [sp](pane& pn) { drawEventBoards(*sp, pn); };
  s.pop = std::move(pop);
  readEventBoards(s);
  loadEventClaims(s);
}

void readEventBoards(playScene& s) {
  std::weak_ptr<eventsState> held = (eventsOf(s), s.ev);
  s.command("world_event_boards", json::object(), [held](const game::Result& r) {
    auto e = held.lock();
    if (!e || !e->bd) return;
    eventBoards& b = *e->bd;
    // Cleared before the answer is checked, so a failed read shows its error and not the loading
    // line.
    b.loading = false;
    // A failed result becomes a null value, which is not an object, and so takes the same error
    // path as an unreadable answer. Null boards or a null score are accepted.
    const json d = r.OK ? jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data) : json();
    const json& boards = inv::key(d, "boards");
    if (!d.is_object() || !(boards.is_array() || boards.is_null()) || !(inv::key(d, "mine").is_number() || inv::key(d, "mine").is_null())) {
      b.err = lang::T("worldevents.the_leaderboards_could_not_be_read");
      return;
    }
    // The error must go, since drawEventBoards shows no boards while one is set.
    b.err.clear();
    b.boards = boardObjects(boards);
    b.mine = inv::num(d, "mine");
  });
}

boardPage boardPageOf(std::size_t n, int stored) {
  boardPage bp;
  // Rounds up, with at least one page. For 60 rows and a stored page 9 there are (60 + 24) / 25 =
  // 3 pages; page 9 is clamped to 3 and shows rows 50 up to, not including, 60. With no rows, from
  // and to are both 0 and callers draw no table.
  bp.pages = std::max<int>(1, static_cast<int>((n + kBoardPageRows - 1) / kBoardPageRows));
  bp.page = std::clamp(stored, 1, bp.pages);
  bp.from = static_cast<std::size_t>(bp.page - 1) * kBoardPageRows;
  bp.to = std::min(n, static_cast<std::size_t>(bp.page) * kBoardPageRows);
  return bp;
}

void boardPager(playScene& s, pane& p, const std::string& id, int page, int pages, const std::string& key) {
  std::weak_ptr<eventsState> held = (eventsOf(s), s.ev);
  // A table has a pager above and one below, which need ids of their own but must turn the same
  // page. The lower one passes the upper one's id as key, so both write to one entry of e.pages.
  const std::string into = key.empty() ? id : key;
  pager(p, id, page, pages, [held, into](int n) {
    if (auto e = held.lock()) e->pages[into] = n;
  });
}

void drawEventBoards(playScene& s, pane& p) {
  // A strong copy: a button pressed while drawing may put a new eventBoards into the state, and
  // this one must live until the function ends.
  const std::shared_ptr<eventBoards> bd = eventsOf(s).bd;
  if (!bd) return;
  // Prizes come first and don't depend on the boards, so they can be claimed while the boards load
  // or after these failed.
  drawEventClaims(s, p, *bd);
  p.dim(lang::T("worldevents.each_event_counts"));
  if (bd->loading) {
    p.dim(lang::T("worldevents.reading_the_leaderboards"));
    return;
  }
  if (!bd->err.empty()) {
    p.text(bd->err, 14, colBad);
    return;
  }
  p.kv(lang::T("worldevents.your_event_score"), inv::c(bd->mine));
  if (bd->boards.empty()) {
    p.gap(8);
    p.text(lang::T("worldevents.no_scoring_event_yet"), 14, colText);
    return;
  }
  bool any = false;
  for (const auto& b : bd->boards) {
    if (!bd->only.empty() && inv::str(b, "stage") != bd->only) continue;
    drawBoardLines(s, p, b);
    any = true;
  }
  // What follows is for a window limited to one event: a line if no board matched it, and the way
  // to all boards.
  if (bd->only.empty()) return;
  if (!any) {
    p.gap(8);
    p.text(lang::T("worldevents.no_leaderboard_yet"), 14, colText);
  }
  p.gap(10);
  const bool all = p.button(lang::T("worldevents.all_event_leaderboards"));
  if (kit.recording) kit.note(lang::T("worldevents.all_event_leaderboards"), p.lastBtn);
  // Done last, because it replaces both the popup and the boards that were just drawn.
  if (all) openEventBoardsFor(s, "");
}

void drawBoardLines(playScene& s, pane& p, const json& board) {
  p.gap(8);
  const std::string state = inv::yes(board, "closed")
                                ? lang::T("worldevents.closed_s", socTime(inv::num(board, "ended_ms") / 1000))
                                : lang::T("worldevents.on_now");
  const int64_t zone = inv::num(board, "zone");
  p.h3(zone != 0 ? lang::T("worldevents.s_zone_d_s", inv::str(board, "name"), zone, state)
                 : lang::T("worldevents.s_dash_s", inv::str(board, "name"), state));
  for (const auto& sc : ja(inv::key(board, "scores"))) p.dim(lang::T("worldevents.scores_s", js(sc)));
  // Places count from 1, so a lower value means that the player is not on this board.
  if (inv::num(board, "my_place") < 1) {
    p.dim(lang::T("worldevents.no_points_yet"));
  } else {
    p.label(lang::T("worldevents.you_d_points_place_d", inv::num(board, "mine"), inv::num(board, "my_place")), colGood);
    p.nl();
  }
  const std::vector<json> players = boardObjects(inv::key(board, "players"));
  if (players.empty()) {
    p.dim(lang::T("worldevents_board.nobody_has_scored_yet"));
    return;
  }
  bool castles = false;
  // Looks at all players and not only at the page shown, so the notes column doesn't come and go
  // while paging.
  for (const auto& pl : players) castles = castles || !inv::str(pl, "note").empty();
  eventsState& e = eventsOf(s);
  const std::string stage = inv::str(board, "stage");
  // The keys join the stage and the table, so each table turns on its own. The pages are kept in
  // eventsState and not in eventBoards, so a reopened window shows the page last chosen.
  const std::string pk = stage + "/players", ek = stage + "/empires";
  auto stored = [&](const std::string& k) {
    auto it = e.pages.find(k);
    // A table never paged starts at page 1. The stored number may be too high after the list
    // shrank; boardPageOf clamps it at each draw.
    return it == e.pages.end() ? 1 : it->second;
  };
  const boardPage pp = boardPageOf(players.size(), stored(pk));
  if (pp.to > pp.from) {
    std::vector<trow> rows;
    for (std::size_t i = pp.from; i < pp.to; ++i) {
      const json& pl = players[i];
      trow r;
      r.cells = {{std::to_string(inv::num(pl, "rank"))}, {inv::str(pl, "handle")},
                 {std::to_string(inv::num(pl, "points"))}};
      // The fourth cell must go with the fourth heading and width below, which depend on the same
      // flag.
      if (castles) r.cells.push_back({inv::str(pl, "note")});
      rows.push_back(std::move(r));
    }
    boardPager(s, p, pk, pp.page, pp.pages);
    if (castles)
      p.table({lang::T("worldevents_board.place"), lang::T("worldevents_board.player"), lang::T("worldevents.event_score_col"),
               lang::T("worldevents.castles")},
              {0.12, 0.34, 0.2, 0.34}, rows);
    else
      p.table({lang::T("worldevents_board.place"), lang::T("worldevents_board.player"), lang::T("worldevents.event_score_col")},
              {0.15, 0.55, 0.3}, rows);
    boardPager(s, p, pk + "b", pp.page, pp.pages, pk);
  }
  const std::vector<json> empires = boardObjects(inv::key(board, "empires"));
  const boardPage ep = boardPageOf(empires.size(), stored(ek));
  // No empires means from = to = 0, and the table is left out with its pagers.
  if (ep.to > ep.from) {
    std::vector<trow> rows;
    for (std::size_t i = ep.from; i < ep.to; ++i) {
      const json& em = empires[i];
      trow r;
      r.cells = {{std::to_string(inv::num(em, "rank"))}, {"[" + inv::str(em, "tag") + "] " + inv::str(em, "name")},
                 {std::to_string(inv::num(em, "points"))}, {std::to_string(inv::num(em, "members"))}};
      rows.push_back(std::move(r));
    }
    boardPager(s, p, ek, ep.page, ep.pages);
    p.table({lang::T("worldevents_board.place"), lang::T("worldevents_board.empire"), lang::T("worldevents.event_score_col"),
             lang::T("worldevents_board.members")},
            {0.15, 0.4, 0.25, 0.2}, rows);
    boardPager(s, p, ek + "b", ep.page, ep.pages, ek);
  }
}

// ---- prizes ----

int64_t eventLinkRun(std::string_view body) {
  constexpr std::string_view link = "qm://event?run=";
  // Takes the digits after the first link in the text and stops at the first other character:
  // "run=42&x" gives 42. Without a link or without digits the result is 0.
  const auto at = body.find(link);
  if (at == std::string_view::npos) return 0;
  int64_t n = 0;
  for (std::size_t i = at + link.size(); i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) {
    n = n * 10 + (body[i] - '0');
    // Tested after every digit, so n is at most 2^30 before the next step and the multiplication
    // can't overflow. 1073741824 still passes; 1073741825 gives 0.
    if (n > (int64_t{1} << 30)) return 0;
  }
  return n;
}

void loadEventClaims(playScene& s) {
  std::weak_ptr<eventsState> held = (eventsOf(s), s.ev);
  s.command("event_rewards", json::object(), [held](const game::Result& r) {
    auto e = held.lock();
    // A failed or unreadable answer is passed over without a message and leaves the claims as they
    // were, unlike a failed read of the boards.
    if (!e || !e->bd || !r.OK) return;
    const json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
    if (!d.is_object()) return;
    const json& c = inv::key(d, "claims");
    if (!c.is_array() && !c.is_null()) return;
    e->bd->claims = boardObjects(c);
  });
}

void drawEventClaims(playScene& s, pane& p, eventBoards& b) {
  if (b.claims.empty()) return;
  p.h3(lang::T("worldevents.your_rewards"));
  // A copy: a press may reload the list while it is drawn.
  const std::vector<json> claims = b.claims;
  for (const auto& c : claims) {
    p.label(lang::T("worldevents.you_won_place_d_in_s", inv::num(c, "place"), inv::str(c, "event")), colGood);
    p.nl();
    for (const auto& l : rewardLines(jm(inv::key(c, "reward")))) p.text("  " + l, 14, colText);
    p.dim(lang::T("worldevents.claim_until_s", socTime(inv::num(c, "expires_ms") / 1000)));
    if (const std::string w = inv::str(c, "warning"); !w.empty()) p.text(w, 14, colBad);
    // The flag is read anew for each prize: a press on one sets it through claimEvent, and the
    // buttons after it get false in the same pass. The first try goes without confirmation.
    if (p.button(lang::T("worldevents.claim_all_rewards"), !b.claiming, "good")) claimEvent(s, c, false);
    p.gap(8);
  }
}

void claimEvent(playScene& s, const json& claim, bool confirm) {
  // The reply keeps this very window's data, so the flag is cleared where it was set even if
  // another window was opened meanwhile.
  const std::shared_ptr<eventBoards> bd = eventsOf(s).bd;
  if (bd) bd->claiming = true;
  std::weak_ptr<eventsState> held = s.ev;
  playScene* sp = &s;
  s.command("event_claim", json{{"run", inv::num(claim, "run")}, {"confirm", confirm}},
            [held, sp, bd, claim](const game::Result& r) {
              // Comes before every return below, so that no outcome leaves the claim buttons off.
              if (bd) bd->claiming = false;
              if (!held.lock()) return;
              if (!r.OK) {
                sp->sayBad(game::Sentence(r));
                return;
              }
              const json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
              if (!d.is_object()) return;
              // The prizes don't fit into the storage, so nothing is reported as claimed yet. The
              // dialog sends the same claim again with confirm = true; it holds its own copy, as
              // the list may be reloaded while it is open. The other button has no action.
              if (inv::yes(d, "needs_confirm")) {
                dialog q;
                q.title = lang::T("worldevents.storage_cannot_hold_rewards");
                q.lines = {inv::str(d, "warning"), lang::T("worldevents.claim_them_anyway")};
                q.buttons.push_back({lang::T("rewards.claim_and_lose"), [sp, claim] { claimEvent(*sp, claim, true); }});
                q.buttons.push_back({lang::T("rewards.not_now"), nullptr});
                sp->dlg = std::make_shared<dialog>(std::move(q));
                return;
              }
              sp->say(lang::T("worldevents.your_reward_from_s", inv::str(claim, "event")));
              // The claimed prize is not removed here; reading the list again brings it up to
              // date.
              loadEventClaims(*sp);
            });
}

}  // namespace qm::desk
