/*
 * Finds the highest report id in the loaded open list and compares it with the mark saved for this
 * world and user, to tell whether there is anything new to look at. The mark is read from the
 * settings into the profile state on first use, and noteReportsSeen updates both the file and that
 * copy. World and user must be set before the first read, since the copy is not tied to them.
 */
#include "internal/desk/profile/staffview.h"

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {

using json = nlohmann::json;

std::string reportsSeenKey(const playScene& s) { return s.w.ID + "|" + (s.g ? s.g->sess.Username : std::string()); }

uint64_t reportsNewest(playScene& s) {
  const reportsTab& r = panelOf(s).soc.reps;
  if (!r.status.empty() && r.status != "open") return 0;
  const json d = jsontext::Parse(r.data.empty() ? std::string("{}") : r.data);
  uint64_t top = 0;
  const json& list = loose::at(d, "reports");
  if (!list.is_array()) return 0;
  for (const json& e : list) top = std::max(top, prof::uid(loose::at(e, "id")));
  return top;
}

uint64_t reportsSeenTop(playScene& s) {
  profileState& p = profOf(s);
  if (!p.seenOK) {
    const prefs pr = loadPrefs(s.g ? s.g->cfg.StateDir : std::string());
    auto it = pr.ReportsSeen.find(reportsSeenKey(s));
    p.seen = it == pr.ReportsSeen.end() ? 0 : it->second;
    p.seenOK = true;
  }
  return p.seen;
}

bool reportsNewToView(playScene& s) { return panelOf(s).soc.reps.open > 0 && reportsNewest(s) > reportsSeenTop(s); }

void noteReportsSeen(playScene& s) {
  const uint64_t top = reportsNewest(s);
  // A top of 0 means there is nothing to note, and an id below the mark never lowers it.
  if (top == 0 || reportsSeenTop(s) >= top) return;
  const std::string dir = s.g ? s.g->cfg.StateDir : std::string();
  prefs pr = loadPrefs(dir);
  pr.ReportsSeen[reportsSeenKey(s)] = top;
  pr.save(dir);
  profOf(s).seen = top;
}

}  // namespace qm::desk
