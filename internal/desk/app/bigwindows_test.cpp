// What opening each big window of the play scene closes, with every room
// installed as the application installs them: the windows that would stand
// over it or take its keys first, the menus it covers and the pop-up card.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/game/catalog.h"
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
#include "internal/desk/social/social.h"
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

// A window's Close button takes the click: the layers it uncovers (the quest
// panel, the banners, the rail, the status line) and the top layer's menus,
// all drawn after it, see no click in that frame.
TEST_F(bigWindows, EveryWindowsCloseTakesTheClick) {
  std::set<std::string> saw;
  auto watch = [&](const char* name, sceneDraw& hook) {
    hook = [&saw, name, before = hook](playScene& sc, Game& gm, Image& dst) {
      if (pendingClick.ok) saw.insert(name);
      slot(before, sc, gm, dst);
    };
  };
  watch("quest panel", playHook.drawQuestPanel);
  watch("event banner", playHook.drawEventBanner);
  watch("countdown", playHook.drawApocCountdown);
  watch("hints", playHook.drawHints);
  watch("rail", playHook.drawNavButtons);
  watch("menus", playHook.drawNavMenus);
  watch("upgrade tip", playHook.drawUpgradeTip);
  struct row {
    const char* window;
    std::function<void(playScene&)> open;
    std::function<rect(playScene&)> closeButton;
    std::function<bool(playScene&)> isOpen;
  } rows[] = {
      {"research", openResearch,
       [&](playScene& sc) {
         const rect R = techPanelRect(sc, g);
         return rect{R.x + R.w - 110, R.y + 10, 90, 32};
       },
       researchOpen},
      {"market", [](playScene& sc) { openMarket(sc, 8001); },
       [&](playScene& sc) {
         const rect R = marketRect(sc, g);
         return rect{R.x + R.w - 96, R.y + 10, 84, 32};
       },
       marketOpen},
      {"social", [](playScene& sc) { panelOf(sc).soc.open = true; },
       [&](playScene& sc) {
         const rect R = socialRect(sc, g);
         return rect{R.x + R.w - 96, R.y + 10, 84, 32};
       },
       [](playScene& sc) { return panelOf(sc).soc.open; }},
      {"world map", [](playScene& sc) { slot(playHook.openWorldMap, sc); },
       [&](playScene& sc) {
         const rect R = worldMapRects(sc, g).first;
         return rect{R.x + R.w - 96, R.y + 10, 84, 32};
       },
       [](playScene& sc) { return slot(playHook.worldMapOpen, sc); }},
  };
  for (const row& r : rows) {
    scene();
    s->cat = std::make_shared<game::Catalog>();
    r.open(*s);
    ASSERT_TRUE(r.isOpen(*s)) << r.window;
    const rect b = r.closeButton(*s);
    saw.clear();
    frame(int(b.x + b.w / 2), int(b.y + b.h / 2), true, [&] { s->draw(g, img); });
    EXPECT_FALSE(r.isOpen(*s)) << "the " << r.window << "'s Close button closes it";
    EXPECT_EQ(saw, std::set<std::string>{}) << "the click on the " << r.window << "'s Close button went on";
  }
}

}  // namespace
}  // namespace qm::desk
