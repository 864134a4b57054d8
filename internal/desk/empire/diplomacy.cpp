// The Diplomacy page: the empire's wars both ways, its alliances and
// non-aggression pacts, the offers waiting for it; and, for a member with
// the letter D, the search that gathers empires into lists (wars to declare,
// pacts to propose, empires to invite into a pact), the lists' pending
// blocks, and the war, offer and pact dialogs. The pending block serves the
// Marks page too.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Draws an empire's diplomacy and turns clicks on it into requests. drawDiplomacy shows the wars,
// pacts and offers first; for a member who may act it goes on with the search and the pending
// lists. Empires found by the search are gathered in the tab's pend lists under the names war,
// nap, alliance and pact, and wait there until a block is sent. A send empties its list before it
// posts, and entries whose request fails are added again. Rows of the lists open dialogs, whose
// buttons post through empPost.
std::string dipJoined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// A row of the lists: a link when the member may act; true when it was clicked.
bool dipRow(pane& p, const std::string& text, RGBA c, bool mayAct) {
  p.nl();
  bool hit = false;
  if (mayAct) {
    const double lw = textWidth(text, 14);
    // The place is taken before the visibility test, so a row scrolled out of view still uses its
    // height and the rows below keep their positions.
    const rect b = p.place(lw + 4, paneLinkH);
    if (p.vis(b)) {
      drawText(p.dst, text, b.x, b.y + 3, 14, colGold);
      fillRect(p.dst, b.x, b.y + 22, lw, 1, colGold);
      kit.note(text, b);
      // A click does not count while a modal is open, or it would reach the row through the
      // dialog.
      hit = p.hit(b) && !kit.modalOn();
    }
  } else {
    p.label(text, c);
  }
  p.nl();
  return hit;
}

// Puts the new dialog in s.dlg in place of whatever was there. A button with a null function has
// no action of its own.
void dipDialog(playScene& s, std::string title, std::vector<std::string> lines, std::vector<dialogButton> buttons) {
  auto d = std::make_shared<dialog>();
  d->title = std::move(title);
  d->lines = std::move(lines);
  d->buttons = std::move(buttons);
  s.dlg = std::move(d);
}

// Taking a war back uses the same relation request as declaring it, with neutral in place of
// enemy.
void dipWarDialog(playScene& s, const std::string& tag, const std::string& name) {
  playScene* sc = &s;
  dipDialog(s, lang::T("social_empire.s_s", tag, name), {lang::Text("social_empire.war_explained")},
             {{lang::Text("social_empire.take_back"),
               [sc, tag] {
                 empPost(*sc, "relation", {{"tag", tag}, {"relation", "neutral"}},
                         lang::Text("social_empire.the_declaration_was_taken_back"));
               }},
              {lang::Text("social_empire.close"), nullptr}});
}

void dipOfferDialog(playScene& s, const json& offer) {
  playScene* sc = &s;
  // The id is read out now because the buttons run later, when the offer's JSON may have been
  // replaced. Close posts nothing, so the offer keeps waiting.
  const uint32_t id = empU32(loose::at(offer, "pact"));
  dipDialog(s, lang::Text("social_empire.an_offer"), {offerRowText(offer)},
             {{lang::Text("social_empire.accept"),
               [sc, id] { empPost(*sc, "pact/accept", {{"pact", id}}, lang::Text("social_empire.you_joined")); }},
              {lang::Text("social_empire.decline"),
               [sc, id] { empPost(*sc, "pact/decline", {{"pact", id}}, lang::Text("social_empire.declined")); }},
              {lang::Text("social_empire.close"), nullptr}});
}

