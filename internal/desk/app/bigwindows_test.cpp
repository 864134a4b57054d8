// What opening each big window of the play scene closes, with every room
// installed as the application installs them: the windows that would stand
// over it or take its keys first, the menus it covers and the pop-up card.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/game/player.h"
#include "internal/desk/app/run.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/map/worldmap.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/town/install.h"

namespace qm::desk {
namespace {

class bigWindows : public testing::playTest {
 protected:
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    installRooms(g);
    g.w = 1280, g.h = 720;
  }
  // A new scene for ada with her castle at (120, 45), its orders kept from
  // any link.
  void scene() {
    fresh();
    auto p = std::make_shared<game::Player>();
    p->ID = 1001;
    p->Castles = {{120, 45, 0}};
    s->me = p;
    s->sendFn = [](int64_t, std::string_view, const nlohmann::json&) {};
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  // Opens every window and menu but the one named.
  void openAllBut(const std::string& skip) {
    playScene& sc = *s;
    auto on = [&](const char* name, auto&& set) {
      if (skip != name) set();
    };
    on("research", [&] { buildOf(sc).techOpen = true; });
    on("market", [&] { marketOf(sc).open = true; });
    on("world map", [&] { wmOf(sc).open = true; });
    on("social", [&] { panelOf(sc).soc.open = true; });
    on("castle menu", [&] { sc.nav.castleMenu = true; });
    on("troop menu", [&] { sc.nav.troopMenu = true; });
    on("staff menu", [&] { panelOf(sc).adminOpen = true; });
    on("gear menu", [&] { sc.gearOpen = true; });
    on("pop-up", [&] { sc.pop = std::make_shared<playPop>(); });
  }
  std::set<std::string> open() {
    playScene& sc = *s;
    std::set<std::string> out;
    auto add = [&](const char* name, bool isOpen) {
      if (isOpen) out.insert(name);
    };
    add("research", researchOpen(sc));
    add("market", marketOpen(sc));
    add("world map", slot(playHook.worldMapOpen, sc));
    add("social", panelOf(sc).soc.open);
    add("castle menu", sc.nav.castleMenu);
    add("troop menu", sc.nav.troopMenu);
    add("staff menu", panelOf(sc).adminOpen);
    add("gear menu", sc.gearOpen);
    add("pop-up", sc.pop != nullptr);
    add("town view", sc.exc != nullptr);
    return out;
  }
};

TEST_F(bigWindows, WhatOpeningEachOneCloses) {
  const game::Entity armory{.ID = 7001, .Type = 12, .Class = "building", .Owner = 1001, .X = 121, .Y = 45};
  struct row {
    const char* window;  // the one opened, closed before
    std::function<void(playScene&)> open;
    std::set<std::string> left;  // what is still open afterwards
  } rows[] = {
      {"research", openResearch, {"research"}},
      // From an armory's action it keeps the rest as it is, but not the market.
      {"research", [&](playScene& sc) { openResearchAt(sc, armory); },
       {"research", "world map", "social", "castle menu", "troop menu", "staff menu", "gear menu", "pop-up"}},
      {"market", [](playScene& sc) { openMarket(sc, 8001); },
       {"market", "world map", "staff menu", "gear menu", "pop-up"}},
      {"world map", [](playScene& sc) { slot(playHook.openWorldMap, sc); },
       {"world map", "staff menu", "gear menu", "pop-up"}},
      {"town view", openCapital, {"town view", "world map", "staff menu", "gear menu"}},
  };
  for (const row& r : rows) {
    scene();
    openAllBut(r.window);
    r.open(*s);
    EXPECT_EQ(open(), r.left) << "opening the " << r.window;
  }
}

}  // namespace
}  // namespace qm::desk
