// The staff tools against the local test peer in w1, with full vision:
// mira (a super administrator with two-factor sign-in) uses each key on the
// fixture's row of timers, destroys a unit, moves a tree, removes ore,
// places water through the castle-ring warning and takes the town of nature
// over and releases it; ada sees no tool and her forged orders are refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/console/frame/stafftools.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terraform.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/settings.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using engine::Key;
using nlohmann::json;

class staffToolsPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installEconomy();
    installStaffTools();
    kit.recording = true;
  }
  void TearDown() override {
    keyJustHook = engine::isKeyJustPressed;
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  // mira with two-factor sign-in and full vision, the fixture's town in sight.
  void enterAsStaff() {
    ASSERT_FALSE(signIn("mira", testing::kMiraPassword).empty());
    auto r = ctl_->Post("/__peer/account", json{{"username", "mira"}, {"set", {{"two_factor", true}}}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
    g.me.TwoFactor = true;
    g.me.Roles.SuperAdmin = true;
    prefs pr = loadPrefs(g.cfg.StateDir);
    pr.FullVision = true;
    pr.save(g.cfg.StateDir);
    enterScene([] { return true; });
    // The camera over the fixture's corner, so that its chunk is held and
    // the changes pushed there are kept.
    scene_->cx = 238, scene_->cy = 38;
    ASSERT_TRUE(pump([&] { return scene_->m->HeldChunk(7, 1) && scene_->m->Get(22000); }));
  }
  void enterScene(const std::function<bool()>& ready) {
    world_.ID = "w1";
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    auto p = newPlayScene(g, world_);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player() && scene_->cat && ready(); }));
  }
  json held(int64_t id) { return peer_->world()->entity(uint64_t(id)); }
  game::Entity seen(int64_t id) { return scene_->m->Get(id).value_or(game::Entity{}); }
  // This frame's key k on the selected object, then the toast it ends with.
  std::string key(int64_t id, Key k) {
    playScene& s = *scene_;
    s.sel = id;
    s.toast = {};
    keyJustHook = [k](Key q) { return q == k; };
    const bool took = adminHotkeys(s);
    keyJustHook = [](Key) { return false; };
    if (!took) return "(not handled)";
    pump([&] { return !s.toast.text.empty(); });
    return s.toast.text;
  }
  // Presses the open dialog's button with that label.
  bool press(const std::string& label) {
    auto d = scene_->dlg;
    if (!d) return false;
    for (auto& b : d->buttons)
      if (b.label == label) {
        scene_->dlg.reset();
        if (b.fn) b.fn();
        return true;
      }
    return false;
  }
  // One frame of an action column section; a click on the control labelled
  // click, drawn the frame before, when one is named.
  void section(const std::function<void(panel&)>& draw, const std::string& click = "") {
    Image im = Image::create(320, 400);
    if (!click.empty() && kit.noted.contains(click)) {
      const rect r = kit.noted.at(click);
      clickAt(int(r.x + r.w / 2), int(r.y + r.h / 2));
    }
    kit.noted.clear();
    testing::tick([&] {
      panel p{scene_, im, {0, 0, 320, 400}, 0, 320, 0, scene_->player()};
      draw(p);
      endFrame();
    });
  }
};

TEST_F(staffToolsPeer, EachKeyOnEachFixture) {
  enterAsStaff();
  const int64_t now = peer_->nowMs();
  struct row {
    int64_t id;
    Key k;
    const char* toast;
    std::function<bool()> done;  // what the world shows afterwards; null: nothing to check
  };
  const row rows[] = {
      {22010, Key::F, "Finished.", [&] { return held(22010).value("ready_at", int64_t{0}) <= peer_->nowMs(); }},
      {22012, Key::F, "Finished.", [&] { return held(22012).value("research", 0) == 0; }},
      {22013, Key::F, "Finished.", [&] { return held(22013).value("queue", -1) == 0; }},
      {22014, Key::F, "The bunker fired.", [&] { return held(22014).value("fired_at", int64_t{0}) >= now; }},
      {22015, Key::F, "Finished.", [&] { return !seen(22015).Move && seen(22015).X == 250; }},
      {22011, Key::F, "Nothing to finish.", nullptr},  // an armory's queue, no research
      {22016, Key::E, "Energy filled.", [&] { return held(22016).value("energy", 0) == 100; }},
      {22016, Key::H, "Health restored.", [&] { return held(22016).value("hp", 0) == 60; }},
      {22008, Key::H, "Health restored.", [&] { return held(22008).value("hp", 0) == 40; }},
      {22001, Key::H, "This has no hit points.", nullptr},
      {22001, Key::E, "This has no energy.", nullptr},
  };
  // Staff orders only: the client's own reads may go out at any time.
  auto staffOrders = [&] {
    size_t n = 0;
    for (const std::string& m : peer_->world()->received())
      n += json::parse(m, nullptr, false).value("op", "").starts_with("admin_");
    return n;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.id);
    const size_t sent = staffOrders();
    EXPECT_EQ(key(r.id, r.k), r.toast);
    if (r.done) {
      EXPECT_TRUE(pump(r.done)) << held(r.id).dump();
    } else {
      EXPECT_EQ(staffOrders(), sent) << "nothing sent";
    }
  }
}

