// The world events, their boards and prizes, the activity packs, the final
// assault's state and the quests' members rule on the peer, as ada in w1.
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

// Adds the shared helpers to the order session ada_ from WorldOrders. Orders go over that socket,
// while control routes and the account's balance go over plain HTTP to the same peer, so a test
// can change the world from outside and then read the effect as ada sees it.
class WorldEvents : public WorldOrders {
 protected:
  // A refusal that carries no error member reads as "?", so it can never be mistaken for an
  // accepted order.
  std::string err(const json& a) { return a.value("ok", false) ? "" : a.value("error", "?"); }
  // Hands back only the data member and drops the verdict, so a test that cares whether the order
  // was accepted checks the whole answer with err instead.
  json data(const std::string& op, json fields = json::object()) { return ada_->order(op, std::move(fields))["data"]; }
  // A request that gets no answer at all gives 0, which matches neither the 200 nor the 400 the
  // tests expect, so a dead connection fails the check.
  int control(const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Post(path, body.dump(), "application/json");
    return r ? r->status : 0;
  }
  json packClaim(const std::string& pack, std::int64_t run, const std::string& item, bool confirm = false) {
    return ada_->order("pack_claim", {{"text", pack}, {"run", run}, {"item", item}, {"confirm", confirm}});
  }
  // The account's QMC as the login side keeps them.
  std::int64_t qmcOf(const std::string& login, const std::string& password) {
    // Signs in afresh for each reading. A failed request gives -1, and two failed readings cannot
    // pass a before-and-after check: -1 + 20 is 19, not -1.
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Get("/api/premium", httplib::Headers{{"Authorization", "Bearer " + signIn(login, password)}});
    return r && r->status == 200 ? json::parse(r->body).value("qmc", std::int64_t{-1}) : -1;
  }
};

TEST_F(WorldEvents, EventsStepsAndAMovedStart) {
  const json d = data("world_events");
  EXPECT_EQ(d["span"], json({{"x", 35}, {"y", 35}}));
  ASSERT_EQ(d["events"].size(), 4u);
  // This is a reference into d, so d has to stay in place while surge is read.
  const json& surge = d["events"][0];
  EXPECT_GT(surge.value("ends_ms", 0LL), surge.value("started_ms", 0LL)) << "times stamped from the world's start";
  EXPECT_FALSE(surge.contains("ends_in_ms"));
  EXPECT_EQ(surge["places"][1].value("kills", 0), 7000);
  // The old start is kept before the move, because the checks below compare against it and not
  // against a fixed time.
  const std::int64_t at = d["upcoming"][0].value("at_ms", 0LL);
  // Moves ev_relic by 3,600,000 ms, one hour. The first two upcoming entries shift by exactly that
  // much, and the third has to stay equal in every member.
  ASSERT_EQ(control("/__peer/events", {{"world", "w1"}, {"event", "ev_relic"}, {"move_ms", 3600000}}), 200);
  const json moved = data("world_events")["upcoming"];
  EXPECT_EQ(moved[0].value("at_ms", 0LL), at + 3600000);
  EXPECT_EQ(moved[1].value("at_ms", 0LL), d["upcoming"][1].value("at_ms", 0LL) + 3600000) << "every step of it";
  EXPECT_EQ(moved[2], d["upcoming"][2]) << "other events stay";
  // An event the world does not have and a request without move_ms are both refused with 400.
  EXPECT_EQ(control("/__peer/events", {{"world", "w1"}, {"event", "nope"}, {"move_ms", 1}}), 400);
  EXPECT_EQ(control("/__peer/events", {{"world", "w1"}, {"event", "ev_relic"}}), 400);
  // A script refuses the order like any other.
  peer_->world()->refuseOp("world_events", "unavailable", "world: events are resting");
  EXPECT_EQ(err(ada_->order("world_events", json::object())), "unavailable");
  peer_->world()->refuseOp("world_events", "");
  EXPECT_EQ(err(ada_->order("world_events", json::object())), "");
}

