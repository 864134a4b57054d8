// The Empire tab's spine: its state, the two replies, the action call and
// the page frame.
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/queuerules.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// Creates the tab state on first use. Replies hold it through a weak_ptr copied from s.empTab, so
// code that takes such a copy has to call this first, or the copy is empty and its reply is
// dropped.
empireTab& empireOf(playScene& s) {
  if (!s.empTab) s.empTab = std::make_shared<empireTab>();
  return *s.empTab;
}

namespace {

using restResult = std::expected<json, game::Failure>;

// Sends one GET of a kind unless one is under way; then marks one more.
void askOnce(playScene& s, empAsk empireTab::*which, const char* path, std::function<void(const restResult&)> done) {
  empireTab& t = empireOf(s);
  empAsk& a = t.*which;
  // Calls made while a request is under way fold into a single follow-up: three calls during one
  // GET set the same flag and lead to one more GET, not three.
  if (a.busy) {
    a.again = true;
    return;
  }
  a.busy = true;
  a.again = false;
  const int number = ++a.sent;
  playScene* sc = &s;
  // The reply tests this before it uses the raw scene pointer, so a reply that comes after the tab
  // state is gone does nothing.
  std::weak_ptr<empireTab> keep = s.empTab;
  rest(s, "GET", path, nullptr, [sc, keep, which, path, done, number](const restResult& r) {
    auto st = keep.lock();
    if (!st) return;
    empAsk& a = (*st).*which;
    a.busy = false;
    a.answered = number;
    // A zero time point stands for "no failure", which is how mayAskAgain reads it. A success
    // therefore also ends any retry pause.
    a.failedAt = r ? std::chrono::steady_clock::time_point{} : panelOf(*sc).clock();
    done(r);
    // Runs last, when busy is already cleared and done has stored its result; with busy still set,
    // the follow-up would only mark itself again and never be sent.
    if (a.again) askOnce(*sc, which, path, done);
  });
}

// One reply is kept twice: parsed in the tab for myEmpire, and as text in the panel state with the
// loaded flag. A failure reports the error and leaves both copies as they were.
void empireGet(playScene& s) {
  playScene* sc = &s;
  askOnce(s, &empireTab::emp, "/api/empire", [sc](const restResult& r) {
    if (!r) {
      socialOf(*sc).sayBad(restMsg(r.error()));
      return;
    }
    empireTab& t = empireOf(*sc);
    t.data = *r;
    auto& c = panelOf(*sc).soc.emp;
    c.data = r->dump();
    c.loaded = true;
    // The empire areas are asked afresh at the overlay's next frame.
    areasOf(*sc).at = {};
  });
}

}  // namespace

// A failure shows no message here and keeps the earlier text. If that text is still empty,
// empireBldWanted may ask again once the pause is over.
void empireBldReload(playScene& s) {
  playScene* sc = &s;
  askOnce(s, &empireTab::bld, "/api/empire/buildings", [sc](const restResult& r) {
    if (r) panelOf(*sc).soc.emp.bld = r->dump();
  });
}

void empireReload(playScene& s) {
  empireGet(s);
  empireBldReload(s);
  s.refreshMe();
}

namespace {

// Whether a kind of request may be asked again: none under way and no
// failure within empireRetryPause.
bool mayAskAgain(playScene& s, const empAsk& a) {
  if (a.busy) return false;
  return a.failedAt == std::chrono::steady_clock::time_point{} || panelOf(s).clock() - a.failedAt >= empireRetryPause;
}

}  // namespace

// Suited to being called every frame: it does nothing once the data is loaded, while the GET is
// under way or during the pause after a failure.
void empireWanted(playScene& s) {
  if (panelOf(s).soc.emp.loaded || !mayAskAgain(s, empireOf(s).emp)) return;
  empireReload(s);
}

void empireBldWanted(playScene& s) {
  if (!panelOf(s).soc.emp.bld.empty() || !mayAskAgain(s, empireOf(s).bld)) return;
  empireBldReload(s);
}

