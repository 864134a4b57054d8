// The empire economy on the peer: the buildings reply's areas, the members'
// actions by power letter, a donation paid once, and the pool changed only
// by a super administrator with two-factor sign-in.
#include "world/orders_testing.h"

#include <limits>

namespace qm::peer {
namespace {

class WorldEmpireEconomy : public WorldOrders {
 protected:
  // An empty string stands for status 200, so comparing with "" asserts success. Otherwise it is
  // the reply's "code", else its "error", else "?".
  static std::string code(const answer& a) { return a.status == 200 ? "" : a.body.value("code", a.body.value("error", "?")); }
  json bld(const std::string& t) { return call(t, "GET", "/api/empire/buildings").body; }
  // The pointer leads into the given reply, which must outlive it. Reassigning that reply makes
  // the pointer invalid, so the tests look the building up again after each fetch.
  static const json* building(const json& b, std::int64_t id) {
    for (const json& st : b["structures"])
      if (auto l = st.find("buildings"); l != st.end() && l->is_array())
        for (const json& bd : *l)
          if (bd.value("id", std::int64_t{0}) == id) return &bd;
    return nullptr;
  }
  // rook of the Iron Pact with these power letters.
  std::string rook(const std::string& powers) {
    const std::string ada = signIn("ada", "correct horse battery staple");
    EXPECT_EQ(call(ada, "POST", "/api/empire/powers", {{"player_id", 1201}, {"powers", powers}}).status, 200);
    return ada;
  }
};

// The steps build on each other: refusals first, while the seeded state is intact, then the
// upgrade, the workers, the research and its cancel, and last the return, whose numbers depend on
// the workers moved before.
TEST_F(WorldEmpireEconomy, TheLeadersActionsAndTheirChecks) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  json b = bld(ada);
  ASSERT_EQ(b["structures"].size(), 3u) << "the economy patches the structures, adds none";
  EXPECT_EQ(b["structures"][0]["housing"], 40);
  EXPECT_EQ(b["donors"].size(), 20u);
  const json* armory = building(b, 22010);
  ASSERT_NE(armory, nullptr);
  // The fixture gives the end as seconds from the seeding, so a few seconds may pass until it is
  // read; hence the tolerance of 5.
  EXPECT_NEAR(static_cast<double>(armory->value("research_at", std::int64_t{0}) - peer_->nowMs()) / 1000, 1500, 5);

  struct row {
    const char* what;
    const char* action;
    json body;
    const char* code;
  };
  // Each row must be refused without changing anything, as the exact amounts checked afterwards
  // rely on it.
  const std::vector<row> refused = {
      {"at level 3", "upgrade", {{"structure", 22003}}, "max_level"},
      {"being built", "upgrade", {{"structure", 22011}}, "under_way"},
      {"researching", "upgrade", {{"structure", 22010}}, "researching"},
      {"no such building", "upgrade", {{"structure", 1}}, "not_found"},
      {"the pool is short", "upgrade", {{"structure", 22002}}, "pool_short"},
      {"too many workers", "workers", {{"structure", 22001}, {"n", 5}}, "bad_workers"},
      {"not a number", "workers", {{"structure", 22001}, {"n", "2"}}, "bad_workers"},
      {"not an armory", "research", {{"structure", 22001}, {"tech", 60}}, "not_an_armory"},
      {"known in the area", "research", {{"structure", 22004}, {"tech", 60}}, "known"},
      {"not a production or housing tech", "research", {{"structure", 22012}, {"tech", 7}}, "unknown_tech"},
      {"a research runs", "research", {{"structure", 22010}, {"tech", 61}}, "researching"},
      {"no such donation", "return", {{"player_id", 1001}, {"x", 1}, {"y", 1}}, "not_found"},
  };
  for (const row& r : refused)
    EXPECT_EQ(code(call(ada, "POST", std::string("/api/empire/") + r.action, r.body)), r.code) << r.what;

  ASSERT_EQ(code(call(ada, "POST", "/api/empire/upgrade", {{"structure", 22001}})), "");
  b = bld(ada);
  // The seeded 1200 food less a cost of 100.
  EXPECT_EQ(b["pool"]["food"], 1100) << "paid once";
  EXPECT_EQ(building(b, 22001)->value("level", 0), 2);
  EXPECT_GT(building(b, 22001)->value("ready_at", std::int64_t{0}), peer_->nowMs());
  // The level already shows 2 while the work goes on, so it is the end time that stops a second
  // payment.
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/upgrade", {{"structure", 22001}})), "under_way");