TEST_F(WorldEvents, BoardsWithTheOwnPlace) {
  // The default given to each value() call is chosen to fail its check: my_place falls back to -1
  // where 0 is expected, so a missing member cannot pass for a real zero.
  const json d = data("world_event_boards");
  ASSERT_EQ(d["boards"].size(), 3u);
  const json& b = d["boards"][0];
  EXPECT_EQ(b["players"].size(), 30u);
  EXPECT_EQ(b.value("my_place", 0), 3) << "ada is third";
  EXPECT_EQ(d.value("mine", 0), b.value("mine", 0));
  EXPECT_EQ(b["players"][26].value("note", ""), "Took 9616");
  EXPECT_TRUE(d["boards"][1].value("closed", false));
  EXPECT_GT(d["boards"][1].value("ended_ms", 0LL), 0);
  EXPECT_EQ(d["boards"][1].value("my_place", -1), 0) << "no points: no place";
  EXPECT_TRUE(d["boards"][2]["players"].empty());
}

TEST_F(WorldEvents, PrizesOnceAndTheStorageQuestion) {
  ASSERT_EQ(data("event_rewards")["claims"].size(), 2u);
  // The run has to be a number: the text "17" is refused as bad_run, though run 17 is there to be
  // claimed, as the next order shows.
  EXPECT_EQ(err(ada_->order("event_claim", {{"run", "17"}})), "bad_run");
  json r = data("event_claim", {{"run", 17}, {"confirm", false}});
  EXPECT_FALSE(r.value("needs_confirm", true));
  EXPECT_EQ(err(ada_->order("event_claim", {{"run", 17}})), "not_found") << "once";
  // Without confirm, a prize that would overflow the storage is answered with a question and a
  // warning, and the prize stays in the list. The same order with confirm set to true then pays it
  // out.
  r = data("event_claim", {{"run", 21}, {"confirm", false}});
  EXPECT_TRUE(r.value("needs_confirm", false)) << "6000 wood passes the storage";
  EXPECT_NE(r.value("warning", "").find("wood"), std::string::npos);
  EXPECT_EQ(data("event_rewards")["claims"].size(), 1u) << "asked, not claimed";
  // Read after run 17 is claimed and before run 21 is, so the difference of 20 comes from run 21
  // alone.
  const std::int64_t qmc = qmcOf("ada", "correct horse battery staple");
  EXPECT_FALSE(data("event_claim", {{"run", 21}, {"confirm", true}}).value("needs_confirm", true));
  EXPECT_EQ(qmcOf("ada", "correct horse battery staple"), qmc + 20) << "the prize's QMC reach the balance";
  EXPECT_TRUE(data("event_rewards")["claims"].empty());
}

// A prize is its winner's alone, and only until it expires: ada's run 15
// expired, run 23 is mira's.
TEST_F(WorldEvents, PrizesAreTheWinnersUntilTheyExpire) {
  std::vector<std::int64_t> runs;
  // Copied into a named value first. Before C++23, a loop straight over data(...)["claims"] would
  // walk a reference into a temporary that is already gone.
  const json claims = data("event_rewards")["claims"];
  for (const json& p : claims) {
    runs.push_back(p.value("run", std::int64_t{0}));
    EXPECT_FALSE(p.contains("winner")) << "the peer's own member";
  }
  EXPECT_EQ(runs, (std::vector<std::int64_t>{17, 21}));
  // An expired prize of one's own and a prize of somebody else are refused with different codes,
  // so the winner learns that it was theirs but too late.
  EXPECT_EQ(err(ada_->order("event_claim", {{"run", 15}})), "expired");
  EXPECT_EQ(err(ada_->order("event_claim", {{"run", 23}})), "not_found") << "another's prize";
  orderSocket mira(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira.open());
  const json hers = mira.order("event_rewards", json::object())["data"]["claims"];
  ASSERT_EQ(hers.size(), 1u);
  EXPECT_EQ(hers[0]["run"], 23);
  // Run 17 has not been claimed in this test, so the refusal can only come from its belonging to
  // ada.
  EXPECT_EQ(err(mira.order("event_claim", {{"run", 17}})), "not_found");
  EXPECT_EQ(err(mira.order("event_claim", {{"run", 23}})), "");
}