std::string empPostKey(std::string_view action, const json& body) {
  // A body with a "structure" member is keyed by that member alone, so {"structure":"x","n":1} and
  // {"structure":"x","n":2} under the action "a" both give a "x" and count as the same post. Other
  // bodies are keyed whole.
  const auto st = body.is_object() ? body.find("structure") : body.end();
  const json& what = st != body.end() ? *st : body;
  // The replace handler puts a substitute character in place of invalid UTF-8, where the default
  // handler would throw.
  return std::string(action) + " " + what.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool empPosting(playScene& s, std::string_view action, const json& body) {
  return empireOf(s).posting.contains(empPostKey(action, body));
}

void empPost(playScene& s, const std::string& action, const json& body, const std::string& ok,
             std::function<void()> failed, std::function<void()> succeeded) {
  playScene* sc = &s;
  std::string key = empPostKey(action, body);
  // A second post with the same key is dropped silently while the first is under way; neither of
  // its callbacks runs.
  if (!empireOf(s).posting.insert(key).second) return;
  std::weak_ptr<empireTab> keep = s.empTab;
  rest(s, "POST", "/api/empire/" + action, &body, [sc, keep, key, ok, failed, succeeded](const restResult& r) {
    auto tab = keep.lock();
    if (!tab) return;
    // Released before the callbacks run, and on failure too, so that a callback or a later click
    // can send the same action again.
    tab->posting.erase(key);
    socialState& st = socialOf(*sc);
    if (!r) {
      st.sayBad(restMsg(r.error()));
      if (failed) failed();
      return;
    }
    if (!ok.empty()) st.say(ok);
    // This only sends the requests; succeeded is called without waiting for their replies, so it
    // must not count on fresh empire data.
    empireReload(*sc);
    if (succeeded) succeeded();
  });
}

// The result refers into the tab's data, or to a shared empty object when there is no empire. The
// next successful empire reply replaces that data, so don't keep the reference beyond the current
// drawing or call.
const json& myEmpire(playScene& s) {
  static const json none = json::object();
  const json& d = empireOf(s).data;
  if (!d.is_object()) return none;
  auto e = d.find("empire");
  return e != d.end() && e->is_object() ? *e : none;
}

std::vector<std::string> strs(const json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const json& x : v) out.push_back(js(x));
  return out;
}

bool empButton(pane& p, const std::string& label, bool enabled, std::string_view kind, const std::string& noteAs) {
  const bool hit = p.button(label, enabled, kind);
  // Reads lastBtn, so it has to follow the button call directly, before another button is drawn.
  kit.note(noteAs.empty() ? label : noteAs, p.lastBtn);
  return hit;
}

bool hasPower(std::string_view powers, char letter) { return powers.find(letter) != std::string_view::npos; }

bool mayDo(std::string_view powers, bool leader, char letter) { return leader || hasPower(powers, letter); }

bool myMilitaryPower(playScene& s) {
  const json& e = myEmpire(s);
  // Only a JSON true makes a leader; a missing, null or non-boolean value falls through to the
  // power letters.
  auto l = e.find("is_leader");
  if (l != e.end() && l->is_boolean() && l->get<bool>()) return true;
  return hasPower(loose::text(e, "my_powers"), 'M');
}

int64_t empSecondsLeft(playScene& s, int64_t atMs) { return secondsUntil(atMs, s.m ? s.m->ServerNow() : 0); }

bool commandsHero(playScene& s, const game::Entity& e) {
  const auto me = s.player();
  // The cheap tests come first, so empire data is requested only for a unit of type 327 to 330,
  // both included, whose name carries the player's own empire tag.
  if (!me || me->Empire.empty() || e.Class != "unit" || !isEmpireOwner(e.Owner) || e.Type < 327 || e.Type > 330 ||
      empireTagOf(e.Name) != me->Empire)
    return false;
  if (!panelOf(s).soc.emp.loaded) {
    // Asked every frame before the first answer: empireWanted keeps one
    // request under way and pauses after a failure, where a plain reload
    // would start a player refresh each frame.
    empireWanted(s);
    return false;
  }
  return myMilitaryPower(s);
}

namespace {

bool activeEvent(const json& d) {
  const json& a = loose::at(d, "active");
  return a.is_boolean() && a.get<bool>();
}

// The page chooser's label of a page: the forum's unread count, or the
// "(new)" mark of a page not visited since the tab was opened.
std::string pageLabel(playScene& s, const std::string& key, const std::string& label, const std::string& cur) {
  const attnState& a = panelOf(s).attn;
  // The unread count wins over the "(new)" mark and is shown even while the forum is the current
  // page.
  if (key == "forum" && a.forumUnread > 0) return lang::T("social_empire.s_d", label, a.forumUnread);
  if (key != cur && !a.empPages.contains(key) && empirePageNews(s, key) > 0)
    return label + " " + lang::Text("social_empire.page_new_mark");
  return label;
}

// A page whose own Part is not built in this client yet.
void laterPage(pane& p) { p.dim(lang::Text("social_empire.page_later")); }

}  // namespace