// All tags go out in one request, unlike empSendEach with its request per empire. A failure
// therefore concerns the whole proposal, and every entry goes back on the list.
void dipSendPact(playScene& s, const std::string& kind, const std::vector<empPend>& entries) {
  json tags = json::array();
  for (const empPend& x : entries) tags.push_back(x.key);
  playScene* sc = &s;
  // empireOf runs first and s.empTab is read after it. The weak pointer does not keep the tab
  // alive, so a failure that arrives after the tab is gone adds nothing.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  empPost(s, "pact/create", {{"kind", kind}, {"tags", tags}}, lang::Text("social_empire.proposal_sent"),
          [sc, keep, kind, entries] {
            if (!keep.lock()) return;
            for (const empPend& x : entries) empAdd(*sc, kind, x.key, x.label, x.mark, x.isPl);
          });
}

}  // namespace

// Sends one request per entry and puts the failed ones back on the list. With entries A, B and C
// where only B fails, A and C are sent and B alone returns.
void empSendEach(playScene& s, const std::string& list, const std::vector<empPend>& entries,
                 const std::function<empCall(const empPend&)>& callOf) {
  // Built in the order of the entries, so the index reported for a failed call is also the index
  // of its entry.
  std::vector<empCall> calls;
  for (const empPend& x : entries) calls.push_back(callOf(x));
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  empPostInOrder(s, std::move(calls), [sc, keep, list, entries](size_t i) {
    if (keep.lock() && i < entries.size())
      empAdd(*sc, list, entries[i].key, entries[i].label, entries[i].mark, entries[i].isPl);
  });
}

std::string pactRowText(const json& pact) {
  std::vector<std::string> tags;
  for (const json& m : empList(pact, "members")) {
    std::string t = "[" + loose::text(m, "tag") + "]";
    // Only a positive number marks a member as leaving; zero leaves the tag bare.
    if (loose::number(m, "leaving") > 0) t += lang::Text("social_empire.leaving_mark");
    tags.push_back(std::move(t));
  }
  // Forming is tested first, so a pact that carries both flags is shown as forming. One with
  // neither is shown as not in force.
  const std::string state = loose::flag(pact, "forming") ? lang::Text("social_empire.forming_binds_nobody")
                            : loose::flag(pact, "active") ? lang::Text("social_empire.in_force")
                                                      : lang::Text("social_empire.not_in_force");
  return lang::T("social_empire.pact_row", dipJoined(tags, "  "), state);
}

std::string offerRowText(const json& offer) {
  // An offer for a pact that is still forming reads as proposed; otherwise the pact exists already
  // and the empire was invited into it.
  return lang::T("social_empire.offer_row", loose::text(offer, "kind"), loose::flag(offer, "forming") ? "proposed" : "invited",
                 loose::text(offer, "sender"), dipJoined(strs(loose::at(offer, "members")), ", "),
                 dipJoined(strs(loose::at(offer, "invited")), ", "));
}

namespace {

// The calls of one send; each completion holds the chain and starts the next.
struct dipCallChain : std::enable_shared_from_this<dipCallChain> {
  playScene* s = nullptr;
  std::vector<empCall> calls;
  std::function<void(size_t)> failed;
  // Index of the next call to start; it never goes back, so no call is sent twice.
  size_t at = 0;
  void next() {
    // At the end no new completion is made, so the last one to finish lets go of the chain and it
    // is freed.
    if (at >= calls.size()) return;
    // The position moves on before the request starts, so a completion finds it already pointing
    // at the next call.
    const size_t i = at++;
    // empPostInOrder drops its own pointer as soon as it returns, so the completions must hold the
    // chain. This works only for a chain owned by a shared_ptr.
    auto self = shared_from_this();
    // A failure is reported and the chain still goes on: if the second of three calls fails,
    // failed gets 1 and the third is sent all the same.
    empPost(
        *s, calls[i].action, calls[i].body, calls[i].ok,
        [self, i] {
          if (self->failed) self->failed(i);
          self->next();
        },
        [self] { self->next(); });
  }
};

}  // namespace

void empPostInOrder(playScene& s, std::vector<empCall> calls, std::function<void(size_t)> failed) {
  // One after another, so that the server sees them in the list's order and
  // the last of two marks on one empire is the one that holds.
  auto c = std::make_shared<dipCallChain>();
  c->s = &s;
  c->calls = std::move(calls);
  c->failed = std::move(failed);
  // Starts only the first call; the rest follow from its completions. An empty list posts nothing.
  c->next();
}

