// Who may join a world: the premium access schedule's pop-up, and the words
// of the world page for the access in force and the waiting line.
#include <fmt/core.h>

#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// Builds the sentence in two steps: the world's own "access_words", or the open wording when that
// is empty, and then the running stage in brackets. The bracket appears only for a stage number
// above 0, so with phase 2, level 5 the text ends "(now: stage 2, premium 5+ until ...)".
std::string accessWords(const json& m) {
  std::string t = js(inv::key(m, "access_words"));
  if (t.empty()) t = "open to all players";
  const json now = jm(inv::key(m, "access_now"));
  if (const std::int64_t phase = loose::whole(now, "phase"); phase > 0)
    t += fmt::format("  (now: stage {}, premium {}+ until {})", phase, loose::whole(now, "level"),
                     fmtMs(jn(inv::key(now, "changes_at_ms"))));
  return t;
}

// Reduces a schedule to its (min_level, hours) pairs in order, so that two schedules can be
// compared with ==. The level that holds after the last stage is not among the pairs, and
// accessBody relies on that.
std::vector<std::pair<std::int64_t, std::int64_t>> phasesOf(const json& access) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const json& ph : ja(inv::key(access, "phases"))) out.push_back({loose::whole(ph, "min_level"), loose::whole(ph, "hours")});
  return out;
}

// Only a JSON true counts as holding players back; a 1 or the text "true" reads as not needed.
std::string queueWords(const json& q) {
  std::string t = "automatic";
  if (inv::key(q, "active") == json(true))
    t += fmt::format("  -  HOLDING PLAYERS BACK NOW ({} waiting)", commas(jn(inv::key(q, "waiting"))));
  else
    t += "  -  not needed right now";
  return t + "  -  " + plural(loose::whole(q, "gateways"), "gateway", "gateways") + " reporting";
}

// Example: saved stages (3, 24), (2, 48) with a positive start. Changing only the closing level
// sends that start along; changing 48 to 72 makes the lists differ, and the body goes without the
// saved start.
json accessBody(const accessEditor& e, const json& saved) {
  json body = e.policy();
  const std::int64_t start = loose::exactWhole(saved, "start_ms");
  // Only the end level changed: the running schedule keeps its start.
  if (start > 0 && phasesOf(body) == phasesOf(saved)) body["start_ms"] = start;
  return body;
}

// One stage under 1 hour refuses the whole form. An empty list passes, since a world may have no
// stages at all.
bool accessHoursOk(const accessEditor& e) {
  for (const accPhase& ph : e.phases)
    if (ph.hoursInt() < 1) return false;
  return true;
}

void worldsTab::openAccess(const json& m) {
  togglePanel("access");
  // The toggle may just have closed the panel; then there is nothing to fill.
  if (panel != "access") return;
  // Each opening makes a new editor from the world's record, so edits left unsaved in an earlier
  // opening are gone.
  access = std::make_unique<accessEditor>();
  access->prefix = "w.a";
  const json saved = jm(inv::key(m, "access"));
  access->set(static_cast<int>(wholeOf<int>(jn(inv::key(saved, "min_level")))), ja(inv::key(saved, "phases")));
}

void worldsTab::drawAccess(adminScene& s, pane& p, const json& m) {
  const std::string name = js(inv::key(m, "name"));
  p.h3("Who may join " + name);
  p.dim(
      "The world still shows in the world list for everyone; a player who cannot join is told which Premium level is "
      "needed. Players who have joined already are never affected.");
  if (access) access->draw(p);
  p.nl();
  // The button is live only while an editor exists, which is what lets the branch dereference
  // access.
  if (notedButton(p, "Save", "w.a.save", access != nullptr, "good")) {
    if (!accessHoursOk(*access)) {
      msg = "Every stage needs its hours: a whole number, 1 or more.";
      msgBad = true;
    } else {
      // The body is built before the question is asked and copied into the callback, so what is
      // sent is what the question described, even if the form changes meanwhile.
      json body = accessBody(*access, jm(inv::key(m, "access")));
      confirm("Change who may join \"" + name + "\"?\n\nNew: " + access->words(), "Change", "",
              [this, &s, body, name] {
                act(s, "/access", body, [name](const json& r) {
                  return "Done: " + name + " is now " + js(inv::key(r, "describe")) + ".";
                });
              });
    }
  }
  if (notedButton(p, "Cancel", "w.a.cancel")) panel.clear();
  p.nl();
  p.dim("A new schedule begins the moment you save it.");
}

}  // namespace qm::desk
