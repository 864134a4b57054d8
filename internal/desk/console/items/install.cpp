/*
 * Hooks the daily editor and the item tabs into the console: a scene that has a worlds record gets
 * its own editor, which the drawing and overlay hooks then find through that scene.
 */
#include "internal/desk/console/items/install.h"

#include <memory>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/items/daily.h"
#include "internal/desk/console/items/emoji.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/console/items/master.h"
#include "internal/desk/console/items/worlditems.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {

void installConsoleItems() {
  addAreaRecords([](adminScene& s) {
    if (s.worlds) s.worlds->dl = std::make_shared<dailyEditor>();
  });
  worldsLater.drawDaily = [](adminScene& s, pane& p, const nlohmann::json& world) {
    if (s.worlds && s.worlds->dl) s.worlds->dl->draw(s, p, world);
  };
  // The world's daily editor owns the screen while its pop-up is open on
  // the Worlds page; other editors' rows follow.
  adminAreas.activeOverlay = [before = adminAreas.activeOverlay](adminScene& s) -> adminOverlay* {
    if (s.tab == tabWorlds && s.gpop && s.gpop->key == "w.daily" && s.worlds && s.worlds->dl) return s.worlds->dl.get();
    // The earlier hook was copied at installation, so one set before this is still asked; with
    // none, no editor owns the screen.
    return before ? before(s) : nullptr;
  };
  installEmojiTab();
  installDailyMaster();
  installWorldItems();
  installItemsTab();
}

}  // namespace qm::desk