// Each choice carries the request it leads to, except invite, which pactMenu handles on this side,
// and the empty action of Close. An invitation not yet approved gives approve, reject and
// withdraw; an approved one that still waits for others gives reject and withdraw. One of each
// makes eight buttons with invite, leave and Close.
std::vector<pactChoice> pactButtons(const json& pact) {
  std::vector<pactChoice> out = {{lang::Text("social_empire.invite_more_empires"), "invite", ""},
                                 {lang::Text("social_empire.leave_this_pact"), "pact/leave", ""}};
  for (const json& inv : empList(pact, "invites")) {
    const std::string tag = loose::text(inv, "tag");
    const bool approved = loose::flag(inv, "mine_approved");
    // An invitation this empire approved and that waits for nobody can only be withdrawn.
    if (!strs(loose::at(inv, "waiting")).empty() || !approved) {
      if (!approved) out.push_back({lang::T("social_empire.approve_s", tag), "pact/approve", tag});
      out.push_back({lang::T("social_empire.reject_s", tag), "pact/reject", tag});
    }
    out.push_back({lang::T("social_empire.withdraw_the_invitation_to_s", tag), "pact/invite/cancel", tag});
  }
  out.push_back({lang::Text("social_empire.close"), "", ""});
  return out;
}

// The pact is read only while the dialog is built. The buttons keep copies of the id and the tag,
// so they still work after the empire's record has been read again.
void pactMenu(playScene& s, const json& pact, uint32_t id) {
  playScene* sc = &s;
  std::vector<std::string> tags;
  for (const json& m : empList(pact, "members")) tags.push_back("[" + loose::text(m, "tag") + "]");
  std::string kind = loose::text(pact, "kind");
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<dialogButton> buttons;
  for (const pactChoice& c : pactButtons(pact)) {
    // Stays empty for Close, whose action is empty too.
    std::function<void()> fn;
    if (c.action == "invite") {
      fn = [sc, id] {
        empireTab& t = empireOf(*sc);
        // Posts nothing yet. A pact id other than 0 puts the page into inviting mode, where the
        // search offers the invite button, and the old search result is cleared for it.
        t.invPact = id;
        t.dipLook = empLook{};
        socialOf(*sc).say(lang::Text("social_empire.search_for_the_empires_to_invite"));
      };
    } else if (c.action == "pact/leave") {
      // Leaving is the one choice here that asks again; the request goes out from the
      // confirmation.
      fn = [sc, id] {
        confirm(lang::Text("social_empire.leave_this_pact_q"), lang::Text("social_empire.leave"), "danger",
                [sc, id] { empPost(*sc, "pact/leave", {{"pact", id}}, lang::Text("social_empire.notice_given")); });
      };
    } else if (!c.action.empty()) {
      const std::string ok = lang::Text(c.action == "pact/approve"  ? "social_empire.approved"
                                        : c.action == "pact/reject" ? "social_empire.rejected"
                                                                    : "social_empire.withdrawn");
      fn = [sc, action = c.action, body = json{{"pact", id}, {"tag", c.tag}}, ok] { empPost(*sc, action, body, ok); };
    }
    buttons.push_back({c.label, std::move(fn)});
  }
  dipDialog(s, kind + " " + dipJoined(tags, " "), {lang::Text("social_empire.what_do_you_want_to_do_with_this_pact")},
             std::move(buttons));
}

