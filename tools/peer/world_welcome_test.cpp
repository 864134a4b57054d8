// The world's welcome message on the peer: every player reads it, only
// two-factor staff of level 2 (or super administrators) change it.
#include "world_orders_testing.h"

#include <chrono>
#include <thread>

namespace qm::peer {
namespace {

class WorldWelcome : public WorldOrders {
 protected:
  // grace signed in with two-factor, her roles set first.
  std::unique_ptr<orderSocket> grace(const json& set) {
    setAccount("grace", set);
    auto secret = unbase32(kOrdersGraceSecret);
    const std::string code = totpAt(*secret, peer_->nowMs() / 30000 - 1 + step_++);
    return std::make_unique<orderSocket>(peer_->worldPort(), signIn("grace", "two factors are better", code));
  }
  void SetUp() override {
    WorldOrders::SetUp();
    // The sign-ins take the steps one before now, now and one after: start
    // early enough in a step that they all fit the peer's window.
    if (peer_->nowMs() % 30000 > 20000)
      std::this_thread::sleep_for(std::chrono::milliseconds(30000 - peer_->nowMs() % 30000 + 50));
  }
  int step_ = 0;
};

TEST_F(WorldWelcome, SetChangeAndRemoveUnderTheStaffRule) {
  const json none = ada_->order("welcome", json::object());
  ASSERT_TRUE(none.value("ok", false)) << none.dump();
  EXPECT_FALSE(none["data"].value("set", true));

  // A player, a level-3 staff member and a super administrator without
  // two-factor are refused.
  EXPECT_EQ(ada_->order("welcome_set", {{"text", "Hi"}}).value("error", ""), "forbidden");
  orderSocket mira(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira.open());
  EXPECT_EQ(mira.order("welcome_set", {{"text", "Hi"}}).value("error", ""), "forbidden");
  auto three = grace({{"world_roles", {{"w1", 3}}}});
  ASSERT_TRUE(three->open());
  EXPECT_EQ(three->order("welcome_set", {{"text", "Hi"}}).value("error", ""), "forbidden");

  auto two = grace({{"world_roles", {{"w1", 2}}}});
  ASSERT_TRUE(two->open());
  const json a = two->order("welcome_set", {{"text", "Welcome, {10,12}!"}});
  ASSERT_TRUE(a.value("ok", false)) << a.dump();
  EXPECT_TRUE(a["data"].value("set", false));
  const std::string h1 = a["data"].value("hash", "");
  EXPECT_FALSE(h1.empty());
  const json read = ada_->order("welcome", json::object());
  EXPECT_EQ(read["data"].value("text", ""), "Welcome, {10,12}!");
  EXPECT_EQ(read["data"].value("hash", ""), h1);
  // The same text again is still a change: a new hash.
  const json again = two->order("welcome_set", {{"text", "Welcome, {10,12}!"}});
  EXPECT_NE(again["data"].value("hash", ""), h1);

  // 4000 code points pass, 4001 do not (counted as characters, not bytes).
  std::string full;
  for (int i = 0; i < 4000; ++i) full += "\xc3\xa9";
  EXPECT_TRUE(two->order("welcome_set", {{"text", full}}).value("ok", false));
  const json over = two->order("welcome_set", {{"text", full + "x"}});
  EXPECT_EQ(over.value("error", ""), "too_long");
  EXPECT_TRUE(over.value("message", "").starts_with("world: ")) << over.dump();
  EXPECT_EQ(ada_->order("welcome", json::object())["data"].value("text", ""), full);

  const json gone = two->order("welcome_set", {{"text", ""}});
  ASSERT_TRUE(gone.value("ok", false));
  EXPECT_FALSE(gone["data"].value("set", true));
  EXPECT_FALSE(ada_->order("welcome", json::object())["data"].value("set", true));
  EXPECT_EQ(two->order("welcome_set", json::object()).value("error", ""), "bad_request");
}

}  // namespace
}  // namespace qm::peer