  ASSERT_EQ(code(call(ada, "POST", "/api/empire/workers", {{"structure", 22004}, {"n", 2}})), "");
  b = bld(ada);
  EXPECT_EQ(b["structures"][0]["idle"], json({2, 2, 3, 1})) << "taken from the waiting workers";
  ASSERT_EQ(code(call(ada, "POST", "/api/empire/research", {{"structure", 22012}, {"tech", 61}})), "");
  b = bld(ada);
  EXPECT_EQ(building(b, 22012)->value("research", 0), 61);
  // Its cancel goes through the queue's order, by the research's end.
  const std::int64_t at = building(b, 22012)->value("research_at", std::int64_t{0});
  // One millisecond off is enough for the cancel to miss the job.
  EXPECT_EQ(ada_->order("cancel_queue", {{"entity", 22012}, {"ready_at", at + 1}}).value("error", ""), "not_found");
  EXPECT_TRUE(ada_->order("cancel_queue", {{"entity", 22012}, {"ready_at", at}}).value("ok", false));
  // The default of -1 tells a missing field from a research cleared to 0.
  EXPECT_EQ(building(bld(ada), 22012)->value("research", -1), 0);

  // ada's own waiting workers go back to her town.
  const std::int64_t pop = ada_->record().value("pop", 0);
  ASSERT_EQ(code(call(ada, "POST", "/api/empire/return", {{"player_id", 1001}, {"x", 140}, {"y", 90}})), "");
  // Her gift was 2 food and 1 iron workers, all of them still waiting, so all 3 go back.
  EXPECT_EQ(ada_->record().value("pop", 0), pop + 3);
  b = bld(ada);
  // The gift went back in full, so its entry is removed from the 20.
  EXPECT_EQ(b["donors"].size(), 19u);
  // {2, 2, 3, 1} less {2, 1, 0, 0}.
  EXPECT_EQ(b["structures"][0]["idle"], json({0, 1, 3, 1})) << "they leave the area's waiting workers";