void drawDiplomacyList(playScene& s, pane& p, const json& e, bool mayAct) {
  const json &wars = loose::list(e, "diplomacy"), &onUs = loose::list(e, "at_war_with_us");
  p.h3(lang::Text("social_empire.war"));
  // Shown only when there is no war in either direction; a war declared on this empire is enough
  // to leave it out.
  if (wars.empty() && onUs.empty()) p.dim(lang::Text("social_empire.your_empire_has_declared_war_on_nobody"));
  for (const json& w : wars) {
    const std::string tag = loose::text(w, "tag"), name = loose::text(w, "name");
    if (dipRow(p, lang::T("social_empire.at_war_with_s_s", tag, name), colBad, mayAct)) dipWarDialog(s, tag, name);
  }
  // Plain labels even for a member who may act, since only the other side can take these
  // declarations back.
  for (const json& w : onUs) {
    p.nl();
    p.label(lang::T("social_empire.s_s_is_at_war_with_us", loose::text(w, "tag"), loose::text(w, "name")), colBad);
    p.nl();
  }
  const json& pacts = loose::list(e, "pacts");
  for (const char* kind : {"alliance", "nap"}) {
    p.nl();
    p.gap(6);
    p.h3(lang::Text(std::string_view(kind) == "alliance" ? "social_empire.alliances" : "social_empire.non_aggression_pacts"));
    // Kept per kind: with nothing but non-aggression pacts, the alliances heading still gets its
    // line saying there are none.
    bool any = false;
    for (const json& pact : pacts) {
      if (loose::text(pact, "kind") != kind) continue;
      any = true;
      // The dialog is built from the pact as it is when clicked.
      if (dipRow(p, pactRowText(pact), colText, mayAct)) pactMenu(s, pact, empU32(loose::at(pact, "id")));
    }
    if (!any) p.dim(lang::Text("social_empire.none"));
  }
  const json& offers = loose::list(e, "pact_offers");
  // Without offers the heading is left out too, unlike the sections above, which say that they are
  // empty.
  if (offers.empty()) return;
  p.nl();
  p.gap(6);
  p.h3(lang::Text("social_empire.offers_waiting"));
  for (const json& o : offers)
    if (dipRow(p, offerRowText(o), colGold, mayAct)) dipOfferDialog(s, o);
}

void drawPending(playScene& s, pane& p, const std::string& list, const std::string& title, const std::string& submit,
                 const std::function<void(std::vector<empPend>)>& send, std::string_view kind) {
  empireTab& t = empireOf(s);
  // find rather than the index operator, so that drawing a page does not create empty lists.
  auto it = t.pend.find(list);
  if (it == t.pend.end() || it->second.empty()) return;
  p.nl();
  p.gap(8);
  p.label(title, colGold);
  p.nl();
  empChips(s, p, list);
  // The last argument adds the list's name, because the nap and alliance blocks have the same
  // captions and would otherwise be indistinguishable.
  if (empButton(p, submit, true, kind, submit + " (" + list + ")")) {
    // The send takes the copy; it empties the list itself (a war list only
    // once its confirmation is answered with OK).
    std::vector<empPend> copy = t.pend[list];
    send(std::move(copy));
  } else if (empButton(p, lang::Text("social_empire.clear"), true, "", "Clear (" + list + ")")) {
    t.pend[list].clear();
  }
  p.nl();
}

