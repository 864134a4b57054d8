#include "internal/desk/console/worlds/install.h"

#include <memory>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/milestones.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/console/worlds/removeplayer.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void installConsoleWorlds() {
  addAreaRecords([](adminScene& s) {
    s.worlds = std::make_shared<worldsTab>();
    s.newworld = std::make_shared<newWorldTab>();
  });
  auto tick = [](adminScene& s) {
    if (s.worlds) s.worlds->tick(s);
  };
  auto draw = [](adminScene& s, Image& dst, rect area) {
    if (s.worlds) s.worlds->draw(s, dst, area);
  };
  // The two neighbouring tabs need the list beside their page: loaded once.
  auto listOnce = [](adminScene& s) {
    if (s.worlds && !s.worlds->loaded && s.worlds->listLoads == 0) s.worlds->loadList(s);
  };
  adminTabs[tabWorlds] = {[](adminScene& s) {
                            if (s.worlds) s.worlds->load(s);
                          },
                          tick, draw};
  adminTabs[tabNewWorld] = {[listOnce](adminScene& s) {
                              listOnce(s);
                              if (s.newworld) s.newworld->load(s);
                            },
                            tick, draw};
  // Leaving the New world tab takes the created page and its key away.
  adminAreas.tabLeft = [before = adminAreas.tabLeft](adminScene& s, int from) {
    if (before) before(s, from);
    if (from == tabNewWorld && s.newworld) s.newworld->forgetCreated();
  };
  adminTabs[tabHistory] = {[listOnce](adminScene& s) {
                             listOnce(s);
                             if (worldsLater.openHistory) worldsLater.openHistory(s);
                           },
                           tick, draw};
  // The caller makes the Worlds tab current.
  adminAreas.openWorld = [](adminScene& s, const std::string& id) {
    if (s.worlds) s.worlds->open(s, id, true);
  };
  // A world pop-up is open only while its world's details are loaded.
  adminAreas.worldPopupKey = [](adminScene& s) {
    return s.worlds && s.worlds->detail ? s.worlds->panel : std::string();
  };
  adminAreas.closeWorldPopup = [](adminScene& s) {
    if (s.worlds) s.worlds->panel.clear();
  };
  adminAreas.worldPopupName = [](adminScene& s) {
    return s.worlds ? js(s.worlds->world().value("name", nlohmann::json())) : std::string();
  };
  // The Users page's "Remove..." of an account's world.
  adminAccountHooks.openRemovePlayer = openRemovePlayer;
  adminAccountHooks.drawMilestonesOf = [](adminScene&, pane& p, const nlohmann::json& w) { drawMilestonesOf(p, w); };
  adminAreas.worldPopupDraw = [](adminScene& s, const std::string& key, pane& p) {
    return s.worlds && s.worlds->drawPopup(s, key, p);
  };
  // The tab's line speaks of the page or window it was shown on.
  onPlaceLeft([](adminScene& s, const std::string&) {
    if (s.worlds) s.worlds->msgLine.left(s.worlds->msg, s.worlds->msgBad);
  });
}

}  // namespace qm::desk
