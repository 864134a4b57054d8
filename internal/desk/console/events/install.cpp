#include "internal/desk/console/events/install.h"

#include "internal/desk/console/events/endworld.h"
#include "internal/desk/console/events/evpage.h"
#include "internal/desk/console/events/feedbackswitch.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {

void installConsoleEvents() {
  installEventsPage();
  worldsLater.drawEndWorld = [](adminScene& s, pane& p, const nlohmann::json& m) { drawEndWorld(s, *s.worlds, p, m); };
  worldsLater.loadFeedbackSwitch = loadFeedbackSwitch;
  worldsLater.feedbackSwitchButton = feedbackSwitchButton;
}

}  // namespace qm::desk