void drawDiplomacy(playScene& s, pane& p, const json& e, const std::string& powers) {
  const bool mayAct = hasPower(powers, 'D');
  drawDiplomacyList(s, p, e, mayAct);
  p.nl();
  // Without the letter D the page ends here: the lists above were drawn as plain text, and neither
  // the search nor the pending blocks are reached.
  if (!mayAct) {
    p.dim(lang::Text("social_empire.you_need_the_diplomacy_power"));
    return;
  }
  empireTab& t = empireOf(s);
  p.gap(10);
  p.h3(lang::Text("social_empire.find_an_empire"));
  // 0 means that no pact is being added to; any other value is the id that the invitations will
  // carry.
  if (t.invPact != 0) {
    p.textBlockW(lang::T("social_empire.adding_empires_to_pact_d", static_cast<int64_t>(t.invPact)), 14, colGood, p.w);
    if (empButton(p, lang::Text("social_empire.stop"))) {
      // Stopping drops the invitations gathered for that pact with it.
      t.invPact = 0;
      t.pend["pact"].clear();
    }
    p.nl();
  }
  empSearch(s, p, t.dipLook, "emp.dip.q", false);
  empCard(p, t.dipLook);
  const json& d = t.dipLook.data;
  // The buttons need a found empire: an empty result or a card of another kind offers nothing to
  // add.
  if (d.is_object() && !d.empty() && t.dipLook.kind == "empire") {
    const std::string tag = loose::text(d, "tag");
    const std::string label = lang::T("social_empire.s_s", tag, loose::text(d, "name"));
    const auto me = s.player();
    // A member's own empire stays visible but its buttons are disabled. Without an empire of one's
    // own, nothing counts as own.
    const bool own = me && !me->Empire.empty() && empSameTag(me->Empire, tag);
    p.nl();
    if (empButton(p, lang::Text("social_empire.declare_war"), !own, "danger")) empAdd(s, "war", tag, label, "", false);
    if (empButton(p, lang::Text("social_empire.offer_non_aggression_pact"), !own)) empAdd(s, "nap", tag, label, "", false);
    if (empButton(p, lang::Text("social_empire.offer_alliance"), !own, "good")) empAdd(s, "alliance", tag, label, "", false);
    // Drawn only in inviting mode, since an invitation needs a pact to go to.
    if (t.invPact != 0 && empButton(p, lang::Text("social_empire.invite_to_the_pact"), !own, "good"))
      empAdd(s, "pact", tag, label, "", false);
    p.nl();
  }
  playScene* sc = &s;
  drawPending(
      s, p, "war", lang::Text("social_empire.war_to_declare"), lang::Text("social_empire.declare_war_on_these"),
      [sc](std::vector<empPend> l) {
        std::vector<std::string> labels;
        for (const empPend& x : l) labels.push_back(x.label);
        // The list stays until OK: cancelling the confirmation keeps it.
        confirm(lang::T("social_empire.declare_war_on_s", dipJoined(labels, ", ")), lang::Text("social_empire.declare_war"),
                "danger", [sc, l] {
                  // Emptied before the sending starts. The other way round, an entry put back by a
                  // failure could be wiped out again.
                  empireOf(*sc).pend["war"].clear();
                  empSendEach(*sc, "war", l, [](const empPend& x) {
                    return empCall{"relation", {{"tag", x.key}, {"relation", "enemy"}},
                                   lang::T("social_empire.war_declared_on_s", x.key)};
                  });
                });
      },
      "danger");
  for (const char* kind : {"nap", "alliance"}) {
    // A string of its own, so that the comparison below is by content and the callback holds a
    // copy.
    const std::string k = kind;
    drawPending(
        s, p, k, lang::Text(k == "nap" ? "social_empire.nap_to_offer" : "social_empire.alliance_to_offer"),
        lang::Text("social_empire.propose_it"),
        [sc, k](std::vector<empPend> l) {
          // No confirmation here, so the list is emptied at the click and a failed proposal fills
          // it again.
          empireOf(*sc).pend[k].clear();
          dipSendPact(*sc, k, l);
        },
        "good");
  }
  drawPending(
      s, p, "pact", lang::T("social_empire.to_invite_to_pact_d", static_cast<int64_t>(t.invPact)),
      lang::Text("social_empire.send_the_invitations"),
      [sc](std::vector<empPend> l) {
        empireTab& tab = empireOf(*sc);
        tab.pend["pact"].clear();
        // Read at the click and copied into every call, so stopping or choosing another pact
        // afterwards does not redirect invitations still waiting their turn. The mode itself stays
        // on, and more empires can be gathered for the same pact.
        const uint32_t id = tab.invPact;
        empSendEach(*sc, "pact", l, [id](const empPend& x) {
          return empCall{"pact/invite", {{"pact", id}, {"tag", x.key}}, lang::Text("social_empire.invitation_sent")};
        });
      },
      "good");
}

}  // namespace qm::desk