TEST_F(staffToolsPeer, AUnitDestroyedATreeMovedOreRemovedAndWaterPlacedThroughTheRing) {
  enterAsStaff();
  playScene& s = *scene_;
  // The Ruined kobold of nobody.
  s.sel = 22008;
  askDestroyUnit(s, seen(22008));
  ASSERT_TRUE(press("Destroy"));
  ASSERT_TRUE(pump([&] { return !s.m->Get(22008) && s.toast.text == "The Kobold was destroyed."; })) << s.toast.text;
  EXPECT_EQ(s.sel, 0);
  EXPECT_TRUE(held(22008).is_null());

  // A tree of the town's ring, moved through the placement mode.
  section([&](panel& p) { adminMoveButton(s, p, seen(22001)); });
  section([&](panel& p) { adminMoveButton(s, p, seen(22001)); }, "Move...");
  ASSERT_TRUE(ordersOf(s).terra.on);
  const rect mapN = mapRectN(g);
  const pt at = s.screenOf(236, 34, mapN);
  ASSERT_TRUE(tryTerraPlace(s, int(at.x), int(at.y), mapN));
  ASSERT_TRUE(press("Move"));
  ASSERT_TRUE(pump([&] { return seen(22001).X == 236 && s.toast.text == "The tree was moved to 236, 34."; }))
      << s.toast.text;
  EXPECT_FALSE(ordersOf(s).terra.on);

  // The ring had 3 free cells and got the tree's back: a new tree fills it
  // again without a word, then water on another free cell leaves 2 and warns.
  askPlaceNature(s, 1, "Tree", 231, 39);
  ASSERT_TRUE(press("Place"));
  ASSERT_TRUE(pump([&] { return !s.m->At(231, 39).empty() && s.toast.text == "Tree was placed on 231, 39."; }))
      << s.toast.text;
  askPlaceNature(s, 194, "Water", 232, 41);
  ASSERT_TRUE(press("Place"));
  ASSERT_TRUE(pump([&] { return s.dlg != nullptr; }));
  EXPECT_EQ(s.dlg->title, "This takes a free tile from a castle's ring");
  ASSERT_TRUE(press("Place anyway"));
  ASSERT_TRUE(pump([&] { return !s.m->At(232, 41).empty() && s.toast.text == "Water was placed on 232, 41."; }))
      << s.toast.text;
  EXPECT_EQ(s.m->At(232, 41).front().Type, 194);

  // Iron ore of the ring.
  askRemoveNature(s, seen(22004));
  ASSERT_TRUE(press("Remove"));
  ASSERT_TRUE(pump([&] { return !s.m->Get(22004) && s.toast.text == "The iron ore at 231, 40 was removed."; }))
      << s.toast.text;
  EXPECT_TRUE(held(22004).is_null());
}

TEST_F(staffToolsPeer, TheTownOfNatureIsTakenOverAndReleased) {
  enterAsStaff();
  playScene& s = *scene_;
  auto hasTown = [&] {
    auto me = s.player();
    if (!me) return false;
    for (const auto& c : me->Castles)
      if (c.X == 232 && c.Y == 40) return true;
    return false;
  };
  section([&](panel& p) { adminReleaseButton(s, p, seen(22000)); });
  EXPECT_FALSE(kit.noted.contains("Release to nature")) << "not hers yet";
  section([&](panel& p) { adminTakeoverButton(s, p, seen(22000)); });
  section([&](panel& p) { adminTakeoverButton(s, p, seen(22000)); }, "Take over");
  ASSERT_TRUE(press("Take over"));
  ASSERT_TRUE(pump([&] {
    return seen(22000).Owner == 1003 && seen(22006).Owner == 1003 && hasTown() &&
           s.toast.text == "The town is now the Admin's.";
  }));

  section([&](panel& p) { adminTakeoverButton(s, p, seen(22000)); });
  EXPECT_FALSE(kit.noted.contains("Take over")) << "hers now";
  section([&](panel& p) { adminReleaseButton(s, p, seen(22000)); });
  section([&](panel& p) { adminReleaseButton(s, p, seen(22000)); }, "Release to nature");
  ASSERT_TRUE(press("Release"));
  ASSERT_TRUE(pump([&] {
    return seen(22000).Owner == 0 && seen(22007).Owner == 0 && !hasTown() &&
           s.toast.text == "The town was released to nature.";
  }));
}

TEST_F(staffToolsPeer, APlayerSeesNoToolAndAForgedOrderIsRefused) {
  ASSERT_FALSE(signIn("ada", testing::kAdaPassword).empty());
  enterScene([&] { return scene_->m->Get(7001).has_value() && scene_->m->Get(9004).has_value(); });
  playScene& s = *scene_;
  EXPECT_EQ(key(7001, Key::H), "(not handled)");
  section([&](panel& p) {
    adminMoveButton(s, p, seen(9004));
    adminPlaceButtons(s, p, 130, 90);
    adminReleaseButton(s, p, seen(5001));
    Image im = Image::create(40, 40);
    s.sel = 7001;
    adminUnitTrash(s, im, 0, 0);
  });
  EXPECT_TRUE(kit.noted.empty()) << "no staff control at all";

  const std::pair<const char*, json> forged[] = {
      {"admin_destroy_unit", {{"entity", 7001}}},
      {"admin_remove_nature", {{"entity", 9004}}},
      {"admin_release", {{"entity", 5001}}},
      {"admin_finish", {{"entity", 7003}, {"text", "health"}}},
  };
  for (const auto& [op, fields] : forged) {
    std::optional<game::Result> got;
    s.command(op, fields, [&](const game::Result& r) { got = r; });
    ASSERT_TRUE(pump([&] { return got.has_value(); })) << op;
    EXPECT_FALSE(got->OK) << op;
    EXPECT_EQ(got->Error, "forbidden") << op;
  }
  EXPECT_FALSE(held(7001).is_null());
  EXPECT_FALSE(held(9004).is_null());
  EXPECT_EQ(held(5001).value("owner", 0), 1001);
  EXPECT_EQ(held(7003).value("hp", 0), 30) << "nothing changed";
}

}  // namespace
}  // namespace qm::desk
