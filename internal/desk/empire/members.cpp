// How a player gets into an empire and how an empire manages its people:
// the no-empire page (invitations received, the founding form), the roster
// with the chosen member's actions and the invitations the empire sent.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game/catalog.h"
#include "internal/desk/buildings/kingprice.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Raises only a to z and leaves other bytes alone. Typed powers "dk" become "DK", the capitals
// that the hasPower checks on these pages ask for.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The profile pages live in the Rankings tab.
void toRankings(playScene& s) { setSocialTab(s, 3); }

}  // namespace

// Draws the invitations, if there are some, and below them the founding form, which is there in
// either case.
void drawNoEmpire(playScene& s, pane& p) {
  p.h3(lang::Text("social_empire.you_are_in_no_empire"));
  const json& d = empireOf(s).data;
  // A copy, so the loop does not depend on the tab's data while its buttons post requests.
  const json inv = empList(d, "invitations");
  if (!inv.empty()) {
    p.h3(lang::Text("social_empire.invitations"));
    for (const json& raw : inv) {
      // An entry that is not an object is treated as one without fields, so it still gets a row.
      const json it = raw.is_object() ? raw : json::object();
      p.nl();
      markNew(p, {p.r.x, p.abs(0, 0, 0, 0).y, p.r.w, 30});
      const int64_t members = chatInt(loose::at(it, "members"));
      // The member count goes in twice: first to choose the plural form, then as a value in the
      // text.
      p.label(lang::N("social_empire.s_s_d_members_invited_by", members, loose::text(it, "tag"), loose::text(it, "name"), members,
                      loose::text(it, "sender")),
              colText);
      // Accept and decline name the empire by this number; the tag only labels the buttons and
      // opens the empire's page.
      const uint32_t number = empU32(loose::at(it, "empire"));
      const std::string tag = loose::text(it, "tag");
      if (empButton(p, lang::Text("social_empire.accept"), true, "good", "Accept " + tag))
        empPost(s, "accept", {{"empire", number}}, lang::Text("social_empire.you_joined_the_empire"));
      if (empButton(p, lang::Text("social_empire.decline"), true, "", "Decline " + tag))
        empPost(s, "decline", {{"empire", number}}, lang::Text("social_empire.invitation_declined"));
      if (p.link(lang::Text("social_empire.look_at_it"))) {
        toRankings(s);
        slot(playHook.rankEmpire, s, loose::text(it, "tag"));
      }
    }
    p.nl();
  } else {
    p.dim(lang::Text("social_empire.nobody_has_invited_you"));
  }

  p.h3(lang::Text("social_empire.found_an_empire"));
  p.dim(lang::Text("social_empire.you_become_its_leader"));
  // Without a catalogue the cost stays as default-built, and the line is still drawn.
  game::Resources cost;
  if (s.cat) cost = s.cat->Book.Empires.Cost;
  p.dim(lang::T("social_empire.founding_costs_s", costWords(cost)));
  field& name = p.input("emp.name", lang::Text("social_empire.name"), 320, empNameMax);
  field& tag = p.input("emp.tag", lang::Text("social_empire.tag_short"), 120, empTagMax);
  const bool priv = p.checkbox("emp.private", lang::Text("social_empire.private"), false);
  p.nl();
  // Trimmed before the check, so a name of nothing but spaces counts as empty and keeps the button
  // off. The same trimmed texts are shown in the question and sent.
  const std::string n = empTrim(name.value), t = empTrim(tag.value);
  if (empButton(p, lang::Text("social_empire.found_the_empire"), !n.empty() && !t.empty(), "good")) {
    playScene* sc = &s;
    // The callback holds copies of the name, the tag and the private choice, so what is sent is
    // what the question showed, even if the fields change before the answer.
    confirm(lang::T("social_empire.found_the_empire_q_s", n, t), lang::Text("social_empire.found_it"), "good",
            [sc, n, t, priv] {
              empPost(*sc, "create", {{"name", n}, {"tag", t}, {"private", priv}},
                      lang::Text("social_empire.empire_founded"));
            });
  }
  p.nl();
}

