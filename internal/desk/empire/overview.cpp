// A member's overview page: the empire's figures, the two welcome texts
// with their editor, leaving or dissolving, the rename dialog; and the
// search, card and chip widgets the Diplomacy and Marks pages build on.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// The cast matters: tolower is undefined for a negative char, which a byte above 127 can be. The
// result is used for comparing keys; the key that is stored keeps its typed case.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The welcome editor opened on text, with the keyboard.
void openWelcome(playScene& s, const std::string& title, const std::string& text) {
  empireTab& t = empireOf(s);
  t.welcomeEdit = title;
  // A fresh area drops whatever the other block's editor had left in it; the text and the limit
  // must therefore be set after this.
  t.welcomeArea = textArea{};
  t.welcomeArea.text = text;
  t.welcomeArea.max = empWelcomeMax;
  // Points the social tab's typing at the tab's own area. Save and Cancel take the pointer back
  // when they close the editor.
  socialOf(s).area = &t.welcomeArea;
  // Takes the keyboard away from an input that had it, so typing goes to the editor alone.
  kit.focus.clear();
}

// One step of the rename dialog: an input holding value, the buttons ok and Cancel.
std::shared_ptr<dialog> renameStep(const std::string& title, const std::string& line, const std::string& value,
                                   int max) {
  auto d = std::make_shared<dialog>();
  d->title = title;
  d->lines = {line};
  // The input is optional in a dialog and has to be created before its members are set.
  d->input.emplace();
  d->input->id = "emp.rename";
  d->input->value = value;
  d->input->max = max;
  d->input->focused = true;
  // The dialog's counter counts to 20; these limits are 40 and 6.
  d->hideCount = true;
  return d;
}

}  // namespace

// The leader may edit without holding the letter R; other members need it. The same answer opens
// the name and tag dialog.
bool canEditWelcome(const json& e) { return loose::flag(e, "is_leader") || hasPower(loose::text(e, "my_powers"), 'R'); }

// Draws the figures, then the two welcome blocks, then the way out: dissolving for the leader,
// leaving for the others. Each of these two is asked about first, and its request goes out only
// from the confirming button.
void drawEmpireOverview(playScene& s, pane& p, const json& e, const std::string& powers, bool leader) {
  const bool mayEdit = canEditWelcome(e);
  if (mayEdit && empButton(p, lang::Text("social_empire.edit_name_and_tag"))) editEmpireNameTag(s, e);
  p.nl();
  p.kv(lang::Text("social_empire.leader"), loose::text(e, "leader"));
  p.kv(lang::Text("social_empire.members"), std::to_string(empWhole(loose::at(e, "members"))));
  p.kv(lang::Text("social_empire.development"), std::to_string(empWhole(loose::at(e, "score"))));
  p.kv(lang::Text("social_empire.total_military_power"), std::to_string(empWhole(loose::at(e, "power"))));
  p.kv(lang::Text("social_empire.your_powers"),
       lang::T("social_empire.s_i_invite_d_diplomacy_k_remove", powers.empty() ? std::string("none") : powers));
  playScene* sc = &s;
  // The titles are more than headings: the tab stores the title of the block being edited, so the
  // two must differ or both editors would open at once.
  const std::string members = lang::Text("social_empire.internal_welcome"),
                    pub = lang::Text("social_empire.public_welcome");
  // The block hands the typed text to this callback, which posts it. The inner callback is for a
  // refusal and reopens the editor; title and text are copied into it because the answer comes
  // after these locals are gone.
  drawEmpireWelcome(s, p, members, lang::Text("social_empire.shown_to_the_members_only"), loose::text(e, "message"), mayEdit,
                    [sc, members](const std::string& text) {
                      empPost(*sc, "message", {{"message", text}}, lang::Text("social_empire.message_set"),
                              [sc, members, text] { openWelcome(*sc, members, text); });
                    });
  // The public text goes out through "edit" with the profile alone, whereas the text for members
  // has a request of its own.
  drawEmpireWelcome(s, p, pub, lang::Text("social_empire.shown_to_every_player"), loose::text(e, "profile"), mayEdit,
                    [sc, pub](const std::string& text) {
                      empPost(*sc, "edit", {{"profile", text}}, lang::Text("social_empire.saved"),
                              [sc, pub, text] { openWelcome(*sc, pub, text); });
                    });
  p.nl();
  p.gap(6);
  const std::string tag = loose::text(e, "tag");
  if (!leader) {
    if (empButton(p, lang::Text("social_empire.leave_the_empire"), true, "danger"))
      confirm(lang::T("social_empire.leave_the_empire_s", tag), lang::Text("social_empire.leave"), "danger",
              [sc] { empPost(*sc, "leave", json::object(), lang::Text("social_empire.you_left_the_empire")); });
  } else {
    if (empButton(p, lang::Text("social_empire.dissolve_the_empire"), true, "danger"))
      confirm(lang::T("social_empire.dissolve_the_empire_s", tag), lang::Text("social_empire.dissolve"), "danger",
              [sc] { empPost(*sc, "disband", json::object(), lang::Text("social_empire.the_empire_was_dissolved")); });
    p.nl();
    p.dim(lang::Text("social_empire.the_leader_cannot_leave"));
  }
  p.nl();
}

