/*
 * Draws the ranking tab from replies kept in the scene's state and turns clicks into requests or a
 * change of view. rankShow sets the view and starts a load; the callback stores the reply whole,
 * and a later frame builds table rows from it, so drawing does not wait for the answer. A list
 * that is null has had no answer yet and draws as loading, while a stored object, even an empty
 * one, counts as loaded. Table rows and reply rows share one index, which is how a clicked row
 * finds its player or empire again.
 */
#include "internal/desk/profile/rank.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/game/errors.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/empprofile.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Returns a reference into the reply, or to a static empty array that outlives the call, so the
// caller can loop without a check. Null, {} and {"ranking": 3} all give no rows. The reference
// holds only while the stored reply is left unchanged.
const json& rowsOf(const json& reply) {
  static const json none = json::array();
  if (!reply.is_object()) return none;
  auto it = reply.find("ranking");
  return it != reply.end() && it->is_array() ? *it : none;
}

// json::value throws on anything but an object, so a stray null or number in the list is read as
// {} instead. Such a row is still drawn rather than dropped, which keeps the table's row numbers
// equal to the reply's.
const json& rowObj(const json& row) {
  static const json empty = json::object();
  return row.is_object() ? row : empty;
}

}  // namespace

// The social window's remembered view follows the tab's, so that entering
// the tab again reloads the list on show and leaves a profile in place.
void rankSetView(playScene& s, const std::string& v) {
  rankOf(s).view = v;
  socialOf(s).rankView = v;
}

// NaN and the infinities have no whole part and print as 0; 1234.9 prints as 1234.
std::string wholeText(double v) {
  if (!std::isfinite(v)) return "0";
  return fmt::format("{}", wholeOf(v));
}

void rankShow(playScene& s, const std::string& view) {
  rankSetView(s, view);
  const bool players = view == "players";
  if (!players && view != "empires") return;
  rest(s, "GET", players ? rankPlayersPath : rankEmpiresPath, nullptr,
       [&s, players](const std::expected<json, game::Failure>& r) {
         // A failure returns before the assignment, which is what keeps the last list. A reply
         // that is not an object is stored as {}, so the tab shows an empty table and does not
         // stay at the loading line.
         if (!r) return socialOf(s).sayBad(restMsg(r.error()));
         // A late answer still lands in its own list, whichever is on show.
         (players ? rankOf(s).players : rankOf(s).empires) = r->is_object() ? *r : json::object();
       });
}

// An empty or unknown relation falls through to the last sentence.
std::string relationWords(std::string_view rel) {
  if (rel == "nap") return lang::T("social_rank.in_a_non_aggression_pact_with");
  if (rel == "ally") return lang::T("social_rank.in_an_alliance_with_your_empire");
  if (rel == "self") return lang::T("social_rank.this_is_you");
  if (rel == "enemy") return lang::T("social_rank.your_empire_has_declared_war_on");
  if (rel == "member") return lang::T("social_rank.a_member_of_your_empire");
  return lang::T("social_rank.no_special_relation");
}

// The name and mark are captured by value because the callback runs after the caller's strings may
// be gone. A refusal only writes the status line; the profile on show is not read again.
void rankMark(playScene& s, int64_t id, const std::string& name, const std::string& mark) {
  const json body = {{"player_id", id}, {"mark", mark}};
  rest(s, "POST", "/api/empire/mark", &body, [&s, id, name, mark](const std::expected<json, game::Failure>& r) {
    if (!r) return socialOf(s).sayBad(restMsg(r.error()));
    socialOf(s).say(lang::T("social_rank.s_is_marked_q", name, mark));
    openProfile(s, id, "");
  });
}

void drawRank(playScene& s, Game& g, Image& dst, rect body) {
  (void)g;
  rankTab& t = rankOf(s);
  // The view is filled in before anything below compares it. This only sets the view and sends no
  // request.
  if (t.view.empty()) rankSetView(s, "players");
  pane p = beginPane(dst, "soc.rank", body);
  // Ends the pane on whichever return is taken below. It is declared after p and so destroyed
  // before it, while the pane still exists.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  const std::string inForce = rankIsList(t.view) ? t.view : t.back;
  const bool profile = !rankIsList(t.view);
  // The button of the list on show is off: with "empires" in view, Players can be pressed and
  // Empires cannot. On a profile both can be pressed, as each leads back to a list. A press
  // returns at once, and the next frame draws the new view.
  if (p.button(lang::T("social_rank.players"), profile || inForce != "players")) return rankShow(s, "players");
  if (p.button(lang::T("social_rank.empires"), profile || inForce != "empires")) return rankShow(s, "empires");
  p.nl();
  if (t.view == "empire") return drawEmpireProfile(s, p);
  if (t.view == "player") return drawProfile(s, p);
  if (t.view == "empires") return drawRankEmpires(s, p);
  // Any view not named above lands here, in step with rankIsList, which also counts an unknown
  // view as a list.
  drawRankPlayers(s, p);
}

