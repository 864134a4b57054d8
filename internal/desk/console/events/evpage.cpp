// The events pop-up of a world: the four records loaded side by side for
// the world it shows, the lists one under the other, or the open form.
#include <memory>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/empire_form.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/evpage.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// A record that holds another world's data (or none) starts afresh for id,
// unless a request of it is under way: its reply is dropped first (the
// selection moved on) and the next frame starts the load. The record is a
// new one, so nothing of the old world's reaches the new world's pages.
template <class R, class Load>
void freshRecordFor(std::shared_ptr<R>& rec, const std::string& id, Load load) {
  if (!rec) rec = std::make_shared<R>();
  if (rec->world == id || rec->busy) return;
  rec = std::make_shared<R>();
  load();
}

// Whether list holds an entry with id at: the row a change's answer is
// drawn under (an empty at, or a row gone since, is none).
bool listsRow(const json& list, const std::string& at) {
  if (at.empty() || !list.is_array()) return false;
  for (const json& e : list)
    if (js(inv::key(e, "id")) == at) return true;
  return false;
}

void loadAllEvents(adminScene& s, worldsTab& t, const std::string& id) {
  loadStages(s, t, id);
  loadInvasion(s, t, id);
  loadHill(s, t, id);
  loadApoc(s, t, id);
}

}  // namespace

void drawEvents(adminScene& s, pane& p, const json& world) {
  worldsTab& t = *s.worlds;
  const std::string id = inv::str(world, "id");
  // The page still shows the last world while the new selection's detail
  // loads: nothing is asked for it.
  if (id.empty() || id != t.sel) return p.dim("Loading...");
  eventsTab& ev = eventsOf(t);
  // The form belongs to the world it was opened for.
  if (ev.form && ev.world != id) ev.form = false;

  freshRecordFor(t.stg, id, [&] { loadStages(s, t, id); });
  freshRecordFor(t.inv, id, [&] { loadInvasion(s, t, id); });
  freshRecordFor(t.hil, id, [&] { loadHill(s, t, id); });
  freshRecordFor(t.apc, id, [&] { loadApoc(s, t, id); });
  stagesState& st = *t.stg;

  if (!st.err.empty()) {
    p.textBlock(st.err, 14, colBad);
    if (notedButton(p, "Try again", "ev.retry", !st.busy)) {
      st.err.clear();
      loadStages(s, t, id);
    }
    return;
  }
  if (st.data.is_null()) return p.dim("Loading...");
  const bool busy = st.busy || t.inv->busy || t.hil->busy || t.apc->busy;
  if (ev.form) {
    const std::string kind = eventFormKind(t);
    // A boon or Ruined Surge form is never drawn without its stage form.
    if ((kind == "boon" || kind == "ruined") && !st.edit)
      ev.form = false;
    else
      return drawEventForm(s, t, p, id, busy);
  }
  p.dim(
      "Events are things that happen in the world for a time: boon events (more settlers, faster movement, faster "
      "training, more XP) and empire events (the Ruined Relic, King of the Hill).");
  const bool mine = changesWorld(s, id);
  if (notedButton(p, "New event...", "ev.new", !busy && mine, "good")) openEvent(s, t, "", nullptr);
  if (notedButton(p, "Refresh", "ev.refresh", !busy)) loadAllEvents(s, t, id);
  p.nl();
  if (!mine) p.dim(kEventsNeedAdmin);
  // The outcomes that belong to no row shown stand here, in view under the
  // buttons, whatever the length of the lists below.
  const bool empires = t.inv->err.empty() && t.hil->err.empty();
  if (!listsRow(loose::list(st.data, "defs"), st.msgAt)) p.status(st.msg, st.bad);
  if (!empires || !listsRow(inv::key(t.inv->data, "events"), t.inv->msgAt)) p.status(t.inv->msg, t.inv->bad);
  if (!empires || !listsRow(inv::key(t.hil->data, "events"), t.hil->msgAt)) p.status(t.hil->msg, t.hil->bad);
  if (!t.apc->err.empty() || !listsRow(inv::key(t.apc->data, "events"), t.apc->msgAt))
    p.status(t.apc->msg, t.apc->bad);
  drawStageList(s, t, p, id);
  if (!empires) {
    boxMark box = p.beginNode("neutral", "Empire events", "");
    p.dim(
        "This world does not know the empire events yet: it needs the current update, and its rules brought up to "
        "the current standard.");
    p.endBox(box);
  } else {
    if (!t.inv->data.is_null()) drawInvasionList(s, t, p, id);
    if (!t.hil->data.is_null()) drawHillList(s, t, p, id);
  }
  if (!t.apc->data.is_null() && t.apc->err.empty()) drawApocList(s, t, p, id);
}

void installEventsPage() {
  worldsLater.drawEvents = drawEvents;
  empireLinks.openEvent = [](adminScene& s, worldsTab& t, const std::string& kind, const json& event) {
    openEvent(s, t, kind, &event);
  };
  empireLinks.storyText = [](std::string_view text) { return storyText(text); };
  empireLinks.scheduledTag = [](const json& event) { return scheduledTag(event, consoleNowMs()); };
  empireLinks.drawRunTimeline = drawRunTimeline;
}

}  // namespace qm::desk