// Draws one welcome block in one of two states: the editor when the tab's stored title is this
// one, else the text with its Edit button. Where the text is sent is left to save, so both blocks
// share this code.
void drawEmpireWelcome(playScene& s, pane& p, const std::string& title, const std::string& hint,
                       const std::string& text, bool mayEdit, const std::function<void(const std::string&)>& save) {
  empireTab& t = empireOf(s);
  p.nl();
  p.gap(6);
  p.h3(title);
  p.dim(hint);
  if (t.welcomeEdit == title) {
    areaBox(s, p, t.welcomeArea, empWelcomeH);
    if (empButton(p, lang::Text("social_empire.save"), true, "good")) {
      // The editor closes at once; a refused save opens it again on the typed text.
      const std::string typed = empTrim(t.welcomeArea.text);
      t.welcomeEdit.clear();
      // Lets go of the keyboard only if this editor still has it; an area that took it since then
      // keeps it. Without this, typing would go on into a closed editor.
      if (socialOf(s).area == &t.welcomeArea) socialOf(s).area = nullptr;
      // Called after the closing steps: if save reopened the editor at once, clearing the title
      // afterwards would shut it again. An empty text is passed on as well.
      save(typed);
    } else if (empButton(p, lang::Text("social_empire.cancel"))) {
      t.welcomeEdit.clear();
      if (socialOf(s).area == &t.welcomeArea) socialOf(s).area = nullptr;
    }
    p.nl();
    return;
  }
  // The text comes from the empire's reply, not from the editor, so after a save the old text is
  // shown until newer data is drawn.
  if (text.empty()) p.dim(lang::Text("social_empire.nothing_written_yet"));
  else p.textBlockW(text, 14, colText, p.w);
  // Opening this block's editor closes the other one without saving.
  if (mayEdit && empButton(p, lang::Text("social_empire.edit"), true, "", "Edit " + title)) openWelcome(s, title, text);
  p.nl();
}

// Asks in two dialogs, the name and then the tag. "Next" only swaps the dialog; the one request
// goes out from the second "Save", so Cancel in either step leaves the empire as it was.
void editEmpireNameTag(playScene& s, const json& e) {
  auto first = renameStep(lang::Text("social_empire.name"), lang::Text("social_empire.the_name_of_the_empire"),
                          loose::text(e, "name"), empNameMax);
  playScene* sc = &s;
  // The dialog owns its buttons and they own these callbacks. A shared pointer captured here would
  // make the dialog keep itself alive for ever, so the callbacks hold a weak one.
  std::weak_ptr<dialog> self = first;
  // Copied now, because the reply it is read from may have been replaced by the time "Next" is
  // pressed.
  const std::string tag = loose::text(e, "tag");
  first->buttons = {{lang::Text("social_empire.next"),
                     [sc, self, tag] {
                       auto d = self.lock();
                       if (!d || !d->input) return;
                       const std::string name = empTrim(d->input->value);
                       auto second = renameStep(lang::Text("social_empire.tag"),
                                                lang::Text("social_empire.the_tag_of_the_empire"), tag, empTagMax);
                       std::weak_ptr<dialog> self2 = second;
                       second->buttons = {{lang::Text("social_empire.save"),
                                           [sc, self2, name] {
                                             auto d2 = self2.lock();
                                             if (!d2 || !d2->input) return;
                                             // Name and tag go out together, even when only one of
                                             // them was changed.
                                             empPost(*sc, "edit", {{"name", name}, {"tag", empTrim(d2->input->value)}},
                                                     lang::Text("social_empire.saved"));
                                           }},
                                          {lang::Text("social_empire.cancel"), nullptr}};
                       // This takes the first dialog out of the scene while its own button's
                       // callback is running; the shared pointer d keeps it alive until the
                       // callback ends.
                       sc->dlg = std::move(second);
                     }},
                    {lang::Text("social_empire.cancel"), nullptr}};
  s.dlg = std::move(first);
}

