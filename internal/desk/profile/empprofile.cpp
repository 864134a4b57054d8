/*
 * Fetches an empire's public profile and draws it, handling its clicks in the same pass.
 * rankEmpire stores the reply in the Rankings tab's ep and then switches the view;
 * drawEmpireProfile draws that reply, while drawEmpireProfileOf takes a reply and a way back from
 * its caller. A click may replace the state being drawn, so drawing works on copies and returns at
 * once after leaving the view.
 */
#include "internal/desk/profile/empprofile.h"

#include <cctype>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/game/errors.h"
#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/rank.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

}  // namespace

std::string empireProfilePath(const std::string& tag) { return "/api/empires/" + esc(tag); }

void rankEmpire(playScene& s, const std::string& tag) {
  rankTab& t = rankOf(s);
  // A view that is no list leaves back alone, so going from one profile to the next still returns
  // to the list first left.
  if (rankIsList(t.view) && !t.view.empty()) t.back = t.view;
  rest(s, "GET", empireProfilePath(tag), nullptr, [&s](const std::expected<json, game::Failure>& r) {
    if (!r) return socialOf(s).sayBad(restMsg(r.error()));
    // Looked up again, since the answer arrives after rankEmpire has returned and its local
    // reference is gone.
    rankTab& t = rankOf(s);
    // A reply of another JSON type becomes an empty object, so drawing can rely on ep being an
    // object.
    t.ep = r->is_object() ? *r : json::object();
    // Without a remembered list, "Back" needs somewhere to go. The view is switched last, once ep
    // and back are both set.
    if (t.back.empty()) t.back = "players";
    rankSetView(s, "empire");
  });
}

void drawEmpireProfile(playScene& s, pane& p) {
  // A copy: "Back" replaces the view the reply belongs to.
  const json ep = rankOf(s).ep;
  drawEmpireProfileOf(s, p, ep, [&s] { rankShow(s, rankOf(s).back); });
}

void drawEmpireProfileOf(playScene& s, pane& p, const json& reply, const std::function<void()>& back) {
  const std::string backLabel = lang::T("social_rank.back");
  if (p.link(backLabel)) {
    // An empty back is allowed: the link then only ends this frame's drawing.
    if (back) back();
    return;
  }
  // Tests and the tour find the link, the heading row and the mail button by name.
  if (kit.recording) kit.note(backLabel, p.abs(0, 0, textWidth(backLabel, 14) + 4, paneLinkH));
  // A copy: the actions below may replace the reply on show.
  const json e = reply;
  // The cleaned tag is for show and for comparing. The report and the pool controls below get the
  // tag as the reply has it.
  const std::string tag = stripControls(loose::stringOnly(e, "tag")), name = stripControls(loose::stringOnly(e, "name"));
  const std::string leader = stripControls(loose::stringOnly(e, "leader"));
  p.nl();
  // Kept because the heading moves the cursor down: if it goes from 40 to 66, headTop - p.cy is
  // -26, which puts the 30 high rectangle back at the heading's top.
  const double headTop = p.cy;
  p.h3W(fmt::format("[{}] {}", tag, name), p.w - 26);
  const std::shared_ptr<game::Player> me = s.player();
  // The heading of one's own empire cannot be reported. A viewer without player data gets the mark
  // on every profile.
  if (!me || !empSameTag(me->Empire, tag)) {
    const rect head = p.abs(0, headTop - p.cy, p.w - p.ind, 30);
    if (kit.recording) kit.note("empire profile heading", head);
    if (reportMark(s, p.dst, head, p.r))
      askReport(s, lang::T("social_rank.empire_name_s", name), {{"kind", "empire_name"}, {"ref", loose::stringOnly(e, "tag")}});
  }
  p.gap(4);
  p.kv(lang::T("social_rank.leader"), leader);
  p.kv(lang::T("social_rank.members"), wholeText(loose::numberOnly(e, "members")));
  p.kv(lang::T("social_rank.development"), wholeText(loose::numberOnly(e, "score")));
  p.kv(lang::T("social_rank.power"), fmt::format("{:.0f}", loose::numberOnly(e, "power")));
  drawEmpirePoolAdmin(s, p, loose::stringOnly(e, "tag"));
  if (loose::flag(e, "private")) p.kv(lang::Of("Joining"), lang::Of("by invitation only"));
  drawEmpireProfileDiplomacy(s, p, e);
  if (const std::string msg = loose::stringOnly(e, "profile"); !msg.empty()) {
    p.gap(6);
    p.h3(lang::T("social_empire.public_message"));
    p.textBlockW(msg, 14, colText, p.w);
  }
  p.gap(6);
  p.nl();
  const std::string write = lang::Of("Write to the leader");
  const bool writing = p.button(write, !leader.empty());
  if (kit.recording) kit.note(write, p.lastBtn);
  // The tab is changed before the letter is opened, and the return skips the roster because
  // another view is now on show.
  if (writing && !leader.empty()) {
    setSocialTab(s, 1);
    mailWrite(s, leader, "", 0);
    return;
  }
  p.nl();
  const json& roster = loose::at(e, "roster");
  // A reply without members ends here, with no empty table.
  if (!roster.is_array() || roster.empty()) return;
  p.h3(lang::T("social_rank.members"));
  std::vector<trow> rows;
  rows.reserve(roster.size());
  // One row per roster entry, in roster order. The click below uses the row number as the roster
  // index, so leaving out or sorting rows here would open the wrong player.
  for (const json& m : roster) {
    std::string who = stripControls(loose::stringOnly(m, "handle"));
    if (loose::flag(m, "leader")) who += lang::T("social_rank.leader_3");
    rows.push_back({.cells = {cell{.t = std::move(who)}, cell{.t = wholeText(loose::numberOnly(m, "score"))}}});
  }
  const tableClick c = p.table({lang::Of("Member"), lang::T("social_rank.development_2")}, {0.6, 0.4}, rows);
  if (c.row >= 0 && static_cast<size_t>(c.row) < roster.size())
    openProfile(s, loose::integer(roster[static_cast<size_t>(c.row)], "player"), "");
}

}  // namespace qm::desk
