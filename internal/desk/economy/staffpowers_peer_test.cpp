// Staff powers against the local test peer in w1: mira (a super
// administrator with two-factor sign-in) finishes a construction, a
// research, a job and a trip, fills a unit's energy and adds resources;
// ada, and staff of a lower rank, are refused by the world itself.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/economy/staffpowers.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/scene.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class staffPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installEconomy();
  }
  void TearDown() override {
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  // Signs in, then sets the account's fields at the peer (the world reads
  // them at the socket's ticket) and the client's record to match.
  void enterWith(const char* user, const char* password, const json& set) {
    ASSERT_FALSE(signIn(user, password).empty());
    auto r = ctl_->Post("/__peer/account", json{{"username", user}, {"set", set}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
    g.me.TwoFactor = set.value("two_factor", false);
    g.me.Roles.SuperAdmin = set.value("super_admin", false);
    world_.ID = "w1";
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    auto p = newPlayScene(g, world_);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player() && scene_->cat; }));
  }
  json held(int64_t id) { return peer_->world()->entity(id); }
  int64_t peerNow() { return peer_->nowMs(); }
  // Sends one order and waits for its answer.
  game::Result order(const std::string& op, const json& fields) {
    std::optional<game::Result> got;
    scene_->command(op, fields, [&](const game::Result& r) { got = r; });
    EXPECT_TRUE(pump([&] { return got.has_value(); }));
    return got.value_or(game::Result{});
  }
  bool toasted(const std::string& text) {
    return pump([&] { return scene_->toast.text == text; });
  }
  static game::Entity building(int64_t id) {
    game::Entity e;
    e.ID = id, e.Class = "building";
    return e;
  }
};

TEST_F(staffPeer, MiraFinishesTimersFillsEnergyAndAddsResources) {
  enterWith("mira", testing::kMiraPassword, {{"two_factor", true}, {"super_admin", true}});
  playScene& s = *scene_;
  // The hotel going up in ada's town is finished.
  staffFinish(s, "build", 0, building(5006));
  ASSERT_TRUE(toasted("Finished."));
  EXPECT_LE(held(5006).value("ready_at", int64_t{0}), peerNow());
  // The armory's research is done and the next one starts.
  s.toast = {};
  staffFinish(s, "research", 0, building(5410));
  ASSERT_TRUE(toasted("Finished."));
  EXPECT_EQ(held(5410).value("research", 0), 8);
  const json techs = held(5001).value("techs", json::array());
  EXPECT_NE(std::find(techs.begin(), techs.end(), 11), techs.end());
  // The second job of the archery's queue is done; the third moves up.
  s.toast = {};
  staffFinish(s, "train", 1, building(5305));
  ASSERT_TRUE(toasted("Finished."));
  EXPECT_EQ(held(5305)["jobs"].size(), 2u);
  EXPECT_EQ(held(5305).value("queue", 0), 2);
  // A trip of her scout ends at once, and the arrival watch takes it.
  ASSERT_TRUE(order("move", {{"entity", 7101}, {"x", 50}, {"y", 209}}).OK);
  ASSERT_TRUE(pump([&] { return s.m->Get(7101) && s.m->Get(7101)->Move; }));
  s.toast = {};
  staffFinish(s, "move", 0, *s.m->Get(7101));
  ASSERT_TRUE(toasted("Finished."));
  EXPECT_GT(s.adminArriveUntil, s.m->ServerNow());
  ASSERT_TRUE(pump([&] { return s.m->Get(7101) && !s.m->Get(7101)->Move && s.m->Get(7101)->X == 50; }));
  // A wounded unit's energy is filled.
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7101}, {"energy", 30}}));
  Image im = Image::create(320, 200);
  bool pressed = false;
  ASSERT_TRUE(pump([&] { return s.m->Get(7101)->Energy == 30; }));
  {
    kit.recording = true;
    testing::tick([&] {
      panel p{&s, im, {0, 0, 320, 200}, 0, 320, 0, s.player()};
      fillEnergyRow(s, p, *s.m->Get(7101));
      endFrame();
    });
    pressed = kit.noted.contains("Fill energy");
  }
  EXPECT_TRUE(pressed) << "the staff row shows";
  ASSERT_TRUE(order("admin_finish", {{"entity", 7101}, {"text", "energy"}}).OK);
  EXPECT_EQ(held(7101).value("energy", 0), 100);

  // " 250 " typed and added, then +500 twice with the dialog kept open.
  const int64_t gold = s.player()->Gold;
  grantDialog(s, "gold");
  ASSERT_TRUE(s.dlg);
  EXPECT_EQ(s.dlg->title, "Add gold");
  s.dlg->input->value = " 250 ";
  EXPECT_EQ(s.dlg->validate(s.dlg->input->value), "");
  auto d = s.dlg;
  s.dlg.reset();
  d->buttons[0].fn();
  ASSERT_TRUE(pump([&] { return s.player()->Gold == gold + 250; })) << s.toast.text;
  EXPECT_EQ(s.toast.text, "Added 250 gold.");
  s.dlg = d;
  ASSERT_EQ(d->quick[1].label, "+500");
  EXPECT_TRUE(d->quickStay);
  d->quick[1].fn();
  d->quick[1].fn();
  ASSERT_TRUE(pump([&] { return s.player()->Gold == gold + 1250; })) << s.toast.text;
  int grants = 0;
  for (const std::string& m : peer_->world()->received())
    grants += json::parse(m, nullptr, false).value("op", "") == "admin_grant";
  EXPECT_EQ(grants, 3);
  // The store's limit holds: a grant past it fills the store and no more.
  sendGrant(s, "gold", 1'000'000);
  ASSERT_TRUE(pump([&] { return s.player()->Gold == 5000; })) << s.toast.text;
  // A timer that does not run is refused.
  s.toast = {};
  staffFinish(s, "build", 0, building(5006));
  ASSERT_TRUE(pump([&] { return s.toast.bad; }));
  EXPECT_EQ(s.toast.text, "Nothing is being built there.");
}

