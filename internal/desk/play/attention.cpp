// The empire marks: which changes of the empire log are new during one
// visit of the empire tab, on which page each belongs, when the server is
// told the log was seen, and the empire forum's unread count.
#include "internal/desk/play/attention.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {
// Decides what counts as new in the empire log by comparing times, and keeps the results in the
// scene's panel state. empireVisitTick fixes a visit's start time, empireChanges filters the held
// empire reply by it, and empirePageNews and empireWho work from that filtered list. The start
// time stays put while the server is told the log was seen, so marks last for the visit. forumTick
// and empireBuildingsReload hold the panel state weakly, so a reply that outlives it is dropped.
constexpr int empireTabIndex = 4;
constexpr auto forumEvery = std::chrono::seconds(60);
constexpr auto forumEveryOnPage = std::chrono::seconds(15);

}  // namespace

panelState& panelOf(playScene& s) {
  if (!s.panelSt) s.panelSt = std::make_shared<panelState>();
  return *s.panelSt;
}

// Kinds 29 and 16 are taken out of the runs around them: 28 and 30 give "buildings" but 29 gives
// "tax". Any unlisted kind, 0 included, falls to "overview".
std::string empirePageOf(int64_t k) {
  if ((k >= 1 && k <= 5) || k == 10) return "members";
  if (k == 9 || (k >= 11 && k <= 15) || (k >= 17 && k <= 22)) return "diplomacy";
  if (k == 16) return "marks";
  if ((k >= 23 && k <= 28) || k == 30) return "buildings";
  if (k == 29 || k == 32) return "tax";
  return "overview";
}

void openWelcomeEditor(playScene& s) {
  welcomeState& w = panelOf(s).wel;
  // A new box: the caret goes to the end of the text it is given.
  w.edit = textArea{};
  w.edit.text = w.hasDoc && w.set ? w.text : "";
  w.edit.max = 4000;
  w.edit.focused = true;
  w.editing = true;
  w.editErr.clear();
  w.saving = false;
  w.picsLoaded = false;
  w.picMsg.clear();
  w.picBad = false;
  kit.focus.clear();  // no kit input holds the focus: the box takes the typing
}

bool empireDot(playScene& s) {
  auto p = s.player();
  if (!p) return false;
  const attnState& a = panelOf(s).attn;
  if (p->EmpireInvites > 0 || a.forumUnread > 0) return true;
  // The later of the two times counts, so the dot goes out once the seen command is sent, before
  // the player record catches up. With EmpireLogSeen 100, empSent 150 and EmpireLogAt 150, 150 <
  // 150 is false.
  return std::max(p->EmpireLogSeen, a.empSent) < p->EmpireLogAt;
}

std::vector<empChange> empireChanges(playScene& s) {
  panelState& ps = panelOf(s);
  attnState& a = ps.attn;
  // The reply is read once per text: the roster asks for every row each frame.
  if (a.changesOf != ps.soc.emp.data) {
    // Stored before parsing, so text that yields no changes is also parsed only once and leaves an
    // empty list.
    a.changesOf = ps.soc.emp.data;
    a.changes.clear();
    const nlohmann::json d = jsontext::Parse(ps.soc.emp.data);
    auto e = d.is_object() ? d.find("empire") : d.end();
    if (d.is_object() && e != d.end() && e->is_object())
      if (auto ch = e->find("changes"); ch != e->end() && ch->is_array())
        for (const auto& c : *ch) {
          empChange x;
          if (c.is_object()) x = {loose::integer(c, "at"), loose::integer(c, "kind"), loose::integer(c, "who")};
          a.changes.push_back(x);
        }
  }
  std::vector<empChange> out;
  // Strictly later: with empSince 100, a change at 100 is old and one at 101 is new.
  for (const empChange& x : a.changes)
    if (x.at > a.empSince) out.push_back(x);
  return out;
}

