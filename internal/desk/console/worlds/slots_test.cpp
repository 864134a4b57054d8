// The world page's slots for the console's later areas: every slot is
// listed under the room that will fill it, and until that room lands none
// is set by the installs (so nothing loads or draws for it).
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/later.h"

namespace qm::desk {
namespace {

struct slotRow {
  const char* name;
  bool (*set)(const worldsLaterHooks&);
};
struct slotGroup {
  const char* room;
  std::vector<slotRow> rows;
};

#define SLOT(n) slotRow{#n, [](const worldsLaterHooks& h) { return bool(h.n); }}
// A slot moves to the rooms that are built when its room lands.
const std::vector<slotGroup> waiting = {
    {"console/events", {SLOT(drawEvents), SLOT(drawEndWorld), SLOT(loadFeedbackSwitch), SLOT(feedbackSwitchButton)}},
    {"console/quests",
     {SLOT(drawQuests), SLOT(drawPacks), SLOT(loadGlobalQuests), SLOT(drawGlobalQuestChoice), SLOT(globalQuestChoice),
      SLOT(gqSetChoice)}},
    {"console/items", {SLOT(drawDaily), SLOT(drawItems), SLOT(itemsWords), SLOT(fillItemBoxes)}},
    {"console/ops",
     {SLOT(loadUpdateList), SLOT(loadAutoUpdate), SLOT(loadUpdate), SLOT(tickUpdate), SLOT(updateOf), SLOT(updateAll),
      SLOT(isCanary), SLOT(startUpdateAll), SLOT(drawAutoUpdate), SLOT(drawCanaryBox), SLOT(drawUpdate),
      SLOT(drawStepProgress), SLOT(openHistory), SLOT(drawHistory), SLOT(loadBuilds), SLOT(drawBuild), SLOT(pollBuild)}},
};
#undef SLOT

TEST(worldsLaterSlots, EverySlotIsListedOnce) {
  std::set<std::string> seen;
  size_t n = 0;
  for (const auto& g : waiting)
    for (const auto& r : g.rows) {
      EXPECT_TRUE(seen.insert(r.name).second) << r.name << " is listed twice";
      ++n;
    }
  // Every slot is a std::function, all of one size.
  EXPECT_EQ(n * sizeof(std::function<void()>), sizeof(worldsLaterHooks))
      << "a slot of worldsLaterHooks is missing from this test's lists: add it under the room that fills it";
}

TEST(worldsLaterSlots, NoInstallFillsTheSlotsOfRoomsNotBuilt) {
  worldsLater = {};
  installConsoleWorlds();
  for (const auto& g : waiting)
    for (const auto& r : g.rows) EXPECT_FALSE(r.set(worldsLater)) << g.room << ": " << r.name;
}

// The frame reaches the Worlds area only through these.
TEST(worldsLaterSlots, TheInstallSetsTheFramesWorldsHooks) {
  adminTabs = {};
  adminAreas = {};
  installConsoleWorlds();
  for (int t : {tabWorlds, tabNewWorld, tabHistory}) {
    EXPECT_TRUE(adminTabs[t].open && adminTabs[t].tick && adminTabs[t].draw) << adminTabNames[t];
  }
  EXPECT_TRUE(adminAreas.openWorld && adminAreas.worldPopupKey && adminAreas.closeWorldPopup &&
              adminAreas.worldPopupName && adminAreas.worldPopupDraw && adminAreas.made);
  adminTabs = {};
  adminAreas = {};
}

}  // namespace
}  // namespace qm::desk