// The request path for a tag, with a to z raised to capitals before escaping: "abc" gives
// "/api/empires/ABC".
std::string empirePathOf(std::string_view tag) {
  std::string up(tag);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return "/api/empires/" + esc(up);
}

// Draws the search row and starts empFind on the button or on Enter. What is found stays in l,
// which the page then draws with empCard and reads for its own buttons.
void empSearch(playScene& s, pane& p, empLook& l, const std::string& id, bool withPlayers) {
  // A search without players is held to empires; one with players starts on empires until a kind
  // is chosen.
  if (!withPlayers || l.kind.empty()) l.kind = "empire";
  if (withPlayers) {
    const std::vector<opt> kinds = {{"empire", lang::Text("social_empire.an_empire")},
                                    {"player", lang::Text("social_empire.a_player")}};
    const dropResult d = syncDrop(p, id + ".kind", "", kinds, l.kind);
    if (d.changed) {
      l.kind = d.value;
      // The record is read according to the kind, so one found under the old kind must go, or a
      // player's fields would be read as an empire's.
      l.data = nullptr;
      l.err.clear();
      l.asked = 0;  // the other kind's answer no longer lands here
    }
    p.nl();
  }
  field& f = p.input(id,
                     lang::Text(l.kind == "player" ? "social_empire.player_name" : "social_empire.empire_tag"), 240,
                     empSearchMax);
  const std::string typed = empTrim(f.value);
  const bool go = empButton(p, lang::Text("social_empire.search"), !typed.empty());
  // Enter can come while the button is off, so the text is checked here too.
  if ((go || kit.submitted(id)) && !typed.empty()) empFind(s, l, typed);
  p.nl();
  if (!l.err.empty()) p.textBlockW(l.err, 14, colBad, p.w);
}

// Clears the last result, numbers the search and sends it: a command for a player, a GET for an
// empire. The look must be part of the scene's empire tab, because its address is kept until the
// answer comes.
void empFind(playScene& s, empLook& l, const std::string& text) {
  l.data = nullptr;
  l.err.clear();
  // Only the newest search's answer lands: an older one, or one of the
  // other kind, would show (and let a page use) a record nobody asked for.
  const uint64_t asked = l.asked = ++empireOf(s).lookSent;
  // The search's state lives as long as the tab; answers find it through the tab.
  std::weak_ptr<empireTab> keep = s.empTab;
  // A bare pointer into the tab, good only while the tab lives. Both callbacks therefore test the
  // weak pointer first and touch this one after it.
  empLook* where = &l;
  if (l.kind == "player") {
    s.command("profile", {{"to", text}}, [keep, where, asked](const game::Result& r) {
      // If search 7 is followed by search 8 in the same look, asked is 8 and the answer to 7 is
      // dropped, whichever comes first.
      if (!keep.lock() || where->asked != asked) return;
      // A refused command gives a null value, so it ends in the same error text as a reply that is
      // not an object.
      const json d = r.OK ? jsontext::Parse(r.Data) : json();
      if (d.is_object()) where->data = d;
      else where->err = lang::Text("social_empire.there_is_no_player_with_that_name");
    });
    return;
  }
  rest(s, "GET", empirePathOf(text), nullptr, [keep, where, asked](const std::expected<json, game::Failure>& r) {
    if (!keep.lock() || where->asked != asked) return;
    if (r) where->data = *r;
    else where->err = lang::Text("social_empire.there_is_no_empire_with_that_tag");
  });
}

