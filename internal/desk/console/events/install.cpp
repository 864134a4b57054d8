#include "internal/desk/console/events/install.h"

#include <string>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/endworld.h"
#include "internal/desk/console/events/evpage.h"
#include "internal/desk/console/events/feedbackswitch.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {

void installConsoleEvents() {
  installEventsPage();
  worldsLater.drawEndWorld = [](adminScene& s, pane& p, const nlohmann::json& m) { drawEndWorld(s, *s.worlds, p, m); };
  worldsLater.loadFeedbackSwitch = loadFeedbackSwitch;
  worldsLater.feedbackSwitchButton = feedbackSwitchButton;
  // The pop-ups' answers are their own: once another page or window is
  // shown they are emptied, and the pop-up opened again says nothing old.
  onPlaceLeft([](adminScene& s, const std::string& from) {
    if (!s.worlds) return;
    worldsTab& t = *s.worlds;
    if (from.ends_with("|gp.w.events")) {
      if (t.stg) t.stg->msg.clear();
      for (empireRecord* r : {static_cast<empireRecord*>(t.inv.get()), static_cast<empireRecord*>(t.hil.get()),
                              static_cast<empireRecord*>(t.apc.get())})
        if (r) r->msg.clear();
    }
    if (from.ends_with("|gp.w.endworld") && t.ewd) t.ewd->msg.clear();
  });
}

}  // namespace qm::desk