int empirePageNews(playScene& s, const std::string& page) {
  if (panelOf(s).attn.empGone.contains(page)) return 0;
  int n = 0;
  for (const empChange& c : empireChanges(s))
    if (page == "log" || empirePageOf(c.kind) == page) ++n;
  return n;
}

bool empireWho(playScene& s, int64_t id) {
  if (panelOf(s).attn.empGone.contains("members")) return false;
  // Entries that are not objects are kept with who 0, so 0 must not match a member.
  if (id == 0) return false;
  // Only kinds 2 to 5 mark a roster row; 1 and 10 count on the members page without marking
  // anyone.
  for (const empChange& c : empireChanges(s))
    if (c.who == id && c.kind >= 2 && c.kind <= 5) return true;
  return false;
}

void empireVisitTick(playScene& s) {
  panelState& ps = panelOf(s);
  attnState& a = ps.attn;
  if (!ps.soc.open || ps.soc.tab != empireTabIndex) {
    a.empOpen = false;
    return;
  }
  auto p = s.player();
  // empOpen is still false here, so the visit starts on a later frame, once there is a player
  // record to take its time from.
  if (!p) return;
  if (!a.empOpen) {
    a.empOpen = true;
    // Must come before the send below. With seen 100 and EmpireLogAt 150, both become 100, then
    // only empSent moves to 150, so a change at 120 stays new for this visit.
    a.empSince = a.empSent = std::max(p->EmpireLogSeen, a.empSent);
    a.empPages.clear();
    a.empGone.clear();
    a.empLast.clear();
  }
  if (a.empSent < p->EmpireLogAt && ps.soc.emp.loaded) {
    // Raised at once, so the next frames do not send the same command again.
    a.empSent = p->EmpireLogAt;
    s.command("empire_log_seen", {{"target", p->EmpireLogAt}}, nullptr);
  }
}

void forumTick(playScene& s) {
  panelState& ps = panelOf(s);
  attnState& a = ps.attn;
  auto p = s.player();
  if (!p || p->Empire.empty()) {
    a.forumUnread = 0;
    return;
  }
  const bool onPage = ps.soc.open && ps.soc.tab == empireTabIndex && ps.soc.emp.page == "forum";
  const auto every = onPage ? std::chrono::steady_clock::duration(forumEveryOnPage) : forumEvery;
  const auto now = ps.clock();
  if (a.forumBusy) return;
  // A zero forumAt means never asked, so the first poll goes out at once. The gap runs from the
  // last request's start: 20 s after one, opening the forum page polls immediately, since 20 is
  // over 15.
  if (a.forumAt != std::chrono::steady_clock::time_point{} && now - a.forumAt < every) return;
  a.forumBusy = true;
  a.forumAt = now;
  std::weak_ptr<panelState> keep = s.panelSt;
  rest(s, "GET", "/api/forum?forum=0&page=1&per_page=1", nullptr,
       [keep](const std::expected<nlohmann::json, game::Failure>& r) {
         auto st = keep.lock();
         if (!st) return;
         // Cleared on failure too, or polling would stop for good; the old count then stays until
         // a later poll succeeds.
         st->attn.forumBusy = false;
         if (r) st->attn.forumUnread = int(loose::integer(*r, "unread"));
       });
}

void empireBuildingsReload(playScene& s) {
  // Called for its side effect: it makes panelSt if unset, so the weak pointer below has something
  // to point to.
  panelOf(s);
  std::weak_ptr<panelState> keep = s.panelSt;
  rest(s, "GET", "/api/empire/buildings", nullptr, [keep](const std::expected<nlohmann::json, game::Failure>& r) {
    auto st = keep.lock();
    if (st && r && r->is_object()) st->soc.emp.bld = r->dump();
  });
}

void drawNavCounts(playScene& s, Image& dst, rect castles, rect troops) {
  int threatened = 0;
  for (const auto& [i, on] : s.nav.threatCastles) threatened += on ? 1 : 0;
  redCount(dst, threatened, castles);
  redCount(dst, slot(playHook.exposedUnits, s), troops);
}

}  // namespace qm::desk