// Draws nothing without a record, so the card is gone from the start of a new search until its
// answer. The kind decides which fields are read.
void empCard(pane& p, const empLook& l) {
  if (!l.data.is_object() || l.data.empty()) return;
  p.nl();
  p.gap(4);
  const json& d = l.data;
  if (l.kind == "player") {
    p.h3(loose::text(d, "handle"));
    p.kv(lang::Text("social_empire.development"), std::to_string(empWhole(loose::at(d, "score"))));
    p.kv(lang::Text("social_empire.power"), std::to_string(empWhole(loose::at(d, "power"))));
    // A player without an empire gets no empire line.
    if (const std::string t = loose::text(d, "empire"); !t.empty()) p.kv(lang::Text("social_empire.empire"), "[" + t + "]");
    return;
  }
  p.h3(lang::T("social_empire.s_s", loose::text(d, "tag"), loose::text(d, "name")));
  p.kv(lang::Text("social_empire.leader"), loose::text(d, "leader"));
  p.kv(lang::Text("social_empire.members"), std::to_string(empWhole(loose::at(d, "members"))));
  p.kv(lang::Text("social_empire.development"), std::to_string(empWhole(loose::at(d, "score"))));
  p.kv(lang::Text("social_empire.power"), std::to_string(empWhole(loose::at(d, "power"))));
  if (const std::string prof = loose::text(d, "profile"); !prof.empty()) p.dim(prof);
}

// Adds an entry to the named pending list unless it is there already. Keys are compared without
// case and together with the mark: after "ABC" as friendly, "abc" as friendly adds nothing, but
// "abc" as hostile becomes a second entry.
void empAdd(playScene& s, const std::string& list, const std::string& key, const std::string& label,
            const std::string& mark, bool isPl) {
  // The list is created empty on its first use.
  std::vector<empPend>& l = empireOf(s).pend[list];
  const std::string k = lowerAscii(key);
  if (std::any_of(l.begin(), l.end(), [&](const empPend& x) { return lowerAscii(x.key) == k && x.mark == mark; }))
    return;
  l.push_back({key, label, mark, isPl});
}

void empChips(playScene& s, pane& p, const std::string& list) {
  std::vector<empPend>& l = empireOf(s).pend[list];
  for (size_t i = 0; i < l.size(); ++i) {
    if (chip(p, l[i].label)) {
      // At most one chip goes per frame. The erase moves the later entries down by one, so the
      // loop stops here and the next frame draws the row afresh.
      l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  p.nl();
}

// Draws one chip and returns true when its x is pressed; removing the entry is the caller's part.
bool chip(pane& p, const std::string& text) {
  // The extra 38 is 8 before the text, 6 after it and 24 for the x. A text 60 wide gives a chip of
  // 98, with the x zone starting at 74.
  const rect r = p.place(textWidth(text, 13) + 38, 26);
  // A chip scrolled out of view has already taken its place in the layout, so the others do not
  // shift, but it is neither drawn nor pressed.
  if (!p.vis(r)) return false;
  fillRect(p.dst, r.x, r.y, r.w, r.h, colPanel2);
  strokeRect(p.dst, r.x, r.y, r.w, r.h, 1, colLine);
  drawText(p.dst, text, r.x + 8, r.y + 5, 13, colText);
  const rect x{r.x + r.w - 24, r.y, 24, r.h};
  const auto [mx, my] = pointer();
  // With a mouse the x shows only while the pointer is on the chip and inside the pane; on touch
  // and in the phone style, where nothing hovers, it is always drawn.
  if ((r.has(mx, my) && p.r.has(mx, my)) || touchMode || phoneStyle)
    drawText(p.dst, "x", x.x + 8, x.y + 4, 14, colBad);
  kit.note("chip " + text, x);
  return p.hit(x);
}

}  // namespace qm::desk