  // A member without B or G may do none of it.
  setAccount("grace", {{"two_factor", false}});
  const std::string g = signIn("grace", "two factors are better");
  ASSERT_EQ(call(g, "POST", "/api/empire/accept", {{"empire", 7}}).status, 200);
  // Powers are checked before the building or the donation is looked at, so each action must
  // answer "forbidden" whatever its body names.
  for (const auto& [action, body] : std::vector<std::pair<const char*, json>>{
           {"upgrade", {{"structure", 22002}}},
           {"workers", {{"structure", 22001}, {"n", 1}}},
           {"research", {{"structure", 22012}, {"tech", 60}}},
           {"return", {{"player_id", 1201}, {"x", 140}, {"y", 90}}}})
    EXPECT_EQ(code(call(g, "POST", std::string("/api/empire/") + action, body)), "forbidden") << action;
}

TEST_F(WorldEmpireEconomy, ADonationLeavesTheCastleOnce) {
  const std::string ada = signIn("ada", "correct horse battery staple");
  const answer info = call(ada, "GET", "/api/empire/donate_info?castle=5001");
  ASSERT_EQ(info.status, 200) << info.body.dump();
  EXPECT_TRUE(info.body.value("ok", false));
  EXPECT_EQ(info.body["kind"], "hq");
  // Housing 40 less 12 already housed.
  EXPECT_EQ(info.body["free"], 28);
  EXPECT_EQ(info.body["idle"], json({3, 1, 2, 1}));
  EXPECT_EQ(code(call(ada, "GET", "/api/empire/donate_info?castle=7501")), "not_your_castle");
  // Without a castle id the answer is the same as for somebody else's castle.
  EXPECT_EQ(code(call(ada, "GET", "/api/empire/donate_info")), "not_your_castle");

  // One worker more than the 3 idle, three counts instead of four, a negative count, nothing at
  // all, and a castle that is not ada's.
  const std::vector<std::pair<json, const char*>> refused = {
      {{{"castle", 5001}, {"workers", {4, 0, 0, 0}}}, "not_idle"},
      {{{"castle", 5001}, {"workers", {0, 0, 0}}}, "bad_workers"},
      {{{"castle", 5001}, {"workers", {-1, 0, 0, 1}}}, "bad_workers"},
      {{{"castle", 5001}, {"workers", {0, 0, 0, 0}}}, "bad_workers"},
      {{{"castle", 7501}, {"workers", {1, 0, 0, 0}}}, "not_your_castle"},
  };
  for (const auto& [body, c] : refused) EXPECT_EQ(code(call(ada, "POST", "/api/empire/donate", body)), c) << body.dump();

  const std::int64_t pop = ada_->record().value("pop", 0);
  ASSERT_EQ(code(call(ada, "POST", "/api/empire/donate", {{"castle", 5001}, {"workers", {2, 1, 0, 1}}})), "");
  const json me = ada_->record();
  // 2 + 1 + 0 + 1 workers left. The village's and the player's idle counts are both lowered, but
  // the population must fall only once.
  EXPECT_EQ(me.value("pop", 0), pop - 4) << "the population down once";
  // {3, 1, 2, 1} less {2, 1, 0, 1}.
  EXPECT_EQ(me["villages"][0]["idle"], json({1, 0, 2, 0}));
  const json b = bld(ada);
  // The 12 housed before plus the 4 given.
  EXPECT_EQ(b["structures"][0]["housed"], 16);
  // The earlier {2, 1, 0, 0} plus {2, 1, 0, 1}, kept in one entry because both went to the same
  // area.
  EXPECT_EQ(b["donors"][0]["n"], json({4, 2, 0, 1})) << "added to ada's earlier gift";
  // Only one idle food worker is left, so asking for two fails.
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/donate", {{"castle", 5001}, {"workers", {2, 0, 0, 0}}})), "not_idle");

  // A script makes the room negative: donate_info tells, a donation is refused.
  httplib::Client c("127.0.0.1", peer_->port());
  auto set = c.Post("/__peer/empire_buildings",
                    json{{"world", "w1"}, {"empire", "Iron Pact"}, {"set", {{"donate_free", -3}}}}.dump(), "application/json");
  ASSERT_TRUE(set && set->status == 200);
  // The query shows the negative room as it is, without raising it to 0.
  EXPECT_EQ(call(ada, "GET", "/api/empire/donate_info?castle=5001").body["free"], -3);
  // One idle food worker remains, so the idle check passes and the refusal really comes from the
  // room.
  EXPECT_EQ(code(call(ada, "POST", "/api/empire/donate", {{"castle", 5001}, {"workers", {1, 0, 0, 0}}})), "no_room");
}

TEST_F(WorldEmpireEconomy, ThePoolForTwoFactorSuperAdministratorsOnly) {
  // Iron and gold are sent as 0 because the order needs all four amounts.
  auto pool = [](std::int64_t food, std::int64_t wood, const std::string& tag = "Iron Pact") {
    return json{{"to", tag}, {"resources", {{"food", food}, {"iron", 0}, {"gold", 0}, {"wood", wood}}}};
  };
  // Acting for the empire gives no right to its pool; this order asks for a staff role.
  EXPECT_EQ(ada_->order("admin_pool", pool(-5, 0)).value("error", ""), "forbidden");
  auto mira = std::make_unique<orderSocket>(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira->open());
  EXPECT_EQ(mira->order("admin_pool", pool(-5, 0)).value("error", ""), "forbidden") << "no two-factor sign-in";

  setAccount("grace", {{"super_admin", true}});
  // The one-time code is computed for the current 30-second step of the peer's own clock, so it
  // matches what the peer expects.
  auto grace = std::make_unique<orderSocket>(
      peer_->worldPort(),
      signIn("grace", "two factors are better", totpAt(*unbase32(kOrdersGraceSecret), peer_->nowMs() / 30000)));
  ASSERT_TRUE(grace->open());
  // The last two rows lack three of the amounts and hold a fraction. The row with the largest
  // integer would overflow any pool that already has food.
  for (const auto& [order, code] : std::vector<std::pair<json, const char*>>{
           {pool(0, -8), "pool_short"},
           {pool(std::numeric_limits<std::int64_t>::max(), 0), "bad_resources"},
           {pool(1, 0, "NOPE"), "not_found"},
           {{{"to", "Iron Pact"}, {"resources", {{"food", 1}}}}, "bad_resources"},
           {{{"to", "Iron Pact"}, {"resources", {{"food", 1.5}, {"iron", 0}, {"gold", 0}, {"wood", 0}}}}, "bad_resources"}})
    EXPECT_EQ(grace->order("admin_pool", order).value("error", ""), code) << order.dump();
  const json done = grace->order("admin_pool", pool(-5, 3));
  ASSERT_TRUE(done.value("ok", false)) << done.dump();
  const json b = call(signIn("ada", "correct horse battery staple"), "GET", "/api/empire/buildings").body;
  // 1200 - 5 food and 7 + 3 wood: the exact amounts also show that the refused orders above left
  // no trace.
  EXPECT_EQ(b["pool"]["food"], 1195);
  EXPECT_EQ(b["pool"]["wood"], 10) << "the wood went up, the food down, never below zero";
}

}  // namespace
}  // namespace qm::peer
