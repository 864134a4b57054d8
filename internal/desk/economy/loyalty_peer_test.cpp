// Castle loyalty against the local test peer as ada in w13: a castle she is
// conquering and one kept for another player's king, asked once per 15 s.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/economy/loyalty.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/scene.h"
#include "world/server.h"

namespace qm::desk {
namespace {

class loyaltyPeer : public testing::playPeerTest {
 protected:
  loyaltyClock::time_point t = loyaltyClock::now();
  void SetUp() override {
    playPeerTest::SetUp();
    // Hooks are global and installMarket wraps the ones it finds, so each test starts from a reset
    // table.
    resetPlayHooks();
    installEconomy();
    // Only the asking clock is held still; the countdowns still follow the world's own time.
    loyaltyNow = [this] { return t; };
    // Waits for the catalog and all three castles, because draw dereferences them without a check.
    enter("w13", "ada", testing::kAdaPassword,
          [&] { return scene_->cat && scene_->m->Get(9616) && scene_->m->Get(9615) && scene_->m->Get(60001); });
  }
  void TearDown() override {
    // The replaced clock captures this fixture and must not outlive it.
    loyaltyNow = [] { return loyaltyClock::now(); };
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  void draw(int64_t id) {
    const game::Entity e = *scene_->m->Get(id);
    Image im = Image::create(300, 300);
    panel p{scene_, im, {0, 0, 300, 300}, 0, 300, 0, scene_->player()};
    loyaltyPanel(*scene_, p, *scene_->cat->Object(e.Type), e);
  }
  // Counts the orders the world really received for one castle. Parsing without exceptions turns a
  // malformed message into a non-object, which adds 0.
  int asked(int64_t id) {
    int n = 0;
    for (const std::string& m : peer_->world()->received()) {
      const auto j = nlohmann::json::parse(m, nullptr, false);
      n += j.is_object() && j.value("op", "") == "loyalty_info" && j.value("entity", int64_t{0}) == id;
    }
    return n;
  }
  // An id not seen before gets an empty state here, so pump can look before any answer is in.
  const loyaltyState& state(int64_t id) { return loyaltyOf(*scene_).loyalties[id]; }
};

TEST_F(loyaltyPeer, AConqueredAndAReservedCastleAskedOncePer15Seconds) {
  draw(9616);
  ASSERT_TRUE(pump([&] { return state(9616).info.has_value(); }));
  const loyaltyInfo& mine = *state(9616).info;
  EXPECT_TRUE(mine.holder);
  EXPECT_EQ(mine.loyalty, 40);
  EXPECT_DOUBLE_EQ(mine.perHour, 2.5);
  const loyaltyView v = loyaltyViewOf(mine, scene_->m->ServerNow());
  ASSERT_EQ(v.lines.size(), 2u);
  EXPECT_EQ(v.barLabel, "Loyalty 40 / 100");
  // Only the start of the text is compared, as the seconds run on while the test waits.
  EXPECT_TRUE(v.lines[0].text.starts_with("Starts to grow back in 9m")) << v.lines[0].text;
  EXPECT_TRUE(v.lines[1].text.starts_with("Your king can attack again in 4m")) << v.lines[1].text;

  draw(9615);
  ASSERT_TRUE(pump([&] { return state(9615).info.has_value(); }));
  EXPECT_FALSE(state(9615).info->holder);
  EXPECT_TRUE(state(9615).info->reservedByOther);
  const loyaltyView r = loyaltyViewOf(*state(9615).info, scene_->m->ServerNow());
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].text.starts_with("Reserved for another player's king for 1h 29m")) << r.lines[0].text;

  // Drawn every frame, asked again only once 15 seconds have passed.
  for (int i = 0; i < 5; ++i) draw(9616);
  EXPECT_EQ(asked(9616), 1);
  // The limit must be exceeded, so 15,001 ms is the first millisecond that asks again.
  t += std::chrono::milliseconds(15'001);
  draw(9616);
  // This second draw finds the order in flight or just sent, and adds none.
  draw(9616);
  // Once busy clears, the peer has answered the second order, so the count below is settled.
  ASSERT_TRUE(pump([&] { return !state(9616).busy; }));
  EXPECT_EQ(asked(9616), 2);
  // The other castle was not drawn again, and time alone sends nothing.
  EXPECT_EQ(asked(9615), 1);

  // Her own castle is never asked about.
  draw(60001);
  EXPECT_EQ(asked(60001), 0);
}

}  // namespace
}  // namespace qm::desk
