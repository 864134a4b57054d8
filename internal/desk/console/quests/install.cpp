#include "internal/desk/console/quests/install.h"

#include <memory>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/quests/editor.h"
#include "internal/desk/console/quests/packs.h"
#include "internal/desk/console/quests/windows.h"
#include "internal/desk/console/quests/worldpacks.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {

void installConsoleQuests() {
  addAreaRecords([](adminScene& s) {
    s.gquests = std::make_shared<globalQuestsTab>();
    if (s.worlds) s.worlds->qe = std::make_shared<questEditor>();
  });
  // Opening Global quests forgets the set, so it loads again on its next frame.
  adminTabs[tabGlobalQuests].open = [](adminScene& s) { s.gquests->ed.clear(); };
  adminTabs[tabGlobalQuests].draw = [](adminScene& s, Image& dst, rect r) { s.gquests->draw(s, dst, r); };
  worldsLater.drawQuests = [](adminScene& s, pane& p, const nlohmann::json& world) {
    s.worlds->qe->drawQuests(s, p, world);
  };
  installGlobalPacks();
  installWorldPacks();
  installQuestWindows();
}

}  // namespace qm::desk
