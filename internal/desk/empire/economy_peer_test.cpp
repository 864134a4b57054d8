// The empire economy, a donation and the invasion's relic against the local
// peer, as ada of the Iron Pact in w1, all on one peer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include <array>
#include <string>

#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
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

// Drives a real scene over HTTP against the local peer, through an upgrade, a donation and a relic
// in one world. Results are read from the scene's own caches, while the peer's request log and its
// held routes show what was sent and when. Waiting goes through pump with a condition, because
// replies arrive in their own time. The steps build on each other: the last upgrade is refused
// because the first one is still being built.
class economyPeer : public testing::empirePeerTest {
 protected:
  // Searches the cached buildings reply, not the peer. An unknown id gives null, and value() on
  // null throws, so the callers ask for an id that the world has.
  json building(std::int64_t id) {
    const json b = empireBld(*scene_);
    for (const json& st : b.value("structures", json::array()))
      for (const json& bd : st.value("buildings", json::array()))
        if (bd.value("id", std::int64_t{0}) == id) return bd;
    return nullptr;
  }
  // Waits until neither the empire's state nor its buildings are being fetched, so a later check
  // does not race with a reload.
  bool reloaded() {
    return pump([&] { return !empireOf(*scene_).emp.busy && !empireOf(*scene_).bld.busy; });
  }
};

TEST_F(economyPeer, AnUpgradeADonationAndTheRelic) {
  enter("w1", "ada", testing::kAdaPassword);
  kit.recording = true;
  panelOf(*scene_).soc.open = true;
  panelOf(*scene_).soc.tab = 4;
  empireReload(*scene_);
  ASSERT_TRUE(pump([&] { return panelOf(*scene_).soc.emp.loaded && !panelOf(*scene_).soc.emp.bld.empty(); }));
  ASSERT_TRUE(reloaded());

  // The upgrade: its sentence, then the buildings reply shows it under way.
  // A double click while the first is on its way (held at the peer) sends
  // nothing more: no second spend, no refusal after the sentence.
  const auto upgrades = [&] {
    // Counted from the peer's log, which shows what really left the client; the path carries the
    // world's prefix.
    int n = 0;
    for (const json& r : peer_->world()->requests())
      n += r.value("method", "") == "POST" && r.value("path", "") == "/w1/api/empire/upgrade";
    return n;
  };
  // Held before the post: otherwise the first answer could come before the second click and the
  // double click would not be tested.
  peer_->world()->holdRoute("/api/empire/upgrade");
  empPost(*scene_, "upgrade", {{"structure", 22001}}, "The upgrade has begun.");
  ASSERT_TRUE(pump([&] { return peer_->world()->heldRoutes() == 1; }));
  EXPECT_TRUE(empPosting(*scene_, "upgrade", {{"structure", 22001}})) << "its button is off meanwhile";
  EXPECT_FALSE(empPosting(*scene_, "upgrade", {{"structure", 22002}})) << "another structure's is not";
  empPost(*scene_, "upgrade", {{"structure", 22001}}, "The upgrade has begun.");
  peer_->world()->releaseRoutes();
  ASSERT_TRUE(pump([&] { return socialOf(*scene_).msg == "The upgrade has begun."; })) << socialOf(*scene_).msg;
  ASSERT_TRUE(pump([&] { return building(22001).value("level", 0) == 2; }));
  ASSERT_TRUE(reloaded());
  EXPECT_EQ(upgrades(), 1);
  EXPECT_FALSE(socialOf(*scene_).bad) << socialOf(*scene_).msg;
  EXPECT_FALSE(empPosting(*scene_, "upgrade", {{"structure", 22001}}));
  EXPECT_GT(building(22001).value("ready_at", std::int64_t{0}), scene_->m->ServerNow());
  // The first request is finished, so this one does go out, and the peer is the one to refuse it.
  empPost(*scene_, "upgrade", {{"structure", 22001}}, "The upgrade has begun.");
  ASSERT_TRUE(pump([&] { return socialOf(*scene_).bad; }));
  EXPECT_EQ(socialOf(*scene_).msg, "It is being built") << "refused while under way";

  // A donation from the own castle: the reply, then the population down once.
  const std::int64_t pop = scene_->player()->Pop;
  game::Entity castle;
  // The id is what the donation's two requests need from the castle.
  castle.ID = 5001;
  openDonate(*scene_, castle);
  ASSERT_TRUE(pump([&] { return scene_->pop != nullptr; }));
  ASSERT_EQ(scene_->pop->key, "donate");
  // Clearing the notes first means that a label found afterwards was drawn in this very frame. A
  // pointer at -1000, -1000 touches no button.
  auto popFrame = [&](int x, int y, bool click) {
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      Image img = canvas(1280, 800);
      if (click) clickAt(x, y);
      scene_->drawPlayPop(g, img);
      endFrame();
    });
  };
  // Two frames a label: the first finds where the button is, the second clicks its middle. "Give
  // them" comes last, as it is off while the total is 0.
  for (const char* label : {"don:food:all", "don:iron:+1", "Give them"}) {
    popFrame(-1000, -1000, false);
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    popFrame(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
  }
  EXPECT_EQ(empireOf(*scene_).donate, (std::array<int64_t, 4>{3, 1, 0, 0})) << "All: the 3 idle farmers";
  ASSERT_TRUE(scene_->dlg);
  scene_->dlg->buttons[0].fn();  // "Yes, give them"
  ASSERT_TRUE(scene_->dlg);
  // Copied out because resetting the dialog destroys its buttons and their functions.
  auto give = scene_->dlg->buttons[0].fn;  // "Give them"
  scene_->dlg.reset();
  give();
  ASSERT_TRUE(pump([&] { return scene_->pop == nullptr; }));
  EXPECT_EQ(scene_->toast.text, "You gave 4 workers to the empire.");
  ASSERT_TRUE(pump([&] { return scene_->player()->Pop == pop - 4; })) << scene_->player()->Pop;

  // The invasion's relic: placed on the selected cell, the state asked at once.
  httplib::Client c("127.0.0.1", peer_->port());
  // The peer is switched to the relic state first; the scene learns of it only through the forced
  // load below.
  ASSERT_EQ(c.Post("/__peer/empire_event", json{{"world", "w1"}, {"kind", "invasion"}, {"state", "relic"}}.dump(),
                   "application/json")->status,
            200);
  loadInvasion(*scene_, true);
  ASSERT_TRUE(pump([&] { const json& d = empireOf(*scene_).evt.data;
    return d.is_object() && d.value("can_build_relic", false); }));
  invasionPlace(*scene_, "invasion_relic", "The relic", 138, 88);
  ASSERT_TRUE(pump([&] { const json& d = empireOf(*scene_).evt.data;
    return d.is_object() && d.value("participating", false); }))
      << "asked again at once, younger than 15 s";
  EXPECT_EQ(scene_->toast.text, "The relic is up.");
  EXPECT_EQ(empireOf(*scene_).evt.data.value("relic_x", 0), 138);
  // With the relic up, a second placement must be refused, and the red toast is how the scene
  // shows it.
  invasionPlace(*scene_, "invasion_relic", "The relic", 137, 86);
  ASSERT_TRUE(pump([&] { return scene_->toast.bad; }));
}

}  // namespace
}  // namespace qm::desk
