// Troops on their way against the local test peer's seeded world: threats
// found from the server's tiers, the reservation's facts by relation,
// calling a move off, and the staff finish (refused to a player).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

class markersPeer : public testing::playPeerTest {
 protected:
  void enter(const char* user, const char* password, int64_t waitFor) {
    // The account record a resume brings: mira is a super-administrator,
    // and the world obeys her staff powers only with two-factor sign-in,
    // which her account gets after her password sign-in.
    const bool mira = std::string_view(user) == "mira";
    g.me.Roles.SuperAdmin = mira;
    g.me.TwoFactor = mira;
    world_.ID = "w13";
    world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w13";
    ASSERT_FALSE(signIn(user, password).empty());
    if (mira) {
      const nlohmann::json set = {{"username", "mira"}, {"set", {{"two_factor", true}}}};
      auto r = ctl_->Post("/__peer/account", set.dump(), "application/json");
      ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
    }
    auto p = newPlayScene(g, world_);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] {
      return !scene_->linkIsDown().first && scene_->player() && scene_->cat && scene_->m->Get(waitFor);
    }));
    s_ = scene_;
  }
  const markerInfo* info(int64_t id) {
    const markerInfo* got = nullptr;
    pump([&] { return (got = markerFor(*s_, id, 4s).info ? &*markerFor(*s_, id, 4s).info : nullptr) != nullptr; });
    return got;
  }
  playScene* s_ = nullptr;
};

TEST_F(markersPeer, AsAPlayerThreatsFactsAndCancellingAMove) {
  ASSERT_NO_FATAL_FAILURE(enter("ada", testing::kAdaPassword, 9534));
  EXPECT_EQ(s_->cat->Book.Castle.Radius, 5);
  EXPECT_EQ(s_->cat->Book.Castle.Padding, 3);
  ASSERT_TRUE(pump([&] {
    marksOf(*s_).threatAt.reset();
    updateThreats(*s_);
    return !marksOf(*s_).threatMarkers.empty();
  }));
  EXPECT_EQ(marksOf(*s_).threatMarkers, (std::set<int64_t>{9534}));  // not the ally's, nor (12, 6) just outside
  EXPECT_EQ(marksOf(*s_).threatCastles, (std::map<int, bool>{{0, true}}));

  const markerInfo* own = info(9531);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->Tier, "own");
  ASSERT_TRUE(own->Unit && own->From && own->Percent);
  EXPECT_EQ(own->Unit->Name, "Scout");
  EXPECT_EQ(std::pair(own->From->X, own->From->Y), std::pair(3, 3));
  EXPECT_EQ(*own->Percent, 40);
  const markerInfo* ally = info(9533);
  EXPECT_EQ(ally->Tier, "ally");
  ASSERT_TRUE(ally->Empire);
  EXPECT_EQ(ally->Empire->Tag, "SEA");
  const markerInfo* enemy = info(9534);
  EXPECT_EQ(enemy->Tier, "other");
  EXPECT_FALSE(enemy->Unit || enemy->From || enemy->Percent);
  EXPECT_EQ(info(9541)->Tier, "ruined");

  // Relations as the server keeps them, a scripted key that is no id
  // skipped; more than 400 owners are refused.
  peer_->world()->scriptRelations({{"x", "enemy"}});
  relsOf(*s_).at.clear();
  relationsFresh(*s_);
  ASSERT_TRUE(pump([&] { return !relsOf(*s_).busy; }));
  const auto& rel = relsOf(*s_).rel;
  EXPECT_EQ(rel.at(9601), "ally");
  EXPECT_EQ(rel.at(9603), "member");
  EXPECT_EQ(rel.at(9605), "rival");
  EXPECT_FALSE(rel.contains(3000000001)) << "an empire's id (2^31 - 1 and up) is no player's: never asked";
  EXPECT_FALSE(rel.contains(1001));
  std::optional<game::Result> many;
  s_->command("relations", {{"entities", std::vector<int64_t>(401, 9601)}}, [&](const game::Result& r) { many = r; });
  ASSERT_TRUE(pump([&] { return many.has_value(); }));
  EXPECT_EQ(many->Error, "too_many_owners");
  // A refused marker request keeps what is known and frees its place.
  peer_->world()->refuseOp("marker", "rate_limited");
  marksOf(*s_).markers[9534].at = markerClock::now() - 31s;
  markerFor(*s_, 9534, 30s);
  ASSERT_TRUE(pump([&] { return !marksOf(*s_).markers[9534].busy; }));
  EXPECT_EQ(marksOf(*s_).markers[9534].info->Tier, "other");
  EXPECT_EQ(marksOf(*s_).markersBusy, 0);
  peer_->world()->refuseOp("marker", "");

  // The teleported unit's quote: 40 % left, the teleporter's share back.
  askCancelMove(*s_, 9512);
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->lines, dialogLines(cancelMoveLines({0, 40, 40, 600})));
  s_->dlg.reset();
  askCancelMove(*s_, 9511);
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->lines, dialogLines(cancelMoveLines({30, 0, 60, 3600})));
  s_->dlg->buttons.at(0).fn();
  ASSERT_TRUE(pump([&] { return !s_->m->Get(9511)->Move && !s_->m->Get(9531); }));
  EXPECT_EQ(std::pair(s_->m->Get(9511)->X, s_->m->Get(9511)->Y), std::pair(3, 3));
  ASSERT_TRUE(pump([&] { return !s_->toast.text.empty(); }));
  EXPECT_EQ(s_->toast.text, "The trip was called off (60% of it was left).");
  // Another's unit cannot be called off; the staff finish is refused.
  askCancelMove(*s_, 9514);
  ASSERT_TRUE(pump([&] { return s_->toast.bad; }));
  EXPECT_EQ(s_->toast.text, "That unit is not yours to command.");
  s_->toast = {};
  finishMarker(*s_, *s_->m->Get(9534));
  ASSERT_TRUE(pump([&] { return s_->toast.bad; }));
  EXPECT_EQ(s_->toast.text, "Only staff may finish timers.");
  // The server keeps the refused trip.
  EXPECT_TRUE(peer_->world()->entity(9514, "w13").contains("move"));
}

TEST_F(markersPeer, StaffArriveNowEndsTheTripAndTheWatchExpectsEveryTroopNow) {
  ASSERT_NO_FATAL_FAILURE(enter("mira", testing::kMiraPassword, 9536));
  EXPECT_FALSE(s_->arrivalResyncDue());
  ASSERT_EQ(s_->sawMoving.count(9517), 1u);  // mira's own troops are watched
  finishMarker(*s_, *s_->m->Get(9536));
  ASSERT_TRUE(pump([&] { return s_->toast.text == "They arrive."; }));
  EXPECT_EQ(s_->sawMoving[9517], s_->arriveNowSince);
  ASSERT_TRUE(pump([&] { return !s_->m->Get(9536) && !s_->m->Get(9516)->Move; }));
  EXPECT_EQ(std::pair(s_->m->Get(9516)->X, s_->m->Get(9516)->Y), std::pair(248, 152));
  // Once the grace after the expected arrival has passed, the resync is due.
  s_->m->SetSkew(s_->m->Skew() + 2000);
  s_->lastResync = {};
  EXPECT_TRUE(s_->arrivalResyncDue());
}

}  // namespace
}  // namespace qm::desk