TEST_F(WorldEvents, PacksEarnedRewardsOnceAndTheChest) {
  json d = data("packs");
  ASSERT_EQ(d["packs"].size(), 3u);
  EXPECT_FALSE(d["packs"][2].value("eligible", true));
  EXPECT_TRUE(d["packs"][0]["actions"][0].value("done", false));
  EXPECT_FALSE(d["packs"][0]["actions"][2].value("done", true));
  std::vector<std::string> items;
  // Each claim is flattened to pack/item, so one comparison checks both the content and the order.
  // p_daily/a_build and p_week/pack appear twice because an earlier run's reward is listed beside
  // the current one; the run number tells them apart when claiming.
  for (const json& c : d["claims"]) items.push_back(c.value("pack", "") + "/" + c.value("item", ""));
  EXPECT_EQ(items, (std::vector<std::string>{"p_daily/a_login", "p_daily/a_build", "p_week/w_res", "p_week/w_trade",
                                             "p_week/pack", "p_daily/a_build", "p_week/pack"}))
      << "done actions, the weekly chest, then the earlier runs";
  // Refused claims come first and must leave the list as it was. The count at the end of the test
  // would show it if one of them had used up a reward.
  EXPECT_EQ(err(packClaim("p_daily", 401, "a_train")), "not_found") << "not done";
  EXPECT_EQ(err(packClaim("p_daily", 401, "pack")), "not_found") << "the chest wants every action";
  EXPECT_EQ(err(packClaim("p_daily", 401, "")), "bad_claim");
  EXPECT_EQ(err(packClaim("p_month", 12, "m_login")), "not_eligible") << "done, but not for ada";
  EXPECT_EQ(err(packClaim("p_week", 55, "w_res")), "expired") << "an earlier run's reward past its time";
  // From here three claims succeed: a_login of run 401, the weekly chest of run 57 and a_build of
  // run 400. The repeated a_login between them is refused and takes nothing.
  EXPECT_EQ(err(packClaim("p_daily", 401, "a_login")), "");
  EXPECT_EQ(err(packClaim("p_daily", 401, "a_login")), "not_found") << "once";
  EXPECT_EQ(err(packClaim("p_week", 57, "pack")), "");
  EXPECT_EQ(err(packClaim("p_daily", 400, "a_build")), "") << "an earlier run";
  d = data("packs");
  EXPECT_TRUE(d["packs"][1].value("claimed", false));
  // Seven claims were listed and three were paid, which leaves four.
  EXPECT_EQ(d["claims"].size(), 4u);
}

// A members' quest (q6) is claimed by world members only: ada is none in w1
// until her record says so.
TEST_F(WorldEvents, AMembersQuestWantsAWorldMember) {
  // Gathered over the whole list, so the place of q6 in it does not matter. The quest must be
  // complete already, or the refusal below could have another cause than membership.
  bool listed = false;
  const json quests = data("quests")["quests"];
  for (const json& q : quests)
    listed = listed || (q.value("id", "") == "q6" && q.value("members_only", false) && q.value("state", "") == "complete");
  ASSERT_TRUE(listed) << "shown to everyone, with its mark";
  const json refused = ada_->order("quest_claim", {{"text", "q6"}});
  EXPECT_EQ(err(refused), "members_only");
  EXPECT_EQ(refused.value("message", ""), "world: only world members can do this quest");
  // Only the membership changes between the two claims, so it alone decides between the refusal
  // and the reward.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"world_member", true}}));
  const json paid = ada_->order("quest_claim", {{"text", "q6"}});
  EXPECT_EQ(err(paid), "");
  EXPECT_EQ(paid["data"]["reward"], json({{"gold", 50}}));
}

// A done quest's reward waits while the stores cannot hold it, and is
// claimed once they can.
TEST_F(WorldEvents, AQuestRewardWaitsForRoomInTheStores) {
  // Asks for the quest list anew at each call, so the state and the blocked text follow the
  // patches made to the player in between.
  auto stockUp = [&] {
    const json list = data("quests")["quests"];
    for (const json& q : list)
      if (q.value("id", "") == "q4") return q;
    // A list without q4 gives a null value, on which value() throws, so the test fails at once.
    return json();
  };
  ASSERT_EQ(stockUp().value("state", ""), "complete");
  EXPECT_EQ(stockUp().value("blocked", ""), "Your storage cannot hold this reward.") << "1,200 food and 5,000 more";
  EXPECT_EQ(err(ada_->order("quest_claim", {{"text", "q4"}})), "blocked");
  // With the food at 0, the 5,000 of the reward fit where 1,200 + 5,000 did not.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"food", 0}}));
  EXPECT_EQ(stockUp().value("blocked", ""), "") << "room for all of it";
  // Clears the record the session holds, so that the food read at the end can only have come in
  // with the claim.
  ada_->me = json();
  const json paid = ada_->order("quest_claim", {{"text", "q4"}});
  EXPECT_EQ(err(paid), "");
  EXPECT_EQ(paid["data"]["reward"], json({{"food", 5000}}));
  // The new stock comes with the answer, not with a later record.
  EXPECT_EQ(ada_->me.value("food", -1), 5000);
}

