// Castle relocation and settlers against the local peer as ada in w1: a
// second town of hers at (180, 40) moves with a Relocation Pack (the world
// pushes the moved castle just before the answer, right after it, late, or
// never), an area taken meanwhile reads the grid again at once, and her
// keep's settlers go to a far zone of the "chosen" world with "confirm_far"
// and to a near zone the world places.
// The inventory is read from the world with its own order (the store room,
// which owns those slots, sits above this one).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/orders_peer_testing.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/settlers.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/areascreen.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class relocatePeer : public testing::ordersPeer {
 protected:
  json inv;
  bool invBusy = false;
  void SetUp() override {
    resetPlayHooks();
    installOrders();
    ordersPeer::SetUp();
    playHook.tickInventory = [this](playScene& s) {
      if (invBusy || !inv.is_null()) return;
      invBusy = true;
      s.command("inventory", json::object(), [this](const game::Result& r) {
        invBusy = false;
        if (r.OK) inv = json::parse(r.Data, nullptr, false);
      });
    };
    playHook.invItem = [this](playScene&, std::string_view id) -> const json* {
      if (!inv.is_object() || !inv["items"].is_array()) return nullptr;
      for (const json& it : inv["items"])
        if (it.value("id", "") == id) return &it;
      return nullptr;
    };
    playHook.orbUsable = [](const json* it) {
      return it && it->value("on_map", false) && it->value("count", 0) > 0 && it->value("limit", 0) != 0 &&
             it->value("left", 0) != 0;
    };
    playHook.applyInventory = [this](playScene&, const game::Result& r) {
      if (!r.OK) return false;
      inv = json::parse(r.Data, nullptr, false);
      return true;
    };
    playHook.invMark = [this](playScene&, bool fresh) {
      if (!fresh) inv = nullptr;
    };
    peer::WorldServer& w = *peer_->world();
    w.grantItem(1001, "relocation", 2);
    ASSERT_TRUE(w.patchItem("relocation", {{"limit", 3}, {"left", 3}}));
    ASSERT_TRUE(w.change("add", {{"id", 9100}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 180},
                                 {"y", 40}, {"level", 1}, {"hp", 2000}, {"max_hp", 2000}}));
    ASSERT_TRUE(w.change("add", {{"id", 9101}, {"type", 102}, {"class", "building"}, {"owner", 1001}, {"x", 182},
                                 {"y", 41}, {"level", 1}}));
    ASSERT_TRUE(lookAt(180, 40));
    ASSERT_TRUE(pump([&] { return s_->m->Get(9100) && s_->m->Get(9101); }));
  }
  void TearDown() override {
    ordersPeer::TearDown();
    resetPlayHooks();
  }
  // The town's Relocate, its check and first dialog, the zone list; then
  // zone 0's castle-area screen.
  std::shared_ptr<areaScreen> openZoneZero() {
    const game::Entity town = *s_->m->Get(9100);
    column([&](panel& p) { relocateButton(*s_, p, town); });
    EXPECT_TRUE(pump([&] { return inv.is_object(); }));
    column([&](panel& p) { relocateButton(*s_, p, town); });
    EXPECT_TRUE(shown("Relocate"));
    column([&](panel& p) { relocateButton(*s_, p, town); }, "Relocate");
    if (!press("Choose the new area")) return nullptr;
    if (!pump([&] { return ordersOf(*s_).smap != nullptr; })) return nullptr;
    const settlerMap m = *ordersOf(*s_).smap;
    EXPECT_TRUE(m.reloc);
    EXPECT_EQ(m.sel, 1) << "the recommended zone";
    EXPECT_EQ(m.list.Zones.size(), 2u);
    confirmSettlerZone(*s_, m, m.list.Zones[0]);
    pump([&] { return ordersOf(*s_).sareas != nullptr; });
    return ordersOf(*s_).sareas;
  }
};

TEST_F(relocatePeer, ATakenAreaReadsTheGridAgainAndAFreeOneTakesTheCastle) {
  std::shared_ptr<areaScreen> a = openZoneZero();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m.At({0, 0}), game::AreaFree);

  // Someone else founds a castle at (0, 0) meanwhile.
  ASSERT_TRUE(peer_->world()->takeArea("w1", 0, 0, 0));
  a->sel = game::Area{0, 0};
  a->busy = true;
  a->found({0, 0});
  ASSERT_TRUE(pump([&] { return !a->notice.empty(); }));
  EXPECT_EQ(a->notice, "That castle area is no longer available. The map was updated: choose another area.");
  EXPECT_FALSE(a->sel);
  ASSERT_TRUE(pump([&] { return a->m.At({0, 0}) == game::AreaTaken; })) << "the grid is read again at once";

  a->busy = true;
  a->found({1, 0});
  ASSERT_TRUE(toastIs("The castle was moved to castle area X 1, Y 0 in zone 0."));
  EXPECT_EQ(ordersOf(*s_).sareas, nullptr);
  EXPECT_EQ(ordersOf(*s_).smap, nullptr);
  EXPECT_NE(peer_->world()->entity(9100).value("x", 180), 180);
  int packs = -1;
  for (const json& it : inv["items"])
    if (it.value("id", "") == "relocation") packs = it.value("count", 0);
  EXPECT_EQ(packs, 1) << "the answer's inventory is stored";
}

// However the world orders the moved castle's change and the answer (the
// change just before it, right after it, or a while later), the camera
// jumps to the castle's new place once it shows there.
class relocateFollow : public relocatePeer, public ::testing::WithParamInterface<const char*> {};

