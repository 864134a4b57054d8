// The gate, the bunker, the tower and the areas against the local peer, as
// ada, the leader of the Iron Pact: the areas from the world and the map's
// list when they are refused, a charge used and a switched-off gate's
// refusal, a troop put into the bunker, and a tower pointed whose square
// comes into ada's sight, then stopped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/empire/empire_peer_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class structuresPeer : public testing::empirePeerTest {
 protected:
  void SetUp() override {
    empirePeerTest::SetUp();
    ASSERT_TRUE(peer_->world()->addEmpireStructures("w1", "Iron Pact"));
    enter("w1", "ada", testing::kAdaPassword);
    empireReload(*scene_);
    ASSERT_TRUE(pump([&] { return loadedBoth(); }));
  }
  bool loadedBoth() {
    return panelOf(*scene_).soc.emp.loaded && !empireOf(*scene_).emp.busy && !empireOf(*scene_).bld.busy &&
           !panelOf(*scene_).soc.emp.bld.empty();
  }
  // The structures stand beyond ada's sight: she is shown their square, and
  // the camera goes there so that the map holds its chunks.
  void lookAtTheOutposts() {
    ASSERT_TRUE(peer_->world()->reveal("w1", 1001, 170, 140, 220, 190));
    scene_->cx = 195, scene_->cy = 165;
    ASSERT_TRUE(pump([&] {
      for (int64_t id : {21000, 21003, 21010, 21013, 21020})
        if (!scene_->m->Get(id)) return false;
      return true;
    }));
  }
  void press(const std::string& label) {
    ASSERT_TRUE(scene_->dlg) << label;
    std::shared_ptr<dialog> d = scene_->dlg;
    for (const dialogButton& b : d->buttons)
      if (b.label == label) {
        scene_->dlg.reset();
        if (b.fn) b.fn();
        return;
      }
    FAIL() << "no button " << label;
  }
  bool toast(const std::string& text) {
    return pump([&] { return scene_->toast.text == text; });
  }
};

TEST_F(structuresPeer, AdaUsesTheGateTheBunkerTheTowerAndSeesTheAreas) {
  // The areas: the world's list once it comes; refused, the map's own list.
  empAreasFresh(*scene_);
  ASSERT_TRUE(pump([&] { return areasOf(*scene_).ok; }));
  const std::vector<empArea> areas = empAreaList(*scene_);
  EXPECT_EQ(areas.size(), 206u);
  EXPECT_EQ(areas.front().rel, "member");
  peer_->world()->refuseRoute("/api/empire/areas", 503, "unavailable");
  areasOf(*scene_).at = {};
  empAreasFresh(*scene_);
  ASSERT_TRUE(pump([&] { return !areasOf(*scene_).busy; }));
  EXPECT_FALSE(areasOf(*scene_).ok);
  lookAtTheOutposts();
  const std::vector<empArea> own = empAreaList(*scene_);
  ASSERT_GE(own.size(), 2u) << "the outposts the map holds";
  // The map also holds Salt Road's outpost by the headquarters: neutral, as
  // the list built from the map words every empire but the player's own.
  for (const empArea& a : own) EXPECT_EQ(a.rel, a.tag == "Iron Pact" ? "member" : "neutral") << a.tag;
  EXPECT_GE(std::ranges::count_if(own, [](const empArea& a) { return a.tag == "Iron Pact"; }), 2);

  // The gate of the first outpost holds 3 charges: one is used.
  // The map knows the gate once the outpost's chunk and ada's empire have
  // both come (on a loaded machine the player's record can come later).
  ASSERT_TRUE(pump([&] { return gateAt(*scene_, 184, 152).has_value(); })) << "the gate by the outpost";
  ASSERT_TRUE(pump([&] { return scene_->m->Get(7501) && !scene_->m->Get(7501)->Move; })) << "the troop at rest";
  const game::Entity troop = *scene_->m->Get(7501);
  moveOrGate(*scene_, 184, 152, troop);
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->lines[0].rfind("This cell is in the area of your empire's gate, which", 0), 0u);
  EXPECT_EQ(gateCharges(*scene_, 21010), 3);
  press("Use a charge");
  ASSERT_TRUE(toast("The troop came through the gate."));
  ASSERT_TRUE(pump([&] { return gateCharges(*scene_, 21010) == 2; })) << "the buildings read again";
  ASSERT_TRUE(pump([&] { return scene_->m->Get(7501) && scene_->m->Get(7501)->X == 184; })) << "the move was pushed";
  // A switched-off gate refuses; the troop stays.
  moveOrGate(*scene_, 208, 152, *scene_->m->Get(7502));
  press("Use a charge");
  ASSERT_TRUE(toast("The gate is switched off"));
  EXPECT_TRUE(scene_->toast.bad);
  EXPECT_EQ(scene_->m->Get(7502)->X, 141);

  // The bunker: a troop brought beside it goes inside and leaves the map.
  const game::Entity bunker = *scene_->m->Get(21020);
  EXPECT_TRUE(isMyEmpireBunker(*scene_, bunker));
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7502}, {"x", 176}, {"y", 151}}));
  ASSERT_TRUE(pump([&] { return scene_->m->Get(7502) && scene_->m->Get(7502)->X == 176; }));
  stationAsk(*scene_, *scene_->m->Get(7502), bunker);
  press("Put it inside");
  ASSERT_TRUE(toast("The troop is inside the bunker."));
  ASSERT_TRUE(pump([&] { return bunkerStored(*scene_, 21020).size() == 3; }));
  EXPECT_EQ(bunkerStored(*scene_, 21020)[2].value("owner", ""), "ada");
  ASSERT_TRUE(pump([&] { return !scene_->m->Get(7502); })) << "off the map";
  takeOut(*scene_, 21020, 21102, "Bowman");
  ASSERT_TRUE(toast("Bowman is out of the bunker.")) << "the leader takes out learner's troop";

  // The tower: two are offered; the idle one is pointed and its square comes into sight.
  EXPECT_FALSE(scene_->m->Visible(60, 200));
  scene_->orb = {true, 60, 200, 1, false, true};
  askTower(*scene_, 60, 200);
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Which tower?");
  ASSERT_EQ(scene_->dlg->buttons.size(), 3u);
  EXPECT_EQ(scene_->dlg->buttons[1].label, "Tower 2 (zone 15) - in use");
  press("Tower 1 (zone 11)");
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Point the empire tower?");
  press("Look there");
  ASSERT_TRUE(toast("The tower is looking at the area around 60, 200."));
  EXPECT_FALSE(scene_->orb.on);
  ASSERT_TRUE(pump([&] { return scene_->m->Visible(60, 200); })) << "the world pushed the new sight";
  ASSERT_TRUE(pump([&] { return towerChoices(*scene_)[0].looking; }));
  socialOf(*scene_).msg.clear();
  empPost(*scene_, "tower_cancel", {{"structure", 21030}}, "The tower stopped looking.");
  ASSERT_TRUE(pump([&] { return socialOf(*scene_).msg == "The tower stopped looking."; }));
  ASSERT_TRUE(pump([&] { return !scene_->m->Visible(60, 200); }));
}

}  // namespace
}  // namespace qm::desk