// The daily chain is the account's own: its premium rows follow the login
// side's membership, and an account the chain has no history of starts it.
TEST_F(WorldEvents, TheDailyChainIsTheAccountsOwn) {
  httplib::Client c("127.0.0.1", peer_->port());
  auto prem = c.Get("/api/premium", httplib::Headers{{"Authorization", "Bearer " + signIn("ada", "correct horse battery staple")}});
  ASSERT_TRUE(prem && prem->status == 200);
  // Establishes that the login side knows no membership for ada, which is what the premium flag of
  // her daily chain is compared with.
  EXPECT_EQ(json::parse(prem->body).value("membership_until", std::int64_t{-1}), 0) << "ada has no account membership";
  const json ada = data("daily");
  EXPECT_FALSE(ada.value("premium", true)) << "premium only with the membership the Premium screen shows";
  EXPECT_EQ(ada["days"][0].value("state", ""), "claimed") << "ada's own history stays";
  EXPECT_EQ(ada["days"][1].value("state", ""), "lost");

  // The second account shows the other case: a chain without history, read over its own session.
  orderSocket tourist(peer_->worldPort(), signIn("tourist", "a tour of every screen"));
  ASSERT_TRUE(tourist.open());
  const json fresh = tourist.order("daily", json::object())["data"];
  ASSERT_EQ(fresh["days"].size(), ada["days"].size());
  EXPECT_FALSE(fresh.value("premium", true));
  EXPECT_EQ(fresh["days"][0].value("state", ""), "waiting") << "a new player's first day is open";
  EXPECT_GT(fresh["days"][0].value("expires_ms", std::int64_t{0}), peer_->nowMs());
  // Starts at the second day, since the first is the one that is open. Later days are "next" and
  // owe nothing, which agrees with the single waiting day counted below.
  for (std::size_t i = 1; i < fresh["days"].size(); ++i) {
    EXPECT_EQ(fresh["days"][i].value("state", ""), "next") << "day " << i + 1;
    EXPECT_FALSE(fresh["days"][i].contains("owed"));
  }
  EXPECT_EQ(fresh.value("waiting", -1), 1);
  EXPECT_TRUE(fresh["other"].empty()) << "no earlier chain";
}

TEST_F(WorldEvents, TheFinalAssaultByControlRoutes) {
  // The whole answer is compared, so an idle world must report the inactive flag and nothing else.
  EXPECT_EQ(data("apoc_state"), json({{"active", false}}));
  ASSERT_EQ(control("/__peer/apoc", {{"world", "w1"}, {"state", "running"}}), 200);
  json d = data("apoc_state");
  EXPECT_TRUE(d.value("started", false));
  EXPECT_EQ(d["waves"].size(), 2u);
  // The next wave has to lie before the end, and both default to 0, so a missing time fails one of
  // these two checks.
  EXPECT_GT(d.value("next_wave_ms", 0LL), 0);
  EXPECT_GT(d.value("ends_ms", 0LL), d.value("next_wave_ms", 0LL));
  EXPECT_EQ(d["current"]["tiers"], json({50, 50}));
  ASSERT_EQ(control("/__peer/apoc", {{"world", "w1"}, {"state", "before"}}), 200);
  EXPECT_EQ(data("apoc_state").value("next_wave", -1), 0);
  // A state the route does not know is refused with 400.
  EXPECT_EQ(control("/__peer/apoc", {{"world", "w1"}, {"state", "meteor"}}), 400);
  ASSERT_EQ(control("/__peer/apoc", {{"world", "w1"}, {"state", ""}}), 200);
  EXPECT_FALSE(data("apoc_state").value("active", true));
}

}  // namespace
}  // namespace qm::peer
