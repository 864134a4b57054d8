// The top bar, rail and selection card against the local test peer as ada:
// the record's numbers reach the bar and the card, and a foreign owner's
// empire is asked with one "profile" order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

class deskChromePeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    updates = false;
    auto a = LoadAssets();
    ASSERT_TRUE(a);
    g.assets = *a;
    enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->m->Get(7102).has_value(); });
    deskFrames = phoneStyle = true;
  }
  void TearDown() override {
    deskFrames = phoneStyle = false;
    playPeerTest::TearDown();
  }
  int profilesSent() {
    int n = 0;
    for (const std::string& t : peer_->world()->received()) n += t.find("\"op\":\"profile\"") != std::string::npos;
    return n;
  }
};

TEST_F(deskChromePeer, BarRailAndCardShowTheRecordAndAskEachOwnerOnce) {
  playScene& s = *scene_;
  const auto p = s.player();
  EXPECT_EQ(p->Handle, "ada");
  EXPECT_EQ(p->Empire, "Iron Pact");
  EXPECT_EQ(g.assets->RaceName(p->Race), "Human");
  // The bar from the record: its blocks end where the amounts' texts end.
  mouse = {-9, -9};
  Image img = canvas(g.w, g.h);
  testing::tick([&] {
    drawTopBar(s, g, img);
    drawDeskRail(s, g, img);
  });
  testing::saveShot(img, "chrome/peer-bar-rail");
  EXPECT_EQ(fmtNum(p->Gold), "450");
  EXPECT_EQ(fmtNum(p->Food), "1,200");
  EXPECT_EQ(deskPlates(s, g).size(), 10u);

  // ada's keep: her own name and empire without an order.
  s.sel = 5001;
  EXPECT_EQ(cardLines(s, g), (cardText{"Aldermoor Keep", "ada", "Iron Pact", "120, 85"}));
  EXPECT_EQ(cardFacts(s, g), (std::vector<cardFact>{{"hp", "HP", "2000/2000"}}));
  // mira's scout: one "profile" over two frames, then her empire.
  s.sel = 7102;
  EXPECT_EQ(cardLines(s, g).empire, "");
  EXPECT_EQ(cardLines(s, g).empire, "");
  ASSERT_TRUE(pump([&] { return !ownerEmpireOf(s, 1003).empty(); }));
  EXPECT_EQ(cardLines(s, g).empire, "Salt Road");
  EXPECT_EQ(cardFacts(s, g), (std::vector<cardFact>{{"hp", "HP", "40/40"}, {"energy", "Energy", "100/100"}}));
  EXPECT_EQ(profilesSent(), 1);
}

}  // namespace
}  // namespace qm::desk
