// The directory of the empires open to new members, inside the Empire tab:
// a toggle at the top of the tab, the pages of the list and the profile of
// an empire chosen from it (drawn by the profile room through its slot).
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pager.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

using restResult = std::expected<json, game::Failure>;

// Anything other than an array under "empires" reads as an empty list, held in a static so that
// the returned reference stays valid. Otherwise the rows belong to dir and last only as long as it
// is unchanged.
const json& dirRows(const json& dir) {
  static const json none = json::array();
  const json& v = loose::at(dir, "empires");
  return v.is_array() ? v : none;
}

int dirInt(const json& v) { return static_cast<int>(empWhole(v)); }

}  // namespace

std::string empDirPath(int page) { return fmt::format("/api/empires?page={}&per_page={}", page, empDirPerPage); }

void empDirShow(playScene& s, int page) {
  empireTab& t = empireOf(s);
  // A page of 0 or less becomes 1. dirBusy is set before the request goes out, because the drawing
  // code asks again in each frame where the list is null and nothing is under way.
  t.dirPage = page <= 0 ? 1 : page;
  t.dirBusy = true;
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = s.empTab;
  // The tab may be gone when the answer comes, so the callback holds it weakly and touches the
  // scene only after the lock succeeds.
  rest(s, "GET", empDirPath(t.dirPage), nullptr, [sc, keep](const restResult& r) {
    auto st = keep.lock();
    if (!st) return;
    // Cleared on failure too, or the list could never be asked for again. A failure leaves dir as
    // it was, so when page 3 fails the page shown before stays.
    st->dirBusy = false;
    if (!r) {
      // A failing first page is asked for again only after a pause, not
      // every frame.
      st->dirFailedAt = panelOf(*sc).clock();
      socialOf(*sc).sayBad(restMsg(r.error()));
      return;
    }
    st->dirFailedAt = {};
    // A reply that is not an object becomes an empty one, not null: null means "not loaded" and
    // would start a new request.
    st->dir = r->is_object() ? *r : json::object();
  });
}

void empDirProfile(playScene& s, const std::string& tag) {
  playScene* sc = &s;
  // The comma makes empireOf run first; only then is empTab copied into the weak pointer.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  rest(s, "GET", "/api/empires/" + esc(tag), nullptr, [sc, keep](const restResult& r) {
    auto st = keep.lock();
    if (!st) return;
    if (!r) return socialOf(*sc).sayBad(restMsg(r.error()));
    // Only while the directory is still open: a late answer does not reopen it.
    if (st->dirOpen) st->dirProf = r->is_object() ? *r : json::object();
  });
}

// Returns true when the directory or a profile has been drawn below the toggle, and false when
// only the toggle was.
bool drawEmpireDirectoryEntry(playScene& s, pane& p) {
  empireTab& t = empireOf(s);
  if (empButton(p, lang::Of(t.dirOpen ? "Close the directory" : "Empire directory"))) {
    t.dirOpen = !t.dirOpen;
    t.dirProf = nullptr;
    // Opening drops the old list, so drawing starts afresh with page 1. The profile is dropped
    // both ways.
    if (t.dirOpen) t.dir = nullptr;
  }
  p.nl();
  if (!t.dirOpen) return false;
  if (t.dirProf.is_object()) {
    // A copy: "Back" clears the profile the view draws from.
    const json prof = t.dirProf;
    std::weak_ptr<empireTab> keep = s.empTab;
    // The callback may run after this frame, so it too holds the tab weakly.
    slot(playHook.drawEmpireProfileOf, s, p, prof, [keep] {
      if (auto st = keep.lock()) st->dirProf = nullptr;
    });
  } else {
    drawEmpireDirectory(s, p);
  }
  return true;
}

void drawEmpireDirectory(playScene& s, pane& p) {
  empireTab& t = empireOf(s);
  // A default time point means that no request has failed since the last success; only a real
  // failure time starts the pause.
  const bool pausing = t.dirFailedAt != std::chrono::steady_clock::time_point{} &&
                       panelOf(s).clock() - t.dirFailedAt < empireRetryPause;
  if (t.dir.is_null() && !t.dirBusy && !pausing) empDirShow(s, 1);
  p.h3(lang::T("social_rank.empires_open_to_new_members"));
  p.textBlockW(lang::Of("A private empire is not listed. To join one, ask its leader (or any member with the invite "
                        "power) to invite you; invitations appear in the Empire tab."),
               14, colDim, p.w);
  if (t.dir.is_null()) return p.dim(lang::T("social_rank.loading"));
  const json& rows = dirRows(t.dir);
  if (rows.empty()) return p.dim(lang::Of("No empire is open to new members right now."));
  const int page = dirInt(loose::at(t.dir, "page")), pages = dirInt(loose::at(t.dir, "pages"));
  // Both pagers only note the page wanted. The request is made after everything is drawn, since
  // rows refers into t.dir. 0 means no page was chosen.
  int go = 0;
  pager(p, "empdirtop", page, pages, [&go](int n) { go = n; });
  std::vector<trow> out;
  out.reserve(rows.size());
  for (const json& e : rows) {
    out.push_back({.cells = {cell{.t = "[" + loose::text(e, "tag") + "] " + loose::text(e, "name")},
                             cell{.t = loose::text(e, "leader")},
                             cell{.t = std::to_string(empWhole(loose::at(e, "members")))},
                             cell{.t = std::to_string(empWhole(loose::at(e, "score")))}}});
  }
  const tableClick c = p.table({lang::T("social_rank.empire_2"), lang::T("social_rank.leader_2"),
                                lang::T("social_rank.members_2"), lang::T("social_rank.development_2")},
                               {0.35, 0.22, 0.15, 0.28}, out);
  // A negative row means no click. The upper bound keeps the index inside the rows drawn.
  if (c.row >= 0 && static_cast<size_t>(c.row) < rows.size())
    empDirProfile(s, loose::text(rows[static_cast<size_t>(c.row)], "tag"));
  pager(p, "empdir", page, pages, [&go](int n) { go = n; });
  if (go > 0) empDirShow(s, go);
}

}  // namespace qm::desk