// Draws the member table and, below it, the actions for the chosen member. The choice is kept as a
// player id, not as a row, so it stays on the same person when a later reply lists the roster in
// another order.
void drawRoster(playScene& s, pane& p, const json& e, const std::string& powers, bool leader) {
  empireTab& t = empireOf(s);
  p.h3(lang::Text("social_empire.members"));
  const json roster = empList(e, "roster");
  std::vector<trow> rows;
  for (const json& raw : roster) {
    const json m = raw.is_object() ? raw : json::object();
    std::string who = loose::text(m, "handle");
    if (loose::flag(m, "leader")) who += lang::Text("social_empire.leader_mark");
    trow r;
    r.cells.push_back({who});
    r.cells.push_back({loose::text(m, "powers")});
    r.cells.push_back({std::to_string(loose::whole(m, "score"))});
    const int64_t id = chatInt(loose::at(m, "player"));
    // An id of 0 stands for nobody chosen, so a row whose id reads as 0 is not shown as selected.
    r.sel = id != 0 && id == t.sel;
    r.fresh = empireWho(s, id);
    rows.push_back(std::move(r));
  }
  const tableClick c = p.table({lang::Text("social_empire.member"), lang::Text("social_empire.powers"),
                                lang::Text("social_empire.development")},
                               {0.40, 0.25, 0.35}, rows);
  // The loop above pushes one row for every roster entry, malformed ones too, so a row number is
  // also the index into the roster. Skipping an entry there would make a click choose the wrong
  // member. A negative row means no click.
  if (c.row >= 0 && c.row < static_cast<int>(roster.size())) {
    const json& m = roster[static_cast<size_t>(c.row)];
    t.sel = chatInt(loose::at(m, "player"));
    // Puts the clicked member's letters into the powers field; otherwise it would still hold those
    // of the member chosen before, and "Set powers" would give them to this one.
    kit.setValue("emp.powers", loose::text(m, "powers"));
  }

  // Looked up after the click is handled, so a new choice shows its actions in the same frame. If
  // the chosen player is no longer in the roster, nothing more is drawn.
  const auto chosen = std::find_if(roster.begin(), roster.end(), [&](const json& m) {
    return m.is_object() && t.sel != 0 && chatInt(loose::at(m, "player")) == t.sel;
  });
  if (chosen == roster.end()) return;
  const json& m = *chosen;
  const std::string name = loose::text(m, "handle");
  const bool theLeader = loose::flag(m, "leader");
  p.nl();
  p.gap(4);
  p.text(lang::T("social_empire.chosen_s", name), 14, colGold);
  if (empButton(p, lang::Text("social_empire.profile"))) {
    toRankings(s);
    slot(playHook.openProfile, s, t.sel, name);
  }
  // The button call stands last, so the button is drawn only for a viewer with the power K and
  // never for the leader's row.
  if (hasPower(powers, 'K') && !theLeader &&
      empButton(p, lang::Text("social_empire.remove_from_the_empire"), true, "danger")) {
    playScene* sc = &s;
    // The id is copied when the question opens, so the answer removes the member named in it even
    // if another row has been chosen since.
    const int64_t id = t.sel;
    confirm(lang::T("social_empire.remove_s_from_the_empire", name), lang::Text("social_empire.remove"), "danger",
            [sc, id, name] { empPost(*sc, "kick", {{"player_id", id}}, lang::T("social_empire.s_was_removed", name)); });
  }
  // Only the leader gets this form, and not for the leader's own row.
  if (leader && !theLeader) {
    // Room for all nine letters on offer; the server judges them.
    field& f = p.input("emp.powers", lang::Text("social_empire.powers_letters"), 200, empPowersMax);
    // Typed " dk " is sent as "DK". The button is on for an empty field too, which sends an empty
    // set of letters.
    if (empButton(p, lang::Text("social_empire.set_powers"), true, "good"))
      empPost(s, "powers", {{"player_id", t.sel}, {"powers", upper(empTrim(f.value))}},
              lang::Text("social_empire.powers_set"));
  }
  p.nl();
}

void drawInvites(playScene& s, pane& p, const json& e, const std::string& powers) {
  if (!hasPower(powers, 'I')) return;
  p.h3(lang::Text("social_empire.invitations"));
  field& f = p.input("emp.invite", lang::Text("social_empire.invite_a_player_name"), 260, empInviteMax);
  const std::string who = empTrim(f.value);
  const bool pressed = empButton(p, lang::Text("social_empire.invite"), !who.empty(), "good");
  // Enter in the field works like the button. It does not pass through the button's off state, so
  // the name is checked for being empty again.
  if ((pressed || kit.submitted("emp.invite")) && !who.empty()) {
    // The field empties at once, before the answer.
    kit.setValue("emp.invite", "");
    // The name was copied out before the field was cleared, so it is still whole here.
    empPost(s, "invite", {{"player", who}}, lang::T("social_empire.invitation_sent_to_s", who));
  }
  // The list returned by empList is a temporary copy that lives until the loop ends.
  for (const json& raw : empList(e, "invites")) {
    const json it = raw.is_object() ? raw : json::object();
    p.nl();
    p.label(lang::T("social_empire.s_invited_by_s_s", loose::text(it, "handle"), loose::text(it, "sender"),
                    socTime(chatInt(loose::at(it, "at")))),
            colText);
    // The visible label is the same on every row; the last argument, with the handle in it,
    // differs from row to row.
    if (empButton(p, lang::Text("social_empire.withdraw"), true, "", "Withdraw " + loose::text(it, "handle")))
      empPost(s, "invite/cancel", {{"player_id", chatInt(loose::at(it, "player"))}},
              lang::Text("social_empire.invitation_withdrawn"));
  }
  p.nl();
}

}  // namespace qm::desk