std::vector<std::pair<std::string, std::string>> empirePages(playScene& s) {
  std::vector<std::pair<std::string, std::string>> out = {
      {"overview", lang::Text("social_empire.page_overview")},   {"tax", lang::Text("social_empire.page_taxation")},
      {"buildings", lang::Text("social_empire.page_buildings")}, {"diplomacy", lang::Text("social_empire.page_diplomacy")},
      {"members", lang::Text("social_empire.members")},          {"marks", lang::Text("social_empire.marks")},
      {"forum", lang::Text("social_empire.page_forum")},
  };
  const json& e = myEmpire(s);
  const json& lead = loose::at(e, "is_leader");
  // The log is listed for the leader or for a member with at least one power letter, whichever
  // letter it is.
  if ((lead.is_boolean() && lead.get<bool>()) || !loose::text(e, "my_powers").empty())
    out.push_back({"log", lang::Text("social_empire.log")});
  const empireTab& t = empireOf(s);
  if (activeEvent(t.evt.data) || activeEvent(t.hill.data)) out.push_back({"events", lang::Text("social_empire.page_events")});
  return out;
}

void drawMyEmpire(playScene& s, pane& p, const json& e) {
  const std::string powers = loose::text(e, "my_powers");
  const json& lead = loose::at(e, "is_leader");
  const bool leader = lead.is_boolean() && lead.get<bool>();
  p.textBlockW(lang::T("social_empire.s_s", loose::text(e, "tag"), loose::text(e, "name")), 24, colGold, p.w);

  auto& c = panelOf(s).soc.emp;
  const auto pages = empirePages(s);
  // A listed page can vanish while it is open, as "events" does when neither event is active any
  // more; the choice then falls back to the overview.
  if (std::none_of(pages.begin(), pages.end(), [&](const auto& pg) { return pg.first == c.page; })) c.page = "overview";
  // Off the forum page the forum list is loaded again when it is next opened.
  if (c.page != "forum") forumOf(s).asked = false;

  std::vector<opt> opts;
  for (const auto& [key, label] : pages) opts.push_back({key, pageLabel(s, key, label, c.page)});
  const dropResult d = syncDrop(p, "emp.page", "", opts, c.page);
  // Applied before the attention marks and the page body below, so both already use the newly
  // chosen page in this frame.
  if (d.changed) c.page = d.value;
  p.nl();
  p.gap(6);

  attnState& a = panelOf(s).attn;
  if (a.empOpen) {
    // Moving from "tax" to "marks" puts "tax" in empGone and "marks" in empPages; the latter stops
    // pageLabel from adding the "(new)" mark to it.
    if (!a.empLast.empty() && a.empLast != c.page) a.empGone.insert(a.empLast);
    a.empLast = c.page;
    a.empPages.insert(c.page);
  }
  if (const int news = empirePageNews(s, c.page); news > 0 && c.page != "log") {
    p.nl();
    markNew(p, {p.r.x, p.abs(0, 0, 0, 0).y, p.r.w, 22});
    p.text("  " + lang::N("attention.news_here", news, news), 13, colGold);
    p.nl();
  }

  // The event states are kept fresh on every page: they decide whether the
  // Events page is listed.
  loadInvasion(s, false);
  loadHill(s, false);
  const std::string& page = c.page;
  if (page == "forum") {
    drawForumPage(s, p);
  } else if (page == "members") {
    drawRoster(s, p, e, powers, leader);
    drawInvites(s, p, e, powers);
  } else if (page == "buildings") {
    drawEmpireBuildings(s, p, leader);
  } else if (page == "overview") {
    drawEmpireOverview(s, p, e, powers, leader);
  } else if (page == "tax") {
    drawEmpireTaxPage(s, p, leader);
  } else if (page == "diplomacy") {
    drawDiplomacy(s, p, e, powers);
  } else if (page == "marks") {
    drawMarksPage(s, p, e, powers);
  } else if (page == "log") {
    drawEmpireLog(s, p, e);
  } else if (page == "events") {
    drawEmpireEvent(s, p);
    drawEmpireHill(s, p);
  } else {
    laterPage(p);
  }
}

void drawEmpire(playScene& s, Game&, Image& dst, rect body) {
  pane p = beginPane(dst, "soc.empire", body);
  // Ends the pane on every way out, including the early returns below.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  if (!panelOf(s).soc.emp.loaded) {
    p.dim(lang::Text("social_empire.loading"));
    return;
  }
  if (drawEmpireDirectoryEntry(s, p)) return;
  drawEmpireEnd(s, p);
  drawEmpireApoc(s, p);
  const json& e = myEmpire(s);
  // myEmpire gives an empty object when the reply holds no empire, which selects the page for
  // players without one.
  if (!e.empty()) drawMyEmpire(s, p, e);
  else drawNoEmpire(s, p);
}

}  // namespace qm::desk