void drawRankPlayers(playScene& s, pane& p) {
  rankTab& t = rankOf(s);
  p.h3(lang::T("social_rank.players"));
  if (t.players.is_null()) return p.dim(lang::T("social_rank.loading"));
  const json& rows = rowsOf(t.players);
  std::vector<trow> out;
  out.reserve(rows.size());
  for (const json& raw : rows) {
    const json& row = rowObj(raw);
    const int64_t id = wholeOf(jn(row.value("player", json())));
    cell name{.t = stripControls(js(row.value("handle", json())))};
    // Only a player with a style gets a colour and badge; the others keep the cell's defaults.
    if (const nameStyle st = styleOf(s, id); styled(st)) {
      name.c = st.col;
      name.badge = st;
    }
    // The power is rounded while the other numbers are truncated: 12.7 shows as 13 under power but
    // as 12 under score. The cells must stay in the order of the headings below, whose width
    // shares add up to 1.
    out.push_back({.cells = {cell{.t = wholeText(jn(row.value("rank", json())))}, std::move(name),
                             cell{.t = wholeText(jn(row.value("score", json())))},
                             cell{.t = wholeText(jn(row.value("event", json())))},
                             cell{.t = fmt::format("{:.0f}", jn(row.value("power", json())))},
                             cell{.t = wholeText(jn(row.value("tier", json())))}}});
  }
  const tableClick c =
      p.table({lang::T("social_rank.rank"), lang::T("social_rank.player"), lang::T("social_rank.development_2"),
               lang::T("social_rank.event_score_2"), lang::T("social_rank.power_2"), lang::T("social_rank.tier")},
              {0.08, 0.26, 0.20, 0.20, 0.14, 0.12}, out);
  // The row is negative when nothing was clicked, so the sign is tested before the cast to an
  // unsigned index.
  if (c.row >= 0 && static_cast<size_t>(c.row) < rows.size()) {
    const int64_t id = wholeOf(jn(rowObj(rows[static_cast<size_t>(c.row)]).value("player", json())));
    openProfile(s, id, "");
  }
  p.dim(lang::T("social_rank.click_a_player_to_see_their"));
}

void drawRankEmpires(playScene& s, pane& p) {
  rankTab& t = rankOf(s);
  p.h3(lang::T("social_rank.empires"));
  if (t.empires.is_null()) return p.dim(lang::T("social_rank.loading"));
  const json& rows = rowsOf(t.empires);
  std::vector<trow> out;
  out.reserve(rows.size());
  for (const json& raw : rows) {
    const json& row = rowObj(raw);
    // A tag ABC and a name North show as "[ABC] North".
    out.push_back({.cells = {cell{.t = wholeText(jn(row.value("rank", json())))},
                             cell{.t = "[" + stripControls(js(row.value("tag", json()))) + "] " +
                                       stripControls(js(row.value("name", json())))},
                             cell{.t = stripControls(js(row.value("leader", json())))},
                             cell{.t = wholeText(jn(row.value("members", json())))},
                             cell{.t = wholeText(jn(row.value("score", json())))},
                             cell{.t = wholeText(jn(row.value("average", json())))}}});
  }
  const tableClick c =
      p.table({lang::T("social_rank.rank"), lang::T("social_rank.empire_2"), lang::T("social_rank.leader_2"),
               lang::T("social_rank.members_2"), lang::T("social_rank.development_2"), lang::T("social_rank.average")},
              {0.08, 0.28, 0.18, 0.12, 0.20, 0.14}, out);
  // The hook gets the tag as the reply has it, not the bracketed, stripped text of the cell.
  if (c.row >= 0 && static_cast<size_t>(c.row) < rows.size())
    slot(playHook.rankEmpire, s, js(rowObj(rows[static_cast<size_t>(c.row)]).value("tag", json())));
  p.dim(lang::T("social_rank.click_an_empire_to_see_its"));
}

}  // namespace qm::desk