TEST_P(relocateFollow, TheCameraFollowsTheMovedCastle) {
  const std::string mode = GetParam();
  peer_->world()->relocationPush(mode);
  std::shared_ptr<areaScreen> a = openZoneZero();
  ASSERT_NE(a, nullptr);
  a->busy = true;
  a->found({1, 0});
  ASSERT_TRUE(toastIs("The castle was moved to castle area X 1, Y 0 in zone 0."));
  const json moved = peer_->world()->entity(9100);
  ASSERT_NE(moved.value("x", 180), 180);
  if (mode == "late") {
    EXPECT_EQ(ordersOf(*s_).follow.id, 9100);
    EXPECT_EQ(s_->cx, 180) << "the castle has not shown at its new place yet";
    peer_->world()->releaseRelocation();
  }
  ASSERT_TRUE(pump([&] { return ordersOf(*s_).follow.id == 0; }));
  EXPECT_EQ(s_->cx, moved.value("x", 0));
  EXPECT_EQ(s_->cy, moved.value("y", 0));
}

INSTANTIATE_TEST_SUITE_P(pushModes, relocateFollow, ::testing::Values("first", "", "late"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           const std::string m = i.param;
                           return m == "first" ? std::string("ChangeBeforeAnswer")
                                  : m.empty()  ? std::string("ChangeRightAfterAnswer")
                                               : std::string("ChangeLate");
                         });

TEST_F(relocatePeer, WhenTheMoveNeverShowsTheCameraStaysAfterEightSeconds) {
  peer_->world()->relocationPush("never");
  std::shared_ptr<areaScreen> a = openZoneZero();
  ASSERT_NE(a, nullptr);
  a->busy = true;
  a->found({0, 0});
  ASSERT_TRUE(toastIs("The castle was moved to castle area X 0, Y 0 in zone 0."));
  followMove& f = ordersOf(*s_).follow;
  ASSERT_EQ(f.id, 9100);
  EXPECT_LE(f.until - std::chrono::steady_clock::now(), std::chrono::seconds(8));
  EXPECT_GT(f.until - std::chrono::steady_clock::now(), std::chrono::seconds(7));
  // The 8 s run out.
  f.until = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  ASSERT_TRUE(pump([&] { return ordersOf(*s_).follow.id == 0; }));
  EXPECT_EQ(s_->cx, 180);
  EXPECT_EQ(s_->m->Get(9100)->X, 180) << "the world never told";
}

TEST_F(relocatePeer, SettlersGoToAFarZoneWithTheConfirmationAndToANearOneTheWorldPlaces) {
  ASSERT_TRUE(peer_->world()->change("update", {{"id", 5001}, {"ready_settlers", 2}}));
  ASSERT_TRUE(lookAt(120, 85));
  ASSERT_TRUE(pump([&] { return s_->m->Get(5001).has_value(); }));
  const game::Entity keep = *s_->m->Get(5001);
  auto block = [&](const std::string& click = "") {
    column([&](panel& p) { queueActions(*s_, p, keep, true, keep); }, click);
  };
  block();
  ASSERT_TRUE(pump([&] { return ordersOf(*s_).queues[5001].answered; }));
  block();
  ASSERT_TRUE(shown("Settlers ready (2)"));
  block("Send a settler out");
  ASSERT_TRUE(pump([&] { return ordersOf(*s_).smap != nullptr; }));
  EXPECT_TRUE(slot(playHook.gotoHidden, *s_)) << "the go-to pane hides under the settler map";
  settlerMap m = *ordersOf(*s_).smap;
  ASSERT_EQ(m.list.Zones.size(), 2u);
  EXPECT_TRUE(m.list.Zones[1].Far);
  EXPECT_FALSE(m.list.Zones[0].Far);
  EXPECT_EQ(m.sel, 1);

  // The far zone: the question, then the area, sent with "confirm_far".
  const std::size_t castles = s_->player()->Castles.size();
  confirmSettlerZone(*s_, m, m.list.Zones[1]);
  ASSERT_TRUE(press("Send it there"));
  ASSERT_TRUE(pump([&] { return ordersOf(*s_).sareas != nullptr; }));
  std::shared_ptr<areaScreen> a = ordersOf(*s_).sareas;
  a->busy = true;
  a->found({0, 1});
  ASSERT_TRUE(toastIs("The settler founded a castle in zone 1 at area X 0, Y 1."));
  const json sent1 = sent("send_settler").back();
  EXPECT_EQ(sent1["area"], (json{{"col", 0}, {"row", 1}}));
  EXPECT_EQ(sent1["confirm_far"], true);
  EXPECT_EQ(ordersOf(*s_).smap, nullptr);
  ASSERT_TRUE(pump([&] { return s_->player() && s_->player()->Castles.size() == castles + 1; }));

  // The world places the castle itself: the near zone, no area asked.
  ASSERT_TRUE(peer_->world()->placement("w1", "random"));
  chooseSettlerZone(*s_, keep);
  ASSERT_TRUE(pump([&] { return ordersOf(*s_).smap != nullptr; }));
  m = *ordersOf(*s_).smap;
  confirmSettlerZone(*s_, m, m.list.Zones[0]);
  ASSERT_TRUE(pump([&] { return s_->toast.text.starts_with("The settler founded a castle in zone 0 at "); }))
      << s_->toast.text;
  EXPECT_FALSE(sent("send_settler").back().contains("area"));
  EXPECT_FALSE(sent("send_settler").back().contains("confirm_far"));
  EXPECT_EQ(peer_->world()->entity(5001).value("ready_settlers", -1), 0);
}

}  // namespace
}  // namespace qm::desk