TEST_F(staffPeer, TheWorldRefusesThePowersToAPlayerAndToLowerStaff) {
  enterWith("ada", testing::kAdaPassword, {{"two_factor", false}});
  playScene& s = *scene_;
  // The client sends nothing without the right...
  staffFinish(s, "build", 0, building(5006));
  EXPECT_TRUE(s.toast.bad);
  EXPECT_EQ(s.toast.text, "Only staff may do that.");
  grantDialog(s, "gold");
  EXPECT_FALSE(s.dlg);
  // ...and the world refuses the orders sent all the same.
  const json orders[] = {
      {{"entity", 5006}, {"text", "build"}, {"n", 0}}, {{"entity", 5410}, {"text", "research"}, {"n", 0}},
      {{"entity", 5305}, {"text", "train"}, {"n", 0}}, {{"entity", 7001}, {"text", "energy"}}};
  for (const json& o : orders) {
    const game::Result r = order("admin_finish", o);
    EXPECT_FALSE(r.OK) << o.dump();
    EXPECT_EQ(r.Error, "forbidden") << o.dump();
  }
  const game::Result g1 = order("admin_grant", {{"resources", {{"gold", 500}}}});
  EXPECT_EQ(g1.Error, "forbidden");
  EXPECT_EQ(held(5305)["jobs"].size(), 3u) << "nothing changed";
}

TEST_F(staffPeer, StaffAtLevelOneWithTwoFactorMayNotFinishOrGrant) {
  enterWith("mira", testing::kMiraPassword,
            {{"two_factor", true}, {"super_admin", false}, {"world_roles", {{"w1", 1}}}});
  EXPECT_EQ(order("admin_finish", {{"entity", 5006}, {"text", "build"}, {"n", 0}}).Error, "forbidden");
  EXPECT_EQ(order("admin_grant", {{"resources", {{"wood", 100}}}}).Error, "forbidden");
}

}  // namespace
}  // namespace qm::desk
