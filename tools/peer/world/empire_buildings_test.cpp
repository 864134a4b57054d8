// GET "/api/empire/buildings" on the world side: the bearer token, the
// asker's empire, and the reply's timers on the peer's clock.
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

TEST_F(WorldOrders, EmpireBuildingsAnswerTheAskersEmpire) {
  httplib::Client world("127.0.0.1", peer_->worldPort());
  auto none = world.Get("/w1/api/empire/buildings");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401) << "no token, no answer";

  auto r = world.Get("/w1/api/empire/buildings",
                     {{"Authorization", "Bearer " + signIn("ada", "correct horse battery staple")}});
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  const json b = json::parse(r->body);
  EXPECT_TRUE(b.value("enabled", false));
  EXPECT_EQ(b.value("members", 0), 4) << "ada, rook, vex and learner: the Iron Pact's roster in w1";
  const json& hall = b["structures"][0]["buildings"][0];
  EXPECT_FALSE(hall.contains("ready_in_s"));
  EXPECT_NEAR(static_cast<double>(hall.value("ready_at", std::int64_t{0}) - peer_->nowMs()) / 1000, 900, 5);

  // mira's empire has no buildings here; wanderer has no empire at all.
  auto mira = world.Get("/w1/api/empire/buildings",
                        {{"Authorization", "Bearer " + signIn("mira", "staff keys open doors")}});
  ASSERT_TRUE(mira && mira->status == 200) << (mira ? mira->body : "no answer");
  EXPECT_FALSE(json::parse(mira->body).value("enabled", true));
  auto wanderer = world.Get("/w1/api/empire/buildings",
                            {{"Authorization", "Bearer " + signIn("wanderer", "a persona of my own")}});
  ASSERT_TRUE(wanderer);
  EXPECT_EQ(wanderer->status, 403) << wanderer->body;
  EXPECT_EQ(json::parse(wanderer->body).value("code", json::parse(wanderer->body).value("error", "")), "no_empire");
}

}  // namespace
}  // namespace qm::peer
